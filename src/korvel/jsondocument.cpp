/*
 * Keeps JSON as a tree of items whose values stay in their JSON text form: the Set methods escape
 * or format a value into text, and the As methods decode it back. Each TKVJSONObjects owns its
 * items, and each item remembers the collection that holds it, which lets the reader step from an
 * item to its next sibling. Loading decodes the input, parses it with TJsonReader into a fresh
 * document and assigns that document to the target only on success. Saving renders lines
 * recursively with WriteItems, wraps them in the root bracket in BuildText and writes the file in
 * one step.
 */
#include "jsondocument.h"

#include <korvel/kvexception.h>
#include <korvel/savefile.h>
#include <korvel/stringparser.h>
#include <korvel/valuetext.h>
#include <korvel/xmlpath.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace korvel {

namespace {

// 512 MiB; readers ask for one byte more than this, so getting that extra byte proves the input is
// too large.
constexpr qint64 kMaxFileSize = qint64(512) * 1024 * 1024;

// Produces the escaped form kept in FValue; AsString reverses it.
QString EscapeJson(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar ch : value) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'/': out += QLatin1String("\\/"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\b': out += QLatin1String("\\b"); break;
        case u'\f': out += QLatin1String("\\f"); break;
        default:
            if (c < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
            else
                out += ch;
        }
    }
    return out;
}

