#pragma once

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QVariantList>

#include <memory>
#include <vector>

class QIODevice;

namespace korvel {

class TKVXmlAttribute;
class TKVXmlElement;
class TKVXmlElements;

/// One hit of a path query: the element, the attribute of an attribute step (else null), and
/// the 0-based position in the result list. Pointers borrow from the document.
struct TKVXmlSearchResult
{
    TKVXmlElement *Element = nullptr;
    TKVXmlAttribute *Attribute = nullptr;
    int Index = 0;

    /// The attribute's value (attribute hits) or the element's content, trimmed; dflt when empty.
    QString AsString(const QString &dflt = QString()) const;
    int AsInteger(int dflt = 0) const;
    double AsFloat(double dflt = 0) const;
};
using TKVXmlSearchResults = QList<TKVXmlSearchResult>;

/// A named attribute of an element. Values are kept exactly as read or set: no entity decoding.
class TKVXmlAttribute
{
public:
    explicit TKVXmlAttribute(const QString &name = QString(), const QString &value = QString());

    const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }
    const QString &Value() const { return FValue; }
    void SetValue(const QString &value) { FValue = value; }

    /// The value, or dflt when it is empty (no trimming).
    QString AsString(const QString &dflt = QString()) const;
    int AsInteger(int dflt = 0) const;
    bool AsBoolean(bool dflt = false) const;
    double AsFloat(double dflt = 0) const;
    double AsFloat(const QLocale &formatSettings, double dflt) const;
    void ToString(int value);
    void ToString(double value);

    void Assign(const TKVXmlAttribute &source);

private:
    QString FName;
    QString FValue;
};

/// The attributes of one element, in file order. Names compare ignoring letter case.
class TKVXmlAttributes
{
public:
    TKVXmlAttributes() = default;
    TKVXmlAttributes(const TKVXmlAttributes &) = delete;
    TKVXmlAttributes &operator=(const TKVXmlAttributes &) = delete;

    int Count() const { return int(FItems.size()); }
    TKVXmlAttribute *Item(int index) const { return FItems.at(size_t(index)).get(); }
    TKVXmlAttribute *operator[](int index) const { return Item(index); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

    TKVXmlAttribute *Add();
    TKVXmlAttribute *Add(const QString &name, const QString &value);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    void Assign(const TKVXmlAttributes &source);

    TKVXmlAttribute *FindByName(QStringView name) const;
    TKVXmlAttribute *FindByValue(QStringView value) const;

    /// Typed value of the attribute, dflt when the attribute is missing or does not convert.
    QString ReadString(QStringView name, const QString &dflt = QString()) const;
    int ReadInteger(QStringView name, int dflt = 0) const;
    bool ReadBoolean(QStringView name, bool dflt = false) const;
    double ReadFloat(QStringView name, double dflt = 0) const;

    /// Sets the attribute, appending it when missing; with doIt false only finds it (or null).
    TKVXmlAttribute *WriteString(const QString &name, const QString &value, bool doIt = true);
    TKVXmlAttribute *WriteInteger(const QString &name, int value, bool doIt = true);
    TKVXmlAttribute *WriteBoolean(const QString &name, bool value, bool doIt = true);
    TKVXmlAttribute *WriteFloat(const QString &name, double value, bool doIt = true);

private:
    std::vector<std::unique_ptr<TKVXmlAttribute>> FItems;
};

/// An ordered collection of elements: the children of Owner(), or a document's top level
/// (Owner() null). It owns its elements; pointers to them stay valid until they are deleted.
///
/// Path operations take paths such as "settings/enviroment/hotkey", "commands/command/@shortcut"
/// or "commands/command[@shortcut=%s]". The path is first expanded with `args` like a format
/// string (%s, %d, %g, ...; "%%" for a percent sign); a lone percent sign or an argument of the
/// wrong type raises EKVException. Names and attribute values compare ignoring letter case, two
/// slashes in a row stand for exactly one level of any element, and positions ([n], from 1) count
/// across all parents of a step.
class TKVXmlElements
{
public:
    explicit TKVXmlElements(TKVXmlElement *owner = nullptr);
    ~TKVXmlElements();
    TKVXmlElements(const TKVXmlElements &) = delete;
    TKVXmlElements &operator=(const TKVXmlElements &) = delete;

