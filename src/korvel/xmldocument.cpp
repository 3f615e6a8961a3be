/*
 * Holds an XML document as a tree owned through unique pointers: the document owns a
 * TKVXmlElements collection, and each TKVXmlElement owns its attributes and child collection and
 * points back to the collection holding it. Loading decodes bytes or text, runs a tolerant
 * recursive reader into a fresh document, and copies that into the target only when reading
 * finishes. Saving writes the tree back as indented text under a declaration, as Windows-1252 or
 * UTF-8 bytes. Names and looked-up values compare without letter case, and path queries are handed
 * to TKVXmlUtils.
 */
#include "xmldocument.h"

#include <korvel/kvexception.h>
#include <korvel/savefile.h>
#include <korvel/stringparser.h>
#include <korvel/textencoding.h>
#include <korvel/valuetext.h>
#include <korvel/xmlpath.h>

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>

namespace korvel {

namespace {

// Element and attribute names compare this way, and so do the values that FindByValue and
// FindByContent look for.
bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Files larger than this are refused rather than read into memory.
constexpr qint64 kMaxFileSize = qint64(512) * 1024 * 1024;

} // namespace

// ---------------------------------------------------------------------------------------------
// Search results, attributes

QString TKVXmlSearchResult::AsString(const QString &dflt) const
{
    // An attribute in the result is read before any element. A result holding neither gives dflt.
    const QString text = TrimLow(Attribute ? Attribute->Value()
                                           : (Element ? Element->Content() : QString()));
    return text.isEmpty() ? dflt : text;
}

int TKVXmlSearchResult::AsInteger(int dflt) const
{
    return TextToInteger(AsString(), dflt);
}

double TKVXmlSearchResult::AsFloat(double dflt) const
{
    return TextToFloat(AsString(), dflt);
}

TKVXmlAttribute::TKVXmlAttribute(const QString &name, const QString &value)
    : FName(name), FValue(value)
{
}

QString TKVXmlAttribute::AsString(const QString &dflt) const
{
    // Only an empty value gives dflt here. The numeric readers give dflt whenever the text does
    // not convert.
    return FValue.isEmpty() ? dflt : FValue;
}

int TKVXmlAttribute::AsInteger(int dflt) const { return TextToInteger(FValue, dflt); }
bool TKVXmlAttribute::AsBoolean(bool dflt) const { return TextToBoolean(FValue, dflt); }
double TKVXmlAttribute::AsFloat(double dflt) const { return TextToFloat(FValue, dflt); }
double TKVXmlAttribute::AsFloat(const QLocale &formatSettings, double dflt) const
{
    return TextToFloat(FValue, dflt, formatSettings);
}
void TKVXmlAttribute::ToString(int value) { FValue = QString::number(value); }
void TKVXmlAttribute::ToString(double value) { FValue = FloatToText(value); }

void TKVXmlAttribute::Assign(const TKVXmlAttribute &source)
{
    FName = source.FName;
    FValue = source.FValue;
}

TKVXmlAttribute *TKVXmlAttributes::Add()
{
    FItems.push_back(std::make_unique<TKVXmlAttribute>());
    return FItems.back().get();
}

TKVXmlAttribute *TKVXmlAttributes::Add(const QString &name, const QString &value)
{
    FItems.push_back(std::make_unique<TKVXmlAttribute>(name, value));
    return FItems.back().get();
}

void TKVXmlAttributes::Delete(int index)
{
    // index must lie in 0..Count()-1. Erasing destroys the attribute, so pointers to it that were
    // handed out earlier must no longer be used.
    FItems.erase(FItems.begin() + index);
}

void TKVXmlAttributes::Assign(const TKVXmlAttributes &source)
{
    // Without this check, self-assignment would clear the list before copying from it.
    if (&source == this)
        return;
    FItems.clear();
    FItems.reserve(source.FItems.size());
    // Copies by name and value, so the new attributes are objects separate from the source's.
    for (const auto &a : source.FItems)
        Add(a->Name(), a->Value());
}

TKVXmlAttribute *TKVXmlAttributes::FindByName(QStringView name) const
{
    for (const auto &a : FItems)
        if (SameName(a->Name(), name))
            return a.get();
    return nullptr;
}

TKVXmlAttribute *TKVXmlAttributes::FindByValue(QStringView value) const
{
    for (const auto &a : FItems)
        if (SameName(a->Value(), value))
            return a.get();
    return nullptr;
}

QString TKVXmlAttributes::ReadString(QStringView name, const QString &dflt) const
{
    const TKVXmlAttribute *a = FindByName(name);
    return a ? a->AsString(dflt) : dflt;
}

int TKVXmlAttributes::ReadInteger(QStringView name, int dflt) const
{
    const TKVXmlAttribute *a = FindByName(name);
    return a ? a->AsInteger(dflt) : dflt;
}

bool TKVXmlAttributes::ReadBoolean(QStringView name, bool dflt) const
{
    const TKVXmlAttribute *a = FindByName(name);
    return a ? a->AsBoolean(dflt) : dflt;
}

double TKVXmlAttributes::ReadFloat(QStringView name, double dflt) const
{
    const TKVXmlAttribute *a = FindByName(name);
    return a ? a->AsFloat(dflt) : dflt;
}

TKVXmlAttribute *TKVXmlAttributes::WriteString(const QString &name, const QString &value, bool doIt)
{
    TKVXmlAttribute *a = FindByName(name);
    // With doIt false nothing changes, and the existing attribute, or null, is returned.
    if (!doIt)
        return a;
    // A missing attribute is appended at the end. An existing one keeps its place and the spelling
    // of its name.
    if (!a)
        a = Add(name, QString());
    a->SetValue(value);
    return a;
}

TKVXmlAttribute *TKVXmlAttributes::WriteInteger(const QString &name, int value, bool doIt)
{
    return WriteString(name, QString::number(value), doIt);
}

TKVXmlAttribute *TKVXmlAttributes::WriteBoolean(const QString &name, bool value, bool doIt)
{
    return WriteString(name, BooleanToText(value), doIt);
}

TKVXmlAttribute *TKVXmlAttributes::WriteFloat(const QString &name, double value, bool doIt)
{
    return WriteString(name, FloatToText(value), doIt);
}

// ---------------------------------------------------------------------------------------------
// Elements

TKVXmlElement::TKVXmlElement(TKVXmlElements *collection)
    : FElements(this), FCollection(collection)
{
}

QString TKVXmlElement::AsString(const QString &dflt) const
{
    return FContent.isEmpty() ? dflt : FContent;
}

int TKVXmlElement::AsInteger(int dflt) const { return TextToInteger(FContent, dflt); }
bool TKVXmlElement::AsBoolean(bool dflt) const { return TextToBoolean(FContent, dflt); }
double TKVXmlElement::AsFloat(double dflt) const { return TextToFloat(FContent, dflt); }
double TKVXmlElement::AsFloat(const QLocale &formatSettings, double dflt) const
{
    return TextToFloat(FContent, dflt, formatSettings);
}
void TKVXmlElement::ToString(int value) { FContent = QString::number(value); }
void TKVXmlElement::ToString(double value) { FContent = FloatToText(value); }

void TKVXmlElement::Assign(const TKVXmlElement &source)
{
    if (&source == this)
        return;
    FName = source.FName;
    FContent = source.FContent;
    FAttributes.Assign(source.FAttributes);
    FElements.Assign(source.FElements);
}

TKVXmlElements::TKVXmlElements(TKVXmlElement *owner)
    : FOwner(owner)
{
}

TKVXmlElements::~TKVXmlElements() = default;

int TKVXmlElements::IndexOf(const TKVXmlElement *element) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == element)
            return int(i);
    return -1;
}