int HexValue(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Turns a day count since 30 December 1899 into date and/or time text; for example, 1.5 gives
// "1899-12-31 12:00:00".
QString DateTimeText(double value, bool withDate, bool withTime)
{
    // 0 and -700000 both give the fixed text for year -1, not 30 December 1899.
    if (value == 0 || value == -700000) {
        if (withDate && withTime)
            return QStringLiteral("-0001-11-30 00:00:00");
        return withDate ? QStringLiteral("-0001-11-30") : QStringLiteral("00:00:00");
    }
    // NaN, infinity or more than 1e8 days either way give an empty value.
    if (!std::isfinite(value) || std::fabs(value) > 1e8)
        return QString();
    const double whole = std::trunc(value);
    // The fraction is taken as an absolute value, so -1.25 gives 29 December 1899 at 06:00 rather
    // than a time counted backwards.
    qint64 ms = std::llround(std::fabs(value - whole) * 86400000.0);
    // Rounding a fraction just below 1 can reach a full day, and fromMSecsSinceStartOfDay would
    // then give an invalid time, so the value is clamped to 23:59:59.999.
    if (ms >= 86400000)
        ms = 86399999;
    QStringList parts;
    if (withDate)
        parts << QDate(1899, 12, 30).addDays(qint64(whole)).toString(QStringLiteral("yyyy-MM-dd"));
    if (withTime)
        parts << QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("hh:mm:ss"));
    return parts.join(u' ');
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Items

void TKVJSONItem::CopyItem(const TKVJSONItem &source)
{
    // Copies only the item's own data; children and the parent link are not copied, and
    // TKVJSONObject::Assign handles the children.
    FName = source.FName;
    FValue = source.FValue;
    FItemType = source.FItemType;
    FValueType = source.FValueType;
}

TKVJSONItem &TKVJSONItem::SetString(const QString &name, const QString &value, TKVJSONItemType itemType)
{
    FName = name;
    FValue = EscapeJson(value);
    FItemType = itemType;
    FValueType = vtString;
    return *this;
}

TKVJSONItem &TKVJSONItem::SetInteger(const QString &name, qint64 value, TKVJSONItemType itemType)
{
    FName = name;
    FValue = QString::number(value);
    FItemType = itemType;
    FValueType = vtNumber;
    return *this;
}

TKVJSONItem &TKVJSONItem::SetFloat(const QString &name, double value, TKVJSONItemType itemType)
{
    // Three fixed decimals with one trailing zero cut: 1.0 gives "1.000", then "1.00"; 1.5 gives
    // "1.50"; 2.3456 gives "2.346", which stays.
    QString text = QString::number(value, 'f', 3);
    if (text.endsWith(u'0') && text.contains(u'.'))
        text.chop(1);
    FName = name;
    FValue = text;
    FItemType = itemType;
    FValueType = vtNumber;
    return *this;
}

TKVJSONItem &TKVJSONItem::SetBoolean(const QString &name, bool value, TKVJSONItemType itemType)
{
    FName = name;
    // Stored as a number type, so the writer emits it unquoted.
    FValue = value ? QStringLiteral("-1") : QStringLiteral("0");
    FItemType = itemType;
    FValueType = vtNumber;
    return *this;
}

TKVJSONItem &TKVJSONItem::SetDateTime(const QString &name, double value, TKVJSONItemType itemType)
{
    FName = name;
    // Date and time values are strings, so the writer quotes them.
    FValue = DateTimeText(value, true, true);
    FItemType = itemType;
    FValueType = vtString;
    return *this;
}

TKVJSONItem &TKVJSONItem::SetDate(const QString &name, double value, TKVJSONItemType itemType)
{
    FName = name;
    FValue = DateTimeText(value, true, false);
    FItemType = itemType;
    FValueType = vtString;
    return *this;
}

TKVJSONItem &TKVJSONItem::SetTime(const QString &name, double value, TKVJSONItemType itemType)
{
    FName = name;
    FValue = DateTimeText(value, false, true);
    FItemType = itemType;
    FValueType = vtString;
    return *this;
}

QString TKVJSONItem::AsString(const QString &dflt) const
{
    // One pass, so an escaped backslash is never read as the start of another escape.
    QString out;
    // Walks FValue once and copies each character unless it is a backslash that starts a known
    // escape.
    out.reserve(FValue.size());
    bool sawUnicode = false;
    const qsizetype n = FValue.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = FValue[i];
        // A backslash that is the last character is copied as is.
        if (c != u'\\' || i + 1 >= n) {
            out += c;
            continue;
        }
        const char16_t e = FValue[i + 1].unicode();
        QChar decoded;
        switch (e) {
        case u'\\': decoded = u'\\'; break;
        case u'/': decoded = u'/'; break;
        case u'"': decoded = u'"'; break;
        case u'n': decoded = u'\n'; break;
        case u'r': decoded = u'\r'; break;
        case u't': decoded = u'\t'; break;
        case u'b': decoded = u'\b'; break;
        case u'f': decoded = u'\f'; break;
        case u'u': {
            int code = 0;
            bool ok = i + 5 < n;
            for (int k = 2; ok && k < 6; ++k) {
                const int h = HexValue(FValue[i + k]);
                ok = h >= 0;
                code = code * 16 + h;
            }
            if (ok) {
                out += QChar(char16_t(code));
                sawUnicode = true;
                // Together with the loop's ++i this skips the six characters of the escape.
                i += 5;
                continue;
            }
            out += c;
            continue;
        }
        default:
            // An unknown escape keeps the backslash; the next character is copied on the following
            // pass.
            out += c;
            continue;
        }
        out += decoded;
        ++i;
    }
    if (!sawUnicode) {
        bool isUtf8 = false;
        out = DecodeDocumentText(out, isUtf8);
    }
    // An empty result, including an empty value, returns dflt.
    return out.isEmpty() ? dflt : out;
}

int TKVJSONItem::AsInteger(int dflt) const { return TextToInteger(FValue, dflt); }
// Always reads with "." as the decimal point, whatever the process-wide format is.
double TKVJSONItem::AsFloat(double dflt) const { return TextToFloat(FValue, dflt, QLocale::c()); }
bool TKVJSONItem::AsBoolean(bool dflt) const { return TextToBoolean(FValue, dflt); }

void TKVJSONObject::Assign(const TKVJSONObject &source)
{
    // Self-assignment would otherwise rebuild the children from the collection being replaced.
    if (&source == this)
        return;
    CopyItem(source);
    FObjects.Assign(source.FObjects);
}

// ---------------------------------------------------------------------------------------------
// Collections

TKVJSONObjects::~TKVJSONObjects() = default;

void TKVJSONObjects::Clear()
{
    FItems.clear();
}

TKVJSONObject *TKVJSONObjects::Add()
{
    // Each new item points back at this collection; the reader's "," handling relies on this to
    // add a sibling. The new item starts with the item type defaulted in TKVJSONItem.
    FItems.push_back(std::make_unique<TKVJSONObject>(this));
    return FItems.back().get();
}

TKVJSONObject *TKVJSONObjects::AddString(const QString &name, const QString &value, TKVJSONItemType itemType)
{
    TKVJSONObject *o = Add();
    o->SetString(name, value, itemType);
    return o;
}