    TKVXmlElement *Owner() const { return FOwner; }
    int Count() const { return int(FItems.size()); }
    TKVXmlElement *Item(int index) const { return FItems.at(size_t(index)).get(); }
    TKVXmlElement *operator[](int index) const { return Item(index); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    int IndexOf(const TKVXmlElement *element) const;

    TKVXmlElement *Add();
    TKVXmlElement *Add(const QString &name, const QString &content = QString());
    void Delete(int index);
    void Clear();
    void Assign(const TKVXmlElements &source);

    /// First element with that name (ignoring case); with recursive, then depth-first below
    /// each element in order.
    TKVXmlElement *FindByName(QStringView name, bool recursive = false) const;
    TKVXmlElement *FindByContent(QStringView content, bool recursive = false) const;

    /// Typed content of the first direct child with that name; dflt when there is none.
    QString ReadString(QStringView name, const QString &dflt = QString()) const;
    int ReadInteger(QStringView name, int dflt = 0) const;
    bool ReadBoolean(QStringView name, bool dflt = false) const;
    double ReadFloat(QStringView name, double dflt = 0) const;

    /// Sets the content of the first direct child with that name, appending it when missing;
    /// with doIt false only finds it (or null).
    TKVXmlElement *WriteString(const QString &name, const QString &value, bool doIt = true);
    TKVXmlElement *WriteInteger(const QString &name, int value, bool doIt = true);
    TKVXmlElement *WriteBoolean(const QString &name, bool value, bool doIt = true);
    TKVXmlElement *WriteFloat(const QString &name, double value, bool doIt = true);

    /// Every hit of the path, in document order.
    TKVXmlSearchResults Search(const QString &xpath, const QVariantList &args = {}) const;
    /// The element of the first hit, or null.
    TKVXmlElement *Find(const QString &xpath, const QVariantList &args = {}) const;
    /// The hits' values (each trimmed, dflt when empty) joined by CR LF and trimmed; dflt when
    /// nothing matches.
    QString Read(const QString &xpath, const QString &dflt = QString()) const;
    QString Read(const QString &xpath, const QVariantList &args, const QString &dflt) const;
    /// Finds or creates the element the path names and returns it; with doIt false does nothing
    /// and returns null. Every matched element takes the path's letter case for its name and
    /// the step's "=value" as its content (empty without one); a step "[@a=v]" sets attribute a.
    /// A path ending in an attribute step adds that attribute (empty) when no candidate has it.
    /// A "*" step that finds nothing creates nothing and the result is null.
    TKVXmlElement *Write(const QString &xpath, const QVariantList &args = {}, bool doIt = true);

private:
    TKVXmlElement *FOwner;
    std::vector<std::unique_ptr<TKVXmlElement>> FItems;
};

/// An element: name, attributes, content (its text) and child elements.
class TKVXmlElement
{
public:
    explicit TKVXmlElement(TKVXmlElements *collection = nullptr);
    TKVXmlElement(const TKVXmlElement &) = delete;
    TKVXmlElement &operator=(const TKVXmlElement &) = delete;

    const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }
    const QString &Content() const { return FContent; }
    void SetContent(const QString &content) { FContent = content; }
    TKVXmlAttributes &Attributes() { return FAttributes; }
    const TKVXmlAttributes &Attributes() const { return FAttributes; }
    TKVXmlElements &Elements() { return FElements; }
    const TKVXmlElements &Elements() const { return FElements; }
    /// The collection that holds this element (null for a free element).
    TKVXmlElements *Collection() const { return FCollection; }

    /// The content, or dflt when it is empty (no trimming).
    QString AsString(const QString &dflt = QString()) const;
    int AsInteger(int dflt = 0) const;
    bool AsBoolean(bool dflt = false) const;
    double AsFloat(double dflt = 0) const;
    double AsFloat(const QLocale &formatSettings, double dflt) const;
    void ToString(int value);
    void ToString(double value);

    /// Deep copy of name, content, attributes and children.
    void Assign(const TKVXmlElement &source);

private:
    friend class TKVXmlElements;
    QString FName;
    QString FContent;
    TKVXmlAttributes FAttributes;
    TKVXmlElements FElements;
    TKVXmlElements *FCollection;
};

/// An XML document as the program stores its files: a tolerant reader that never reports a
/// syntax error and decodes no entities, and a writer that indents by two spaces.
///
/// Reading: bytes that are valid UTF-8 read as UTF-8 (Encoding() "UTF-8"), anything else as
/// Windows-1252 (Encoding() "ISO-8859-1"). Names compare ignoring case, but a closing tag must
/// match its start tag exactly; an element's first text run (trimmed) or its last CDATA section
/// is its content; the first declaration or DOCTYPE is kept verbatim as Header().
///
/// Writing: content holding "<" or "&" is written as one CDATA section, an attribute value
/// holding a double quote is delimited by apostrophes, so what the program writes reads back
/// the same (a value with both quote kinds, and content with both "<" and "]]>", stay lossy).
/// The content of an element that has children is not written.
class TKVXmlDocument
{
public:
    TKVXmlDocument();
    TKVXmlDocument(const TKVXmlDocument &) = delete;
    TKVXmlDocument &operator=(const TKVXmlDocument &) = delete;