TKVXmlElement *TKVXmlElements::Add()
{
    // Each new element is given this collection as the one holding it; Assign below builds its
    // copies the same way.
    FItems.push_back(std::make_unique<TKVXmlElement>(this));
    return FItems.back().get();
}

TKVXmlElement *TKVXmlElements::Add(const QString &name, const QString &content)
{
    TKVXmlElement *e = Add();
    e->FName = name;
    e->FContent = content;
    return e;
}

void TKVXmlElements::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

void TKVXmlElements::Clear()
{
    FItems.clear();
}

void TKVXmlElements::Assign(const TKVXmlElements &source)
{
    if (&source == this)
        return;
    // The copies are built into a separate vector, and FItems is replaced only afterwards. So a
    // source collection nested inside this one is still intact while it is read.
    std::vector<std::unique_ptr<TKVXmlElement>> items;
    items.reserve(source.FItems.size());
    for (const auto &e : source.FItems) {
        // The element is created in this collection first; Assign then copies its name, content,
        // attributes and whole subtree.
        items.push_back(std::make_unique<TKVXmlElement>(this));
        items.back()->Assign(*e);
    }
    FItems = std::move(items);
}

TKVXmlElement *TKVXmlElements::FindByName(QStringView name, bool recursive) const
{
    for (const auto &e : FItems)
        if (SameName(e->Name(), name))
            return e.get();
    // All direct children are checked before any descendant, so a child named "x" wins over a
    // grandchild "x" under an earlier sibling. Below that level the search goes child by child,
    // each subtree again checking its own children first.
    if (recursive)
        for (const auto &e : FItems)
            if (TKVXmlElement *hit = e->Elements().FindByName(name, true))
                return hit;
    return nullptr;
}