TKVJSONObject *TKVJSONObjects::AddInteger(const QString &name, qint64 value, TKVJSONItemType itemType)
{
    TKVJSONObject *o = Add();
    o->SetInteger(name, value, itemType);
    return o;
}

TKVJSONObject *TKVJSONObjects::AddFloat(const QString &name, double value, TKVJSONItemType itemType)
{
    TKVJSONObject *o = Add();
    o->SetFloat(name, value, itemType);
    return o;
}

TKVJSONObject *TKVJSONObjects::AddBoolean(const QString &name, bool value, TKVJSONItemType itemType)
{
    TKVJSONObject *o = Add();
    o->SetBoolean(name, value, itemType);
    return o;
}

TKVJSONObject *TKVJSONObjects::AddDateTime(const QString &name, double value, TKVJSONItemType itemType)
{
    TKVJSONObject *o = Add();
    o->SetDateTime(name, value, itemType);
    return o;
}

TKVJSONObject *TKVJSONObjects::AddDate(const QString &name, double value, TKVJSONItemType itemType)
{
    TKVJSONObject *o = Add();
    o->SetDate(name, value, itemType);
    return o;
}

TKVJSONObject *TKVJSONObjects::AddTime(const QString &name, double value, TKVJSONItemType itemType)
{
    TKVJSONObject *o = Add();
    o->SetTime(name, value, itemType);
    return o;
}

TKVJSONObject *TKVJSONObjects::AddArray(const QString &name)
{
    TKVJSONObject *o = Add();
    o->SetName(name);
    o->SetItemType(itArray);
    return o;
}

TKVJSONObject *TKVJSONObjects::AddClass(const QString &name)
{
    TKVJSONObject *o = Add();
    o->SetName(name);
    o->SetItemType(itObject);
    return o;
}

void TKVJSONObjects::Delete(int index)
{
    // index must be in 0..Count()-1; there is no range check here.
    FItems.erase(FItems.begin() + index);
}

void TKVJSONObjects::Assign(const TKVJSONObjects &source)
{
    if (&source == this)
        return;
    // The copies are built in a separate vector and then moved in, so the source stays alive while
    // it is read, even when it lies inside one of this collection's own items.
    std::vector<std::unique_ptr<TKVJSONObject>> items;
    items.reserve(source.FItems.size());
    for (const auto &o : source.FItems) {
        // Each copy's parent is this collection, not the source's.
        items.push_back(std::make_unique<TKVJSONObject>(this));
        items.back()->Assign(*o);
    }
    FItems = std::move(items);
}

TKVJSONObject *TKVJSONObjects::By(QStringView name, bool recursive) const
{
    // All items of this level are searched before any child, so a direct match wins over a deeper
    // one with the same name.
    for (const auto &o : FItems)
        if (o->Name().compare(name, Qt::CaseInsensitive) == 0)
            return o.get();
    // Children are searched depth-first in item order, and the first hit in any subtree is
    // returned.
    if (recursive)
        for (const auto &o : FItems)
            if (TKVJSONObject *hit = o->Objects().By(name, true))
                return hit;
    return nullptr;
}

QString TKVJSONObjects::AsString(QStringView name, const QString &dflt, bool recursive) const
{
    const TKVJSONObject *o = By(name, recursive);
    return o ? o->AsString(dflt) : dflt;
}

int TKVJSONObjects::AsInteger(QStringView name, int dflt, bool recursive) const
{
    const TKVJSONObject *o = By(name, recursive);
    return o ? o->AsInteger(dflt) : dflt;
}

double TKVJSONObjects::AsFloat(QStringView name, double dflt, bool recursive) const
{
    const TKVJSONObject *o = By(name, recursive);
    return o ? o->AsFloat(dflt) : dflt;
}

bool TKVJSONObjects::AsBoolean(QStringView name, bool dflt, bool recursive) const
{
    const TKVJSONObject *o = By(name, recursive);
    return o ? o->AsBoolean(dflt) : dflt;
}

// ---------------------------------------------------------------------------------------------
// Parser

