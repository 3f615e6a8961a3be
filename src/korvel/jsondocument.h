#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVariantList>

#include <memory>
#include <vector>

class QIODevice;

namespace korvel {

enum TKVJSONItemType : quint8 { itArray, itObject, itProperty };
enum TKVJSONValueType : quint8 { vtString, vtNumber };

class TKVJSONObject;
class TKVJSONObjects;

/// One member of an object or element of an array. `Value` keeps its escaped JSON form; names
/// and values are trimmed when read.
class TKVJSONItem
{
public:
    TKVJSONItem() = default;
    virtual ~TKVJSONItem() = default;

    const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }
    const QString &Value() const { return FValue; }
    void SetValue(const QString &value) { FValue = value; }
    TKVJSONItemType ItemType() const { return FItemType; }
    void SetItemType(TKVJSONItemType type) { FItemType = type; }
    TKVJSONValueType ValueType() const { return FValueType; }
    void SetValueType(TKVJSONValueType type) { FValueType = type; }

    /// Escapes `\`, `/`, `"` and the control characters U+0000-U+001F.
    TKVJSONItem &SetString(const QString &name, const QString &value, TKVJSONItemType itemType = itProperty);
    TKVJSONItem &SetInteger(const QString &name, qint64 value, TKVJSONItemType itemType = itProperty);
    /// Rounded to three decimals, at least two ("1.00", "2.346").
    TKVJSONItem &SetFloat(const QString &name, double value, TKVJSONItemType itemType = itProperty);
    /// "-1" or "0", unquoted.
    TKVJSONItem &SetBoolean(const QString &name, bool value, TKVJSONItemType itemType = itProperty);
    /// Days since 30 December 1899 as "yyyy-mm-dd hh:mm:ss" / "yyyy-mm-dd" / "hh:mm:ss"; the
    /// values 0 and -700000 give "-0001-11-30 00:00:00".
    TKVJSONItem &SetDateTime(const QString &name, double value, TKVJSONItemType itemType = itProperty);
    TKVJSONItem &SetDate(const QString &name, double value, TKVJSONItemType itemType = itProperty);
    TKVJSONItem &SetTime(const QString &name, double value, TKVJSONItemType itemType = itProperty);

    /// The value unescaped (`\\`, `\/`, `\"`, `\n`, `\r`, `\t`, `\b`, `\f`, `\uXXXX`); without a
    /// `\u` escape a text whose Windows-1252 bytes are valid UTF-8 is decoded once more. dflt
    /// when empty.
    QString AsString(const QString &dflt = QString()) const;
    /// 64-bit read truncated to 32 bits.
    int AsInteger(int dflt = 0) const;
    /// "." as decimal point.
    double AsFloat(double dflt = 0) const;
    bool AsBoolean(bool dflt = false) const;

protected:
    void CopyItem(const TKVJSONItem &source);

private:
    QString FName;
    QString FValue;
    TKVJSONItemType FItemType = itArray;
    TKVJSONValueType FValueType = vtString;
};

/// An ordered collection of items; it owns them.
class TKVJSONObjects
{
public:
    TKVJSONObjects() = default;
    TKVJSONObjects(const TKVJSONObjects &) = delete;
    TKVJSONObjects &operator=(const TKVJSONObjects &) = delete;
    ~TKVJSONObjects();

    int Count() const { return int(FItems.size()); }
    TKVJSONObject *Item(int index) const { return FItems.at(size_t(index)).get(); }
    TKVJSONObject *operator[](int index) const { return Item(index); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

    /// A new item (an array until a value or bracket decides).
    TKVJSONObject *Add();
    TKVJSONObject *AddString(const QString &name, const QString &value, TKVJSONItemType itemType = itProperty);
    TKVJSONObject *AddInteger(const QString &name, qint64 value, TKVJSONItemType itemType = itProperty);
    TKVJSONObject *AddFloat(const QString &name, double value, TKVJSONItemType itemType = itProperty);
    TKVJSONObject *AddBoolean(const QString &name, bool value, TKVJSONItemType itemType = itProperty);
    TKVJSONObject *AddDateTime(const QString &name, double value, TKVJSONItemType itemType = itProperty);
    TKVJSONObject *AddDate(const QString &name, double value, TKVJSONItemType itemType = itProperty);
    TKVJSONObject *AddTime(const QString &name, double value, TKVJSONItemType itemType = itProperty);
    TKVJSONObject *AddArray(const QString &name);
    TKVJSONObject *AddClass(const QString &name);
    void Delete(int index);
    void Clear();
    void Assign(const TKVJSONObjects &source);

    /// First item with that name (ignoring case): this level first, then with recursive
    /// depth-first through each item's children in order.
    TKVJSONObject *By(QStringView name, bool recursive = false) const;
    QString AsString(QStringView name, const QString &dflt = QString(), bool recursive = false) const;
    int AsInteger(QStringView name, int dflt = 0, bool recursive = false) const;
    double AsFloat(QStringView name, double dflt = 0, bool recursive = false) const;
    bool AsBoolean(QStringView name, bool dflt = false, bool recursive = false) const;

private:
    std::vector<std::unique_ptr<TKVJSONObject>> FItems;
};

/// An item that may hold children (the members of an object or the elements of an array).
class TKVJSONObject : public TKVJSONItem
{
public:
    explicit TKVJSONObject(TKVJSONObjects *parent = nullptr) : FParent(parent) {}