TKVXmlElement *TKVXmlElements::FindByContent(QStringView content, bool recursive) const
{
    for (const auto &e : FItems)
        if (SameName(e->Content(), content))
            return e.get();
    // Same order as FindByName, matching content instead of names.
    if (recursive)
        for (const auto &e : FItems)
            if (TKVXmlElement *hit = e->Elements().FindByContent(content, true))
                return hit;
    return nullptr;
}

QString TKVXmlElements::ReadString(QStringView name, const QString &dflt) const
{
    const TKVXmlElement *e = FindByName(name);
    return e ? e->AsString(dflt) : dflt;
}

int TKVXmlElements::ReadInteger(QStringView name, int dflt) const
{
    const TKVXmlElement *e = FindByName(name);
    return e ? e->AsInteger(dflt) : dflt;
}

bool TKVXmlElements::ReadBoolean(QStringView name, bool dflt) const
{
    const TKVXmlElement *e = FindByName(name);
    return e ? e->AsBoolean(dflt) : dflt;
}

double TKVXmlElements::ReadFloat(QStringView name, double dflt) const
{
    const TKVXmlElement *e = FindByName(name);
    return e ? e->AsFloat(dflt) : dflt;
}

TKVXmlElement *TKVXmlElements::WriteString(const QString &name, const QString &value, bool doIt)
{
    // With doIt false, returns the first element of that name, or null, and adds nothing.
    TKVXmlElement *e = FindByName(name);
    if (!doIt)
        return e;
    if (!e)
        e = Add(name);
    e->SetContent(value);
    return e;
}

TKVXmlElement *TKVXmlElements::WriteInteger(const QString &name, int value, bool doIt)
{
    return WriteString(name, QString::number(value), doIt);
}

TKVXmlElement *TKVXmlElements::WriteBoolean(const QString &name, bool value, bool doIt)
{
    return WriteString(name, BooleanToText(value), doIt);
}

TKVXmlElement *TKVXmlElements::WriteFloat(const QString &name, double value, bool doIt)
{
    return WriteString(name, FloatToText(value), doIt);
}

TKVXmlSearchResults TKVXmlElements::Search(const QString &xpath, const QVariantList &args) const
{
    // The path text is parsed again on every call, together with args.
    return TKVXmlUtils::EvaluatePath(*this, TKVXmlUtils::ParsePath(xpath, args));
}

TKVXmlElement *TKVXmlElements::Find(const QString &xpath, const QVariantList &args) const
{
    const TKVXmlSearchResults hits = Search(xpath, args);
    // The first result's Element is returned, in the order EvaluatePath gives the results.
    return hits.isEmpty() ? nullptr : hits.first().Element;
}

QString TKVXmlElements::Read(const QString &xpath, const QString &dflt) const
{
    return Read(xpath, {}, dflt);
}

QString TKVXmlElements::Read(const QString &xpath, const QVariantList &args, const QString &dflt) const
{
    const TKVXmlSearchResults hits = Search(xpath, args);
    if (hits.isEmpty())
        return dflt;
    QString joined;
    for (const TKVXmlSearchResult &hit : hits) {
        // A hit whose Index is 0 adds no separator; the others are preceded by CR LF. Each hit
        // gives its own text, or dflt when that is empty, and the joined text goes through
        // TrimLow.
        if (hit.Index > 0)
            joined += QStringLiteral("\r\n");
        joined += hit.AsString(dflt);
    }
    return TrimLow(joined);
}