namespace {

// Empty type thrown only to unwind the reader's recursion back to ParseInto.
struct TJsonParseError
{
};

// Lenient: a value is any run of name tokens and dots glued together (numbers, true, null), a
// string after ":" (or inside an array) is a value, else a name; "," opens the next sibling;
// brackets open a level, either closing bracket ends it.
class TJsonReader
{
public:
    // The whole text is tokenised by TKVStringParser; the reader keeps a reference to the document
    // it fills.
    TJsonReader(const QString &text, TKVJSONDocument &document)
        : FDocument(document)
    {
        FParser.LoadFromString(text);
    }

    // Starts with no current item at depth 0, so a value or comma before any bracket throws.
    void Run() { ParseItems(nullptr, false, 0); }

private:
    // items := { value-token | ":" | string | "," | ( "[" | "{" ) items ( "]" | "}" ) }
    void ParseItems(TKVJSONObject *c, bool inArray, int depth)
    {
        // True after a lone ":" token, so the next string becomes the value instead of the name.
        bool isValue = false;
        for (;;) {
            const char16_t t = FParser.SkipToken();
            // End of input returns from every level, so unclosed brackets are accepted.
            if (t == TKVStringParser::tkEnd || t == u']' || t == u'}')
                return;
            switch (t) {
            case TKVStringParser::tkName:
            case u'.': {
                QString text = FParser.TokenString();
                // A token text that starts with ":" carries the separator; a lone ":" only marks
                // the next string as a value, and ":12" leaves "12".
                if (text.startsWith(u':')) {
                    if (text.size() == 1) {
                        isValue = true;
                        break;
                    }
                    text.remove(0, 1);
                }
                if (!c)
                    throw TJsonParseError();
                // Tokens are appended to the value, so "3", "." and "14" build "3.14"; words such
                // as true are kept as unquoted number-type values.
                c->SetValue(c->Value() + text);
                c->SetItemType(itProperty);
                c->SetValueType(vtNumber);
                break;
            }
            case u'"': {
                // Inside an array every string is a value; elsewhere a string is a value only
                // after ":".
                if (inArray)
                    isValue = true;
                const QString text = FParser.SkipToUnescapedToken(u'"');
                if (!c)
                    throw TJsonParseError();
                if (isValue) {
                    c->SetValue(text);
                    c->SetItemType(itProperty);
                    c->SetValueType(vtString);
                    isValue = false;
                } else {
                    c->SetName(text);
                }
                break;
            }
            case u',':
                // A comma needs a current item in some collection; the new sibling starts as an
                // object and the value flag is reset.
                if (!c || !c->Parent())
                    throw TJsonParseError();
                c = c->Parent()->Add();
                c->SetItemType(itObject);
                isValue = false;
                break;
            case u'[':
            case u'{': {
                const TKVJSONItemType type = t == u'[' ? itArray : itObject;
                // The first bracket read decides the root type; later brackets leave it alone.
                if (FDocument.RootObjectType() == itProperty)
                    FDocument.SetRootObjectType(type);
                // MaxDepth bounds the recursion, so very deep nesting fails instead of overflowing
                // the stack.
                if (depth >= TKVJSONDocument::MaxDepth)
                    throw TJsonParseError();
                if (c) {
                    c->SetItemType(type);
                    // Every bracket adds a first child before its contents are read, so "[]" or
                    // "{}" leaves one empty child.
                    ParseItems(c->Objects().Add(), type == itArray, depth + 1);
                } else {
                    // The strings of a top-level array are values too, or ["a"] would
                    // turn into a member named a.
                    ParseItems(FDocument.Objects().Add(), type == itArray, depth + 1);
                }
                // After the nested level returns on its closing bracket, parsing continues with
                // the same current item.
                break;
            }
            default:
                // Other tokens are ignored.
                break;
            }
        }
    }

    TKVStringParser FParser;
    TKVJSONDocument &FDocument;
};

bool ParseInto(const QString &text, bool isUtf8, TKVJSONDocument &target)
{
    // Parsing goes into a fresh document, so a failed load leaves the target untouched.
    TKVJSONDocument parsed;
    // The encoding records whether the decoder found UTF-8; SaveToFile later reads it to decide on
    // a byte-order mark.
    parsed.SetEncoding(isUtf8 ? QStringLiteral("UTF-8") : QStringLiteral("ISO-8859-1"));
    try {
        TJsonReader(text, parsed).Run();
    } catch (const TJsonParseError &) {
        return false;
    }
    target.Assign(parsed);
    return true;
}

QByteArray ReadAllCapped(QIODevice &device)
{
    // Random-access devices are read from the start whatever their position; sequential ones are
    // read from where they stand.
    if (!device.isSequential())
        device.seek(0);
    QByteArray bytes = device.read(kMaxFileSize + 1);
    // Thrown as EKVException; ProcessStream catches it and returns false.
    if (bytes.size() > kMaxFileSize)
        throw EKVException(QStringLiteral("[TKVJSONDocument]: input is larger than %1 bytes").arg(kMaxFileSize));
    return bytes;
}

} // namespace