    const QString &Header() const { return FHeader; }
    void SetHeader(const QString &header) { FHeader = header; }
    /// "ISO-8859-1" by default; "UTF-8" (any case) writes UTF-8 with a byte-order mark.
    const QString &Encoding() const { return FEncoding; }
    void SetEncoding(const QString &encoding) { FEncoding = encoding; }
    TKVXmlElements &Elements() { return FElements; }
    const TKVXmlElements &Elements() const { return FElements; }

    /// Deep copy of header, encoding and elements.
    void Assign(const TKVXmlDocument &source);
    /// Empties the elements; header and encoding stay.
    void Clear() { FElements.Clear(); }

    /// Replace the whole document with the parsed text. LoadFromFile returns false for a missing
    /// file and raises EKVException for one that cannot be read. Any text parses; only a
    /// nesting deeper than MaxDepth levels is refused (false, document unchanged).
    bool LoadFromFile(const QString &fileName);
    bool LoadFromString(const QString &text);
    bool LoadFromStream(QIODevice &stream);
    bool LoadFromBytes(const QByteArray &bytes);
    static constexpr int MaxDepth = 1000;

    /// Writes the file in one step (a temporary file beside it, renamed over it), so the old
    /// file stays whole when anything fails; false on any error (SaveError() says why). "UTF-8"
    /// documents are written in UTF-8 with a byte-order mark; others in Windows-1252 when every
    /// character fits and the bytes cannot be mistaken for UTF-8, else in UTF-8 with a
    /// byte-order mark and a declaration saying "UTF-8".
    bool SaveToFile(const QString &fileName) const;
    QString SaveError() const { return FSaveError; }
    /// The bytes SaveToFile writes (LF line ends).
    QByteArray SaveToBytes() const;

    /// The document as text, lines joined by CR LF; the first line is Header(), or with
    /// embedAutoHeader and no header the declaration naming Encoding().
    QString Content(bool embedAutoHeader = false) const;

    TKVXmlSearchResults Search(const QString &xpath, const QVariantList &args = {}) const;
    TKVXmlElement *Find(const QString &xpath, const QVariantList &args = {}) const;
    QString Read(const QString &xpath, const QString &dflt = QString()) const;
    QString Read(const QString &xpath, const QVariantList &args, const QString &dflt) const;
    /// Read with an empty default, converted like an attribute's AsBoolean / AsInteger.
    bool ReadBoolean(const QString &xpath, bool dflt) const;
    bool ReadBoolean(const QString &xpath, const QVariantList &args, bool dflt) const;
    int ReadInteger(const QString &xpath, int dflt) const;
    int ReadInteger(const QString &xpath, const QVariantList &args, int dflt) const;

    /// Finds or creates the element (see TKVXmlElements::Write).
    TKVXmlElement *Write(const QString &xpath, const QVariantList &args = {});
    /// Write, then set the element's content ("True"/"False", decimal). Null when nothing was
    /// found or created.
    TKVXmlElement *WriteString(const QString &xpath, const QString &content);
    TKVXmlElement *WriteString(const QString &xpath, const QVariantList &args, const QString &content);
    TKVXmlElement *WriteBoolean(const QString &xpath, bool content);
    TKVXmlElement *WriteBoolean(const QString &xpath, const QVariantList &args, bool content);
    TKVXmlElement *WriteInteger(const QString &xpath, int content);
    TKVXmlElement *WriteInteger(const QString &xpath, const QVariantList &args, int content);

private:
    QString BuildText(bool embedAutoHeader, QStringView lineEnd, const QString &encodingName) const;

    QString FHeader;
    QString FEncoding;
    TKVXmlElements FElements;
    mutable QString FSaveError;
};

/// The parser behind the documents' LoadFrom... operations.
class TKVXmlParser
{
public:
    bool ProcessFile(const QString &fileName, TKVXmlDocument &document);
    bool ProcessString(const QString &text, TKVXmlDocument &document);
    bool ProcessStream(QIODevice &stream, TKVXmlDocument &document);
    bool ProcessBytes(const QByteArray &bytes, TKVXmlDocument &document);
};

} // namespace korvel