TKVXmlElement *TKVXmlElements::Write(const QString &xpath, const QVariantList &args, bool doIt)
{
    // With doIt false this writes nothing and returns null. This differs from WriteString, which
    // returns the existing match.
    if (!doIt)
        return nullptr;
    return TKVXmlUtils::WritePath(*this, TKVXmlUtils::ParsePath(xpath, args));
}

// ---------------------------------------------------------------------------------------------
// Parser

namespace {

// Thrown when nesting reaches TKVXmlDocument::MaxDepth, to leave every level of recursion at once.
// ParseInto catches it and drops the partial tree.
struct TTooDeep
{
};

// document  := { text | "<" construct }
// construct := "!--" ... ">" | "![CDATA[" ... "]]>" | "!" ... ">" | "?" ... ">"
//            | name attributes ( "/>" | ">" { text | "<" construct } "</" name ">" )
// Nothing is an error: unknown constructs are skipped, an unclosed element runs to the end.
class TXmlReader
{
public:
    TXmlReader(const QString &text, TKVXmlDocument &document)
        : FDocument(document)
    {
        FParser.LoadFromString(text);
    }

    // Starts at document level with no element, so top-level elements go into the document's own
    // collection.
    void Run() { ParseElement(nullptr, 0); }

private:
    // element := name attributes ( "/>" | ">" body )
    void ParseElement(TKVXmlElement *e, int depth)
    {
        // For an element, the parser stands on its name token. An empty-element tag ends the
        // element right here.
        if (e) {
            e->SetName(FParser.TokenString());
            if (!ParseAttributes(*e)) {
                FParser.SkipToken(); // the ">" of "/>"
                return;
            }
        }
        for (;;) {
            // Takes the text up to the next "<". At the end of input an unclosed element simply
            // stays as read so far.
            const QString text = FParser.SkipToToken(u'<');
            if (FParser.Token() == TKVStringParser::tkEnd)
                return;
            // Only the first non-empty text run becomes content: in "<a>x<b/>y</a>" the content of
            // a is "x". An empty run leaves room for a later one.
            if (e && e->Content().isEmpty())
                e->SetContent(text);
            switch (FParser.SkipToken()) {
            case u'!':
                ParseBang(e);
                break;
            case u'?': {
                const QString pi = FParser.SkipToToken(u'>');
                // An xml declaration becomes the header only when no header has been set yet, so
                // the first one wins.
                if (pi.startsWith(QLatin1String("xml"), Qt::CaseInsensitive)
                    && FDocument.Header().isEmpty())
                    FDocument.SetHeader(QStringLiteral("<?") + pi + u'>');
                break;
            }
            case TKVStringParser::tkName: {
                // depth counts the open elements. The check comes before the child is added, and
                // the throw discards the whole parse.
                if (depth >= TKVXmlDocument::MaxDepth)
                    throw TTooDeep();
                TKVXmlElements &into = e ? e->Elements() : FDocument.Elements();
                // The child is added before it is parsed, so children keep document order.
                ParseElement(into.Add(), depth + 1);
                break;
            }
            case u'/': {
                const QString closing = FParser.SkipToToken(u'>');
                // A closing tag ends this element only when its name matches exactly, letter case
                // included. Any other closing tag is skipped, and parsing goes on inside this
                // element.
                if (e && closing == e->Name())
                    return;
                break;
            }
            default:
                break;
            }
        }
    }

    // bang := "--" ... ">" | "[CDATA[" ... "]]>" | ... ">"
    void ParseBang(TKVXmlElement *e)
    {
        const char16_t next = FParser.Peek();
        if (next == u'-') {
            // Anything starting "<!-" is skipped up to the first ">".
            FParser.SkipToToken(u'>');
        } else if (next == u'[') {
            FParser.SkipToTokenString(u"[CDATA[");
            const QString section = FParser.SkipToTokenString(u"]]>");
            // A returned text of exactly "]]" leaves the content alone. Otherwise the last two
            // characters are dropped, and the section replaces any content taken so far, even
            // non-empty content.
            if (e && section != QLatin1String("]]"))
                e->SetContent(section.left(qMax<qsizetype>(0, section.size() - 2)));
        } else {
            const QString decl = FParser.SkipToToken(u'>');
            // A doctype or other "<!" declaration is kept as the header only when none is set yet.
            if (FDocument.Header().isEmpty())
                FDocument.SetHeader(QStringLiteral("<!") + decl + u'>');
        }
    }