    TKVJSONObjects &Objects() { return FObjects; }
    const TKVJSONObjects &Objects() const { return FObjects; }
    /// The collection that holds this item.
    TKVJSONObjects *Parent() const { return FParent; }

    void Assign(const TKVJSONObject &source);

private:
    friend class TKVJSONObjects;
    TKVJSONObjects FObjects;
    TKVJSONObjects *FParent;
};

/// A JSON document with a lenient parser and a writer that indents by four spaces or minifies.
/// Built for the conversion text -> model -> text that macros observe: names and values are
/// trimmed, numbers are kept as the tokens read, an empty object or array gets one empty child.
class TKVJSONDocument
{
public:
    TKVJSONDocument();
    TKVJSONDocument(const TKVJSONDocument &) = delete;
    TKVJSONDocument &operator=(const TKVJSONDocument &) = delete;

    const QString &Encoding() const { return FEncoding; }
    void SetEncoding(const QString &encoding) { FEncoding = encoding; }
    TKVJSONObjects &Objects() { return FObjects; }
    const TKVJSONObjects &Objects() const { return FObjects; }
    /// itProperty until a text starting with "[" or "{" is loaded.
    TKVJSONItemType RootObjectType() const { return FRootObjectType; }
    void SetRootObjectType(TKVJSONItemType type) { FRootObjectType = type; }

    void Assign(const TKVJSONDocument &source);
    /// Removes all items; Encoding "ISO-8859-1", RootObjectType itProperty.
    void Clear();

    /// The document as text; lines joined by CR LF, or without any line break when minified.
    QString Content(bool minify = false) const;

    /// False (document unchanged) for a missing file or a text the parser cannot place, such as
    /// a comma or value outside any bracket, or nesting deeper than MaxDepth.
    bool LoadFromFile(const QString &fileName);
    bool LoadFromString(const QString &text);
    bool LoadFromStream(QIODevice &stream);
    bool LoadFromBytes(const QByteArray &bytes);
    static constexpr int MaxDepth = 1000;

    /// Writes Content(minify), trimmed, in one step (a temporary file renamed over the target):
    /// UTF-8 with a byte-order mark when Encoding is "UTF-8", else UTF-8 without. The folder is
    /// created when missing. With append the text goes after the existing file's bytes. The file
    /// name is first expanded with args (a formatting error keeps it unchanged). Never raises.
    bool SaveToFile(const QString &fileName, bool minify = false, bool append = false) const;
    bool SaveToFile(const QString &fileName, const QVariantList &args, bool minify, bool append) const;
    QString SaveError() const { return FSaveError; }

    /// Recursive lookups over the whole document.
    TKVJSONObject *By(QStringView name) const { return FObjects.By(name, true); }
    QString AsString(QStringView name, const QString &dflt = QString()) const;
    int AsInteger(QStringView name, int dflt = 0) const;
    double AsFloat(QStringView name, double dflt = 0) const;
    bool AsBoolean(QStringView name, bool dflt = false) const;

private:
    QString BuildText(bool minify, const QString &lineEnd) const;

    QString FEncoding;
    TKVJSONObjects FObjects;
    TKVJSONItemType FRootObjectType = itProperty;
    mutable QString FSaveError;
};

/// The parser behind the document's LoadFrom... operations.
class TKVJSONParser
{
public:
    bool ProcessFile(const QString &fileName, TKVJSONDocument &document);
    bool ProcessString(const QString &text, TKVJSONDocument &document);
    bool ProcessStream(QIODevice &stream, TKVJSONDocument &document);
    bool ProcessBytes(const QByteArray &bytes, TKVJSONDocument &document);
};

} // namespace korvel
