/*
 * Holds an ordered list of TKVString items, each owned through a unique_ptr, so a reference handed
 * out by AddString, InsertString, Add or Find stays valid while other items are added, inserted,
 * sorted or removed, until that item itself is removed or the list cleared. Text enters by
 * splitting a string or reading a file and leaves as a joined string or a file with one item per
 * line. Sorting, trimming the count, dropping blanks or duplicates and name=value lookups work on
 * the whole list. The text operations apply the TKVString method of the same name to every item
 * through ForEach.
 */
#include "kvstringlist.h"

#include <korvel/naturalcompare.h>
#include <korvel/textencoding.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <unordered_set>

namespace korvel {

namespace {

// The same cap as for single texts; a larger file loads as an empty list.
constexpr qint64 kMaxListFileSize = 256LL * 1024 * 1024;

// Lines as a text reader sees them: CR LF, LF or CR end a line; a final line end adds no line.
QStringList SplitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar ch = text[i];
        if (ch == u'\r' || ch == u'\n') {
            lines.append(text.mid(start, i - start));
            // A CR directly followed by LF is stepped over here so the pair does not make an extra
            // empty line.
            if (ch == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Text after the last line end becomes a line even without a line end of its own.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace

QStringList TKVStringList::Texts() const
{
    QStringList texts;
    texts.reserve(Count());
    for (const auto &item : FItems)
        texts.append(item->Text());
    return texts;
}

TKVString &TKVStringList::AddString()
{
    FItems.push_back(std::make_unique<TKVString>());
    return *FItems.back();
}

TKVString &TKVStringList::InsertString(qsizetype index)
{
    // Out-of-range indexes are clamped: -5 inserts at the front, any index past Count() appends.
    const qsizetype at = std::clamp<qsizetype>(index, 0, Count());
    auto it = FItems.insert(FItems.begin() + at, std::make_unique<TKVString>());
    return **it;
}

TKVString &TKVStringList::Add(std::unique_ptr<TKVString> item)
{
    // A null item is replaced by a new empty one, so the returned reference is always valid; the
    // list takes ownership either way.
    if (!item)
        item = std::make_unique<TKVString>();
    FItems.push_back(std::move(item));
    return *FItems.back();
}

bool TKVStringList::Delete(const TKVString *item)
{
    // Items are matched by address, not by text; an item owned by another list is not found and
    // false is returned. Erasing destroys the item, so the caller's pointer is dangling
    // afterwards.
    const auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto &p) { return p.get() == item; });
    if (it == FItems.end())
        return false;
    FItems.erase(it);
    return true;
}

TKVStringList &TKVStringList::Clear()
{
    FItems.clear();
    return *this;
}

// Returns the first item whose text matches ignoring case, as a pointer into the list; it stays
// owned by the list.
TKVString *TKVStringList::Find(const QString &aText) const
{
    for (const auto &item : FItems) {
        if (item->Text().compare(aText, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

QString TKVStringList::Text() const
{
    return SeparatedText(QStringLiteral("\r\n"));
}

QString TKVStringList::SeparatedText(const QString &separator) const
{
    QString result;
    for (const auto &item : FItems)
        result = TKVStrings::JoinPlain(result, item->Text(), separator, true);
    return result;
}

TKVStringList &TKVStringList::From(const QString &aText, QChar delimiter, bool aStrict)
{
    // The list is always emptied first, so every branch below builds it afresh.
    Clear();
    QStringList fields;
    // Strict mode splits at every delimiter and drops one trailing empty field: "a,,b," gives "a",
    // "", "b", and an empty text gives no items.
    if (aStrict) {
        if (!aText.isEmpty()) {
            fields = aText.split(delimiter);
            if (fields.last().isEmpty())
                fields.removeLast();
        }
    } else if (delimiter == u'\r' || delimiter == u'\n') {
        // With CR or LF as delimiter, any of CR LF, LF or CR ends a field, whichever of the two
        // was passed.
        fields = SplitLines(aText);
    } else {
        fields = TKVStrings::SplitDelimited(aText, delimiter);
    }
    for (const QString &field : fields)
        AddString().From(field);
    return *this;
}

TKVStringList &TKVStringList::FromFile(const QString &fileName)
{
    // The list is emptied before opening, so an unreadable, oversized or failed file leaves it
    // empty and reports nothing.
    Clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxListFileSize)
        return *this;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return *this;
    // Lines are decoded with the system code page and stored as they are, without trimming.
    for (const QString &line : SplitLines(DecodeAnsi(bytes)))
        AddString().From(line);
    return *this;
}

bool TKVStringList::ToFile(const QString &fileName) const
{
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    QString text;
    // Every item, the last included, is followed by LF: "a", "b" writes "a\nb\n", which FromFile
    // reads back as the same two items because a final line end adds no line. An empty list writes
    // an empty file.
    for (const auto &item : FItems) {
        text += item->Text();
        text += u'\n';
    }
    const QByteArray bytes = EncodeAnsi(text);
    QSaveFile file(fileName);
    // Failures return false here instead of throwing; QSaveFile keeps the old file unless commit
    // succeeds.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

TKVStringList &TKVStringList::Sort()
{
    // Stable, so items that compare equal keep their order; only the owning pointers move, so
    // references to items stay valid.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto &a, const auto &b) { return NaturalCompare(a->Text(), b->Text()) < 0; });
    return *this;
}

TKVStringList &TKVStringList::Limit(qsizetype newCount)
{
    // Keeps the first newCount items; zero or a negative count leaves the list unchanged rather
    // than emptying it. With five items, Limit(2) keeps items 0 and 1.
    if (newCount > 0 && newCount < Count())
        FItems.erase(FItems.begin() + newCount, FItems.end());
    return *this;
}

TKVStringList &TKVStringList::LimitLast(qsizetype newCount)
{
    // Keeps the last newCount items: with five items, LimitLast(2) keeps items 3 and 4.
    if (newCount > 0 && newCount < Count())
        FItems.erase(FItems.begin(), FItems.end() - newCount);
    return *this;
}

TKVStringList &TKVStringList::StripBlanks()
{
    std::erase_if(FItems, [](const auto &item) { return item->IsBlank(); });
    return *this;
}

TKVStringList &TKVStringList::StripDuplicates()
{
    // Case folding matches what "equal ignoring case" means for QString::compare.
    std::unordered_set<QString> seen;
    // The first item of each text is kept; a later one is removed when its folded text is already
    // in the set.
    std::erase_if(FItems, [&](const auto &item) { return !seen.insert(item->Text().toCaseFolded()).second; });
    return *this;
}

TKVStringList &TKVStringList::AddValue(const QString &aName, const QString &value, QChar separator)
{
    // The stored line is the whole "name<separator>value", so a matching item also takes the case
    // of aName; its tag stays because only the text is set.
    const QString text = aName + separator + value;
    for (const auto &item : FItems) {
        // The first item whose name part matches ignoring case is overwritten; with no match the
        // line is appended at the end.
        if (item->AsName(separator).compare(aName, Qt::CaseInsensitive) == 0) {
            item->From(text);
            return *this;
        }
    }
    AddString().From(text);
    return *this;
}

QString TKVStringList::Value(const QString &aName, QChar separator, const QString &aDefault) const
{
    for (const auto &item : FItems) {
        // Only the first matching item is read; aDefault is passed on for an item with that name
        // but no value.
        if (item->AsName(separator).compare(aName, Qt::CaseInsensitive) == 0)
            return item->AsValue(separator, aDefault);
    }
    return aDefault;
}

TKVStringList &TKVStringList::Iterate(const TIterateCallback &callback)
{
    bool stop = false;
    // The callback can set stop to end the walk after the current item; Count() is read on every
    // pass, so items it adds or removes change how far the walk goes.
    for (qsizetype i = 0; i < Count() && !stop; ++i)
        callback(i, Item(i), stop);
    return *this;
}

TKVStringList &TKVStringList::ItemIterate(const TItemIterateCallback &callback)
{
    // Same walk without a way to stop early.
    for (qsizetype i = 0; i < Count(); ++i)
        callback(Item(i));
    return *this;
}

TKVStringList &TKVStringList::Trim() { return ForEach([](TKVString &s) { s.Trim(); }); }
TKVStringList &TKVStringList::After(const QString &subStr) { return ForEach([&](TKVString &s) { s.After(subStr); }); }
TKVStringList &TKVStringList::AfterLast(const QString &subStr)
{
    return ForEach([&](TKVString &s) { s.AfterLast(subStr); });
}
TKVStringList &TKVStringList::Before(const QString &subStr) { return ForEach([&](TKVString &s) { s.Before(subStr); }); }
TKVStringList &TKVStringList::Between(const QString &left, const QString &right, bool ignoreCase)
{
    return ForEach([&](TKVString &s) { s.Between(left, right, ignoreCase); });
}
TKVStringList &TKVStringList::Between(QChar left, QChar right)
{
    return ForEach([&](TKVString &s) { s.Between(left, right); });
}
TKVStringList &TKVStringList::EnsurePrefix(const QString &prefix)
{
    return ForEach([&](TKVString &s) { s.EnsurePrefix(prefix); });
}
TKVStringList &TKVStringList::EnsureSuffix(const QString &suffix)
{
    return ForEach([&](TKVString &s) { s.EnsureSuffix(suffix); });
}
TKVStringList &TKVStringList::EnsureNoPrefix(const QString &prefix)
{
    return ForEach([&](TKVString &s) { s.EnsureNoPrefix(prefix); });
}
TKVStringList &TKVStringList::EnsureNoSuffix(const QString &suffix)
{
    return ForEach([&](TKVString &s) { s.EnsureNoSuffix(suffix); });
}
TKVStringList &TKVStringList::SurroundWith(const QString &left, const QString &right)
{
    return ForEach([&](TKVString &s) { s.SurroundWith(left, right); });
}
TKVStringList &TKVStringList::SurroundWith(const QString &leftRight)
{
    return ForEach([&](TKVString &s) { s.SurroundWith(leftRight); });
}
TKVStringList &TKVStringList::RelieveOf(const QString &chars) { return ForEach([&](TKVString &s) { s.RelieveOf(chars); }); }
TKVStringList &TKVStringList::LowerCase() { return ForEach([](TKVString &s) { s.LowerCase(); }); }
TKVStringList &TKVStringList::UpperCase() { return ForEach([](TKVString &s) { s.UpperCase(); }); }
TKVStringList &TKVStringList::LowerFirst() { return ForEach([](TKVString &s) { s.LowerFirst(); }); }
TKVStringList &TKVStringList::UpperFirst() { return ForEach([](TKVString &s) { s.UpperFirst(); }); }
TKVStringList &TKVStringList::StripNonAlpha() { return ForEach([](TKVString &s) { s.StripNonAlpha(); }); }
TKVStringList &TKVStringList::StripNonNumeric() { return ForEach([](TKVString &s) { s.StripNonNumeric(); }); }
TKVStringList &TKVStringList::StripNonAlphaNumeric() { return ForEach([](TKVString &s) { s.StripNonAlphaNumeric(); }); }
TKVStringList &TKVStringList::Inject(qsizetype position, const QString &affix)
{
    return ForEach([&](TKVString &s) { s.Inject(position, affix); });
}
TKVStringList &TKVStringList::EncodeHTTP() { return ForEach([](TKVString &s) { s.EncodeHTTP(); }); }
TKVStringList &TKVStringList::DecodeHTTP() { return ForEach([](TKVString &s) { s.DecodeHTTP(); }); }
TKVStringList &TKVStringList::EncodeHTML() { return ForEach([](TKVString &s) { s.EncodeHTML(); }); }
TKVStringList &TKVStringList::DecodeHTML() { return ForEach([](TKVString &s) { s.DecodeHTML(); }); }
TKVStringList &TKVStringList::DecodeHTMLEntities() { return ForEach([](TKVString &s) { s.DecodeHTMLEntities(); }); }
TKVStringList &TKVStringList::EncodeURL() { return ForEach([](TKVString &s) { s.EncodeURL(); }); }
TKVStringList &TKVStringList::EncodeBase64() { return ForEach([](TKVString &s) { s.EncodeBase64(); }); }
TKVStringList &TKVStringList::DecodeBase64() { return ForEach([](TKVString &s) { s.DecodeBase64(); }); }
TKVStringList &TKVStringList::Truncate(qsizetype maxLength)
{
    return ForEach([&](TKVString &s) { s.Truncate(maxLength); });
}

TKVStringList &SharedStringList()
{
    // Built on first call and kept until the program ends.
    static TKVStringList shared;
    return shared;
}

} // namespace korvel