    // attributes := { name [ "=" ( quoted | token ) ] }; false after "/" (an empty-element tag)
    bool ParseAttributes(TKVXmlElement &e)
    {
        for (;;) {
            if (FParser.SkipToken() != TKVStringParser::tkName)
                break;
            // The attribute is added with an empty value before any "=" is seen, so a bare name
            // such as "checked" stays as an attribute with no value.
            TKVXmlAttribute *a = e.Attributes().Add(FParser.TokenString(), QString());
            if (FParser.SkipToken() != u'=')
                break;
            const char16_t t = FParser.SkipToken();
            // A quoted value runs to the same quote character, so the other kind of quote may
            // appear inside it. An unquoted value is a single token.
            if (t == u'"' || t == u'\'')
                a->SetValue(FParser.SkipToToken(t));
            else
                a->SetValue(FParser.TokenString());
            // Stops at ">" or at the end of input. Otherwise the next token is read as the next
            // attribute name.
            if (FParser.Token() == TKVStringParser::tkEnd || FParser.Token() == u'>')
                break;
        }
        // False only when the tag ended with "/", the empty-element form.
        return FParser.Token() != u'/';
    }

    TKVStringParser FParser;
    TKVXmlDocument &FDocument;
};

// Parsing into a local document means a too-deep input leaves target with its old header, encoding
// and elements.
bool ParseInto(const QString &text, bool isUtf8, TKVXmlDocument &target)
{
    TKVXmlDocument parsed;
    // The recorded encoding is the one the text was decoded from. SaveToBytes writes in it when it
    // can.
    parsed.SetEncoding(isUtf8 ? QStringLiteral("UTF-8") : QStringLiteral("ISO-8859-1"));
    try {
        TXmlReader(text, parsed).Run();
    } catch (const TTooDeep &) {
        return false;
    }
    target.Assign(parsed);
    return true;
}

QByteArray ReadWholeFile(QIODevice &device, const QString &what)
{
    // Seekable devices are checked by size up front. Sequential ones are checked only by counting
    // what is read.
    if (!device.isSequential() && device.size() > kMaxFileSize)
        throw EKVException(QStringLiteral("[TKVXmlDocument]: \"%1\" is larger than %2 bytes")
                               .arg(what).arg(kMaxFileSize));
    if (!device.isSequential())
        device.seek(0);
    // In pieces: read(kMaxFileSize + 1) would reserve the whole cap for every small file.
    QByteArray bytes;
    while (bytes.size() <= kMaxFileSize) {
        // Asks for at most 1 MiB per piece and never for more than one byte past the cap. Once 512
        // MiB has arrived the request is min(1 MiB, 1) = 1 byte, and a stream that delivers it is
        // refused below.
        const QByteArray piece = device.read(qMin<qint64>(qint64(1) << 20, kMaxFileSize + 1 - bytes.size()));
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (bytes.size() > kMaxFileSize)
        throw EKVException(QStringLiteral("[TKVXmlDocument]: \"%1\" is larger than %2 bytes")
                               .arg(what).arg(kMaxFileSize));
    return bytes;
}

} // namespace

bool TKVXmlParser::ProcessBytes(const QByteArray &bytes, TKVXmlDocument &document)
{
    bool isUtf8 = false;
    const QString text = DecodeDocumentBytes(bytes, isUtf8);
    // isUtf8 is set by the decoder and decides which encoding the parsed document records.
    return ParseInto(text, isUtf8, document);
}

bool TKVXmlParser::ProcessString(const QString &text, TKVXmlDocument &document)
{
    bool isUtf8 = false;
    const QString decoded = DecodeDocumentText(text, isUtf8);
    return ParseInto(decoded, isUtf8, document);
}

bool TKVXmlParser::ProcessStream(QIODevice &stream, TKVXmlDocument &document)
{
    return ProcessBytes(ReadWholeFile(stream, QStringLiteral("stream")), document);
}

bool TKVXmlParser::ProcessFile(const QString &fileName, TKVXmlDocument &document)
{
    // A missing file gives false. An existing file that cannot be opened throws EKVException with
    // the device's error text.
    if (!QFileInfo::exists(fileName))
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EKVException(QStringLiteral("[TKVXmlDocument]: Cannot read \"%1\": %2")
                               .arg(fileName, file.errorString()));
    return ProcessBytes(ReadWholeFile(file, fileName), document);
}

// ---------------------------------------------------------------------------------------------
// Document

TKVXmlDocument::TKVXmlDocument()
    : FEncoding(QStringLiteral("ISO-8859-1"))
{
}

void TKVXmlDocument::Assign(const TKVXmlDocument &source)
{
    if (&source == this)
        return;
    FHeader = source.FHeader;
    FEncoding = source.FEncoding;
    // The tree is copied through TKVXmlElements::Assign into separate objects, after the header
    // and encoding.
    FElements.Assign(source.FElements);
}

bool TKVXmlDocument::LoadFromFile(const QString &fileName)
{
    return TKVXmlParser().ProcessFile(fileName, *this);
}

bool TKVXmlDocument::LoadFromString(const QString &text)
{
    return TKVXmlParser().ProcessString(text, *this);
}

bool TKVXmlDocument::LoadFromStream(QIODevice &stream)
{
    return TKVXmlParser().ProcessStream(stream, *this);
}

bool TKVXmlDocument::LoadFromBytes(const QByteArray &bytes)
{
    return TKVXmlParser().ProcessBytes(bytes, *this);
}

namespace {

// Our reader ends element text at "<" and other readers need "&" escaped; neither decodes
// entities the same way, so such content goes into one CDATA section, which every reader takes
// verbatim. A "]]>" inside cannot be kept that way: without "<" our reader keeps it as plain
// text; with "<" as well it is written "]]&gt;" (lossy, but the section cannot end early and
// turn the rest of the value into markup).
// An "&" that starts a well-formed reference ("&amp;", "&#228;", "&#xE4;") means the same to
// every reader: such text needs no section (inside one other readers would see "&amp;" itself).
bool HasBareAmpersand(const QString &content)
{
    const auto isNameStart = [](QChar c) { return c.isLetter() || c == u'_' || c == u':'; };
    const auto isName = [&](QChar c) { return isNameStart(c) || c.isDigit() || c == u'.' || c == u'-'; };
    for (qsizetype at = content.indexOf(u'&'); at >= 0; at = content.indexOf(u'&', at + 1)) {
        qsizetype i = at + 1;
        const qsizetype n = content.size();
        // "&#" starts a decimal reference and "&#x" a hexadecimal one. Otherwise a name must
        // follow the "&".
        if (i < n && content.at(i) == u'#') {
            ++i;
            const bool hex = i < n && content.at(i) == u'x';
            if (hex)
                ++i;
            const qsizetype digits = i;
            const auto isDigit = [hex](char16_t c) {
                return (c >= u'0' && c <= u'9') || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
            };
            while (i < n && isDigit(content.at(i).unicode()))
                ++i;
            // "&#" or "&#x" with no digits after it counts as bare.
            if (i == digits)
                return true;
        } else {
            // A name must start with a letter, "_" or ":".
            if (i >= n || !isNameStart(content.at(i)))
                return true;
            while (i < n && isName(content.at(i)))
                ++i;
        }
        // Every reference must end with ";". "&amp;" passes, but "&amp" and "AT&T" make the
        // ampersand bare.
        if (i >= n || content.at(i) != u';')
            return true;
    }
    return false;
}

QString ContentText(const QString &content)
{
    const bool lt = content.contains(u'<');
    const bool end = content.contains(QLatin1String("]]>"));
    if (lt && end)
        return QStringLiteral("<![CDATA[") + QString(content).replace(QLatin1String("]]>"), QLatin1String("]]&gt;"))
               + QStringLiteral("]]>");
    // For example, "a & b" becomes "<![CDATA[a & b]]>" while "a &amp; b" is written as is. "x ]]>
    // & y" stays plain text because of its "]]>".
    if (lt || (HasBareAmpersand(content) && !end))
        return QStringLiteral("<![CDATA[") + content + QStringLiteral("]]>");
    return content;
}

// The reader takes a quoted value up to the same quote, so a value holding double quotes is
// delimited by apostrophes. One holding both kinds cannot be kept: its double quotes are written
// "&quot;" (lossy, but the value cannot end early and swallow the markup after it).
QString AttributeText(const QString &value)
{
    // For example, say "hi" is written as 'say "hi"', and it's is written as "it's".
    if (!value.contains(u'"'))
        return u'"' + value + u'"';
    if (!value.contains(u'\''))
        return u'\'' + value + u'\'';
    return u'"' + QString(value).replace(u'"', QLatin1String("&quot;")) + u'"';
}

void WriteElements(QString &out, const TKVXmlElements &elements, const QString &indent,
                   const QString &lineEnd)
{
    for (const auto &e : elements) {
        QString attrs;
        for (const auto &a : e->Attributes())
            attrs += u' ' + a->Name() + u'=' + AttributeText(a->Value());
        const QString head = TrimLow(QString(e->Name() + u' ' + attrs));
        // A leaf with content is written on one line, and a leaf without content becomes
        // "<name/>". An element with children writes them indented two more spaces, and its own
        // content is not written.
        if (e->Elements().Count() == 0) {
            const QString content = TrimLow(e->Content());
            if (!content.isEmpty())
                out += indent + u'<' + head + u'>' + ContentText(content) + QStringLiteral("</")
                       + e->Name() + u'>' + lineEnd;
            else
                out += indent + u'<' + head + QStringLiteral("/>") + lineEnd;
        } else {
            out += indent + u'<' + head + u'>' + lineEnd;
            WriteElements(out, e->Elements(), indent + QStringLiteral("  "), lineEnd);
            out += indent + QStringLiteral("</") + e->Name() + u'>' + lineEnd;
        }
    }
}

// A header read from a damaged file may start like a comment or a CDATA section ("<![CD...")
// once its control characters are trimmed; written back it would swallow the document, so such
// a header is replaced by the plain declaration.
bool HeaderReadsBack(const QString &header)
{
    // A processing-instruction header always reads back.
    if (header.startsWith(QLatin1String("<?")))
        return true;
    // After "<!" must come a printable character that is neither "-" nor "[", as in "<!DOCTYPE
    // ...>".
    return header.startsWith(QLatin1String("<!")) && header.size() > 2 && header[2] != u'-'
           && header[2] != u'[' && header[2].unicode() > 32;
}

bool IsUtf8Name(QStringView encoding)
{
    return encoding.compare(u"UTF-8", Qt::CaseInsensitive) == 0;
}

} // namespace

QString TKVXmlDocument::BuildText(bool embedAutoHeader, QStringView lineEnd,
                                  const QString &encodingName) const
{
    QString out;
    // A stored header is written even when embedAutoHeader is false. The automatic declaration
    // replaces a header that is empty or would not read back.
    if (embedAutoHeader || !FHeader.isEmpty()) {
        if (FHeader.isEmpty() || !HeaderReadsBack(FHeader)) {
            out += QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\" ?>").arg(encodingName);
        } else if (encodingName != FEncoding) {
            // Written in another encoding than declared: the declaration must say so.
            static const QRegularExpression re(
                QStringLiteral("(encoding\\s*=\\s*)([\"'])[^\"']*\\2"),
                QRegularExpression::CaseInsensitiveOption);
            QString header = FHeader;
            // Only the quoted encoding value changes, keeping its quote and spacing:
            // encoding='ISO-8859-1' written as UTF-8 becomes encoding='UTF-8'. A header without an
            // encoding attribute is written unchanged.
            header.replace(re, QStringLiteral("\\1\\2") + encodingName + QStringLiteral("\\2"));
            out += header;
        } else {
            out += FHeader;
        }
        out += lineEnd;
    }
    // Top-level elements start with no indent.
    WriteElements(out, FElements, QString(), lineEnd.toString());
    return out;
}