bool TKVJSONParser::ProcessBytes(const QByteArray &bytes, TKVJSONDocument &document)
{
    // The isUtf8 flag set by the decoder decides the document's Encoding.
    bool isUtf8 = false;
    const QString text = DecodeDocumentBytes(bytes, isUtf8);
    return ParseInto(text, isUtf8, document);
}

bool TKVJSONParser::ProcessString(const QString &text, TKVJSONDocument &document)
{
    bool isUtf8 = false;
    const QString decoded = DecodeDocumentText(text, isUtf8);
    return ParseInto(decoded, isUtf8, document);
}

bool TKVJSONParser::ProcessStream(QIODevice &stream, TKVJSONDocument &document)
{
    try {
        return ProcessBytes(ReadAllCapped(stream), document);
    } catch (const EKVException &) {
        return false;
    }
}

bool TKVJSONParser::ProcessFile(const QString &fileName, TKVJSONDocument &document)
{
    QFile file(fileName);
    // A missing or unreadable file returns false before anything is parsed.
    if (!QFileInfo::exists(fileName) || !file.open(QIODevice::ReadOnly))
        return false;
    return ProcessStream(file, document);
}

// ---------------------------------------------------------------------------------------------
// Document

TKVJSONDocument::TKVJSONDocument()
    : FEncoding(QStringLiteral("ISO-8859-1"))
{
}

void TKVJSONDocument::Assign(const TKVJSONDocument &source)
{
    if (&source == this)
        return;
    // FSaveError is not copied; it belongs to this document's own last save.
    FEncoding = source.FEncoding;
    FRootObjectType = source.FRootObjectType;
    FObjects.Assign(source.FObjects);
}

void TKVJSONDocument::Clear()
{
    FObjects.Clear();
    FEncoding = QStringLiteral("ISO-8859-1");
    FRootObjectType = itProperty;
}

bool TKVJSONDocument::LoadFromFile(const QString &fileName)
{
    return TKVJSONParser().ProcessFile(fileName, *this);
}

bool TKVJSONDocument::LoadFromString(const QString &text)
{
    return TKVJSONParser().ProcessString(text, *this);
}

bool TKVJSONDocument::LoadFromStream(QIODevice &stream)
{
    return TKVJSONParser().ProcessStream(stream, *this);
}

bool TKVJSONDocument::LoadFromBytes(const QByteArray &bytes)
{
    return TKVJSONParser().ProcessBytes(bytes, *this);
}

namespace {

// Writes one line per item followed by its children indented four more spaces, then a closing
// bracket line for arrays and objects.
void WriteItems(QStringList &lines, const TKVJSONObjects &items, const QString &indent, bool minify)
{
    const int count = items.Count();
    for (int i = 0; i < count; ++i) {
        const TKVJSONObject &item = *items[i];
        const bool last = i == count - 1;
        QString line;
        if (!item.Name().isEmpty()) {
            // Quotes are added only where missing: abc gives "abc", and a name that is a single
            // '"' gets a second one.
            QString name = item.Name();
            if (!name.startsWith(u'"'))
                name.prepend(u'"');
            if (name.size() == 1 || !name.endsWith(u'"'))
                name.append(u'"');
            line += name + u':';
            if (!minify)
                line += u' ';
        }
        // Only string properties are quoted; number values and the (normally empty) values of
        // brackets are written raw.
        if (item.ItemType() == itProperty && item.ValueType() == vtString)
            line += u'"' + item.Value() + u'"';
        else
            line += item.Value();
        if (item.ItemType() == itArray)
            line += u'[';
        else if (item.ItemType() == itObject)
            line += u'{';
        else if (!last)
            line += u',';
        // An unnamed, empty, last property gives an empty line, which is skipped.
        if (!line.isEmpty())
            lines << (minify ? line : indent + line);
        WriteItems(lines, item.Objects(), indent + QStringLiteral("    "), minify);
        if (item.ItemType() != itProperty) {
            QString closing = item.ItemType() == itArray ? QStringLiteral("]") : QStringLiteral("}");
            if (!last)
                closing += u',';
            lines << (minify ? closing : indent + closing);
        }
    }
}

} // namespace