QString TKVXmlDocument::Content(bool embedAutoHeader) const
{
    // Content ends lines with CR LF and declares the stored encoding. SaveToBytes ends lines with
    // LF.
    return BuildText(embedAutoHeader, u"\r\n", FEncoding);
}

QByteArray TKVXmlDocument::SaveToBytes() const
{
    if (!IsUtf8Name(FEncoding)) {
        // A document that is not UTF-8 is tried in Windows-1252 first. It falls back to UTF-8 when
        // EncodeWindows1252 gives no value or the bytes would read as UTF-8. A lone "é" (0xE9)
        // stays Windows-1252, but "Ã©" (0xC3 0xA9) forms valid UTF-8 and is saved as UTF-8.
        const std::optional<QByteArray> ansi = EncodeWindows1252(BuildText(true, u"\n", FEncoding));
        // Windows-1252 bytes that happen to form UTF-8 would read back as other characters.
        if (ansi && !(IsValidUtf8(*ansi) && std::any_of(ansi->begin(), ansi->end(), [](char c) {
                          return static_cast<unsigned char>(c) >= 0x80;
                      })))
            return *ansi;
    }
    // A UTF-8 name keeps its stored spelling. Any other name is replaced by "UTF-8", so the
    // declaration matches the bytes.
    const QString encodingName = IsUtf8Name(FEncoding) ? FEncoding : QStringLiteral("UTF-8");
    // The UTF-8 form always starts with a byte order mark.
    return QByteArray("\xEF\xBB\xBF") + BuildText(true, u"\n", encodingName).toUtf8();
}

bool TKVXmlDocument::SaveToFile(const QString &fileName) const
{
    // The error text is cleared first, so it only describes this call. Exceptions while building
    // or writing become false, with their message kept in FSaveError.
    FSaveError.clear();
    try {
        return SaveFileAtomically(fileName, SaveToBytes(), &FSaveError);
    } catch (const std::exception &e) {
        FSaveError = QString::fromLocal8Bit(e.what());
        return false;
    }
}

TKVXmlSearchResults TKVXmlDocument::Search(const QString &xpath, const QVariantList &args) const
{
    return FElements.Search(xpath, args);
}

TKVXmlElement *TKVXmlDocument::Find(const QString &xpath, const QVariantList &args) const
{
    return FElements.Find(xpath, args);
}

QString TKVXmlDocument::Read(const QString &xpath, const QString &dflt) const
{
    return FElements.Read(xpath, {}, dflt);
}

QString TKVXmlDocument::Read(const QString &xpath, const QVariantList &args, const QString &dflt) const
{
    return FElements.Read(xpath, args, dflt);
}

bool TKVXmlDocument::ReadBoolean(const QString &xpath, bool dflt) const
{
    return ReadBoolean(xpath, {}, dflt);
}

bool TKVXmlDocument::ReadBoolean(const QString &xpath, const QVariantList &args, bool dflt) const
{
    // Read is given an empty default, so a path with no hit yields empty text and therefore dflt.
    return TextToBoolean(FElements.Read(xpath, args, QString()), dflt);
}