QString TKVJSONDocument::BuildText(bool minify, const QString &lineEnd) const
{
    QStringList lines;
    // A root bracket is written only if the document was loaded from bracketed text or its root
    // type was set to array or object.
    const bool bracketed = FRootObjectType == itArray || FRootObjectType == itObject;
    if (bracketed)
        lines << (FRootObjectType == itArray ? QStringLiteral("[") : QStringLiteral("{"));
    WriteItems(lines, FObjects, bracketed ? QStringLiteral("    ") : QString(), minify);
    if (bracketed)
        lines << (FRootObjectType == itArray ? QStringLiteral("]") : QStringLiteral("}"));
    QString text = lines.join(lineEnd);
    // Removing every lineEnd leaves a minified text with no line break, including any that the
    // values contain.
    if (minify)
        text.remove(lineEnd);
    return text;
}

QString TKVJSONDocument::Content(bool minify) const
{
    // Content joins lines with CR LF, while SaveToFile builds the text with LF.
    return BuildText(minify, QStringLiteral("\r\n"));
}

bool TKVJSONDocument::SaveToFile(const QString &fileName, bool minify, bool append) const
{
    return SaveToFile(fileName, {}, minify, append);
}

bool TKVJSONDocument::SaveToFile(const QString &fileName, const QVariantList &args, bool minify,
                                 bool append) const
{
    // Cleared first, so SaveError always describes the most recent call.
    FSaveError.clear();
    try {
        QString name = fileName;
        if (!args.isEmpty()) {
            try {
                name = TKVXmlUtils::Format(fileName, args);
            } catch (const EKVException &) {
                name = fileName;
            }
        }
        const QFileInfo info(name);
        if (!QDir().mkpath(info.absolutePath())) {
            FSaveError = QStringLiteral("cannot create folder %1").arg(info.absolutePath());
            return false;
        }
        const bool utf8 = FEncoding.compare(u"UTF-8", Qt::CaseInsensitive) == 0;
        QByteArray bytes = TrimLow(BuildText(minify, QStringLiteral("\n"))).toUtf8();
        QByteArray existing;
        if (append && info.exists()) {
            QFile old(name);
            if (!old.open(QIODevice::ReadOnly)) {
                FSaveError = old.errorString();
                return false;
            }
            // The existing file is read under the same size cap as loading, so its bytes plus the
            // new text can be written in one step.
            existing = old.read(kMaxFileSize + 1);
            if (existing.size() > kMaxFileSize) {
                FSaveError = QStringLiteral("file too large to append to");
                return false;
            }
        }
        // The byte-order mark is added only when nothing comes before the text, so an append never
        // puts one in the middle of the file.
        if (utf8 && existing.isEmpty())
            bytes.prepend("\xEF\xBB\xBF");
        // existing plus new bytes are written together through SaveFileAtomically, which records
        // its own failure text in FSaveError.
        return SaveFileAtomically(name, existing + bytes, &FSaveError);
    } catch (const std::exception &e) {
        // Any standard exception is turned into a false result with its message kept, so the
        // method never raises.
        FSaveError = QString::fromLocal8Bit(e.what());
        return false;
    }
}

QString TKVJSONDocument::AsString(QStringView name, const QString &dflt) const
{
    // The document-level lookups are always recursive over the whole tree.
    return FObjects.AsString(name, dflt, true);
}

int TKVJSONDocument::AsInteger(QStringView name, int dflt) const
{
    return FObjects.AsInteger(name, dflt, true);
}

double TKVJSONDocument::AsFloat(QStringView name, double dflt) const
{
    return FObjects.AsFloat(name, dflt, true);
}

bool TKVJSONDocument::AsBoolean(QStringView name, bool dflt) const
{
    return FObjects.AsBoolean(name, dflt, true);
}

} // namespace korvel