int TKVXmlDocument::ReadInteger(const QString &xpath, int dflt) const
{
    return ReadInteger(xpath, {}, dflt);
}

int TKVXmlDocument::ReadInteger(const QString &xpath, const QVariantList &args, int dflt) const
{
    return TextToInteger(FElements.Read(xpath, args, QString()), dflt);
}

TKVXmlElement *TKVXmlDocument::Write(const QString &xpath, const QVariantList &args)
{
    return FElements.Write(xpath, args, true);
}

TKVXmlElement *TKVXmlDocument::WriteString(const QString &xpath, const QString &content)
{
    return WriteString(xpath, {}, content);
}

TKVXmlElement *TKVXmlDocument::WriteString(const QString &xpath, const QVariantList &args,
                                           const QString &content)
{
    TKVXmlElement *e = Write(xpath, args);
    // When Write gives no element, nothing is set and null is returned.
    if (e)
        e->SetContent(content);
    return e;
}

TKVXmlElement *TKVXmlDocument::WriteBoolean(const QString &xpath, bool content)
{
    return WriteString(xpath, {}, BooleanToText(content));
}

TKVXmlElement *TKVXmlDocument::WriteBoolean(const QString &xpath, const QVariantList &args, bool content)
{
    return WriteString(xpath, args, BooleanToText(content));
}

TKVXmlElement *TKVXmlDocument::WriteInteger(const QString &xpath, int content)
{
    return WriteString(xpath, {}, QString::number(content));
}

TKVXmlElement *TKVXmlDocument::WriteInteger(const QString &xpath, const QVariantList &args, int content)
{
    return WriteString(xpath, args, QString::number(content));
}

} // namespace korvel
