#pragma once

#include <korvel/kvstring.h>

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace korvel {

/// An ordered list of TKVString that owns its items: removing or clearing deletes them, and so
/// does the list's destructor. Operations that return the list return itself, for chaining.
/// Not thread-safe; the shared instance (SharedStringList) is for the GUI thread only.
class TKVStringList
{
public:
    /// Called with each index and item; setting `stop` ends the walk.
    using TIterateCallback = std::function<void(qsizetype index, TKVString &item, bool &stop)>;
    /// Called with each item; it may change the item through its chainable methods.
    using TItemIterateCallback = std::function<void(TKVString &item)>;

    TKVStringList() = default;
    TKVStringList(const TKVStringList &) = delete;
    TKVStringList &operator=(const TKVStringList &) = delete;

    qsizetype Count() const { return static_cast<qsizetype>(FItems.size()); }
    /// The item at `index` (0-based); the index must be valid.
    TKVString &Item(qsizetype index) { return *FItems[static_cast<size_t>(index)]; }
    const TKVString &Item(qsizetype index) const { return *FItems[static_cast<size_t>(index)]; }
    /// The texts in order.
    QStringList Texts() const;

    /// A new empty item at the end / at `index` (clamped to 0..Count), owned by the list.
    TKVString &AddString();
    TKVString &InsertString(qsizetype index);
    /// Takes `item` over and appends it.
    TKVString &Add(std::unique_ptr<TKVString> item);
    /// Removes and deletes `item`; false when it is not in the list.
    bool Delete(const TKVString *item);
    TKVStringList &Clear();
    /// The first item whose text equals `aText` ignoring case, or null.
    TKVString *Find(const QString &aText) const;

    /// The texts joined with CR LF; empty items add nothing.
    QString Text() const;
    QString ToText() const { return Text(); }
    QString SeparatedText(const QString &separator) const;

    /// Clears the list and fills it from `aText`. With `aStrict`: split at each `delimiter`
    /// (empty fields stay, a trailing empty field is dropped). Otherwise a CR or LF delimiter
    /// splits into lines and any other follows the delimited-list rules of TKVStrings::Extract.
    TKVStringList &From(const QString &aText, QChar delimiter = u'\n', bool aStrict = false);
    TKVStringList &FromText(const QString &aText, QChar delimiter = u'\n', bool aStrict = false)
    { return From(aText, delimiter, aStrict); }
    /// Clears the list and fills it with the lines of the file (system code page); a missing or
    /// unreadable file leaves it empty.
    TKVStringList &FromFile(const QString &fileName);
    TKVStringList &Load(const QString &fileName) { return FromFile(fileName); }
    /// Writes the texts as lines (system code page), creating a missing folder, replacing the
    /// file whole; false on any error.
    bool ToFile(const QString &fileName) const;
    bool Save(const QString &fileName) const { return ToFile(fileName); }

    /// By NaturalCompare of the texts.
    TKVStringList &Sort();
    /// Keeps the first / last `newCount` items; nothing when `newCount` is not positive.
    TKVStringList &Limit(qsizetype newCount);
    TKVStringList &LimitLast(qsizetype newCount);
    TKVStringList &StripBlanks();
    /// Removes items whose text equals an earlier one ignoring case; the first stays.
    TKVStringList &StripDuplicates();
    /// The first item named `aName` (AsName, case ignored) or a new one gets
    /// `aName` + `separator` + `value`.
    TKVStringList &AddValue(const QString &aName, const QString &value, QChar separator = u'=');
    /// AsValue of the first item named `aName`; `aDefault` when there is none.
    QString Value(const QString &aName, QChar separator = u'=', const QString &aDefault = QString()) const;
    TKVStringList &Iterate(const TIterateCallback &callback);
    TKVStringList &ItemIterate(const TItemIterateCallback &callback);

    // The TKVString method of the same name on every item, in order

    TKVStringList &Trim();
    TKVStringList &After(const QString &subStr);
    TKVStringList &AfterLast(const QString &subStr);
    TKVStringList &Before(const QString &subStr);
    TKVStringList &Between(const QString &left, const QString &right, bool ignoreCase = false);
    TKVStringList &Between(QChar left, QChar right);
    TKVStringList &EnsurePrefix(const QString &prefix);
    TKVStringList &EnsureSuffix(const QString &suffix);
    TKVStringList &EnsureNoPrefix(const QString &prefix);
    TKVStringList &EnsureNoSuffix(const QString &suffix);
    TKVStringList &SurroundWith(const QString &left, const QString &right);
    TKVStringList &SurroundWith(const QString &leftRight);
    TKVStringList &RelieveOf(const QString &chars);
    TKVStringList &LowerCase();
    TKVStringList &UpperCase();
    TKVStringList &LowerFirst();
    TKVStringList &UpperFirst();
    TKVStringList &StripNonAlpha();
    TKVStringList &StripNonNumeric();
    TKVStringList &StripNonAlphaNumeric();
    TKVStringList &Inject(qsizetype position, const QString &affix);
    TKVStringList &EncodeHTTP();
    /// EKVException on the first malformed item; the items before it are decoded.
    TKVStringList &DecodeHTTP();
    TKVStringList &EncodeHTML();
    TKVStringList &DecodeHTML();
    TKVStringList &DecodeHTMLEntities();
    TKVStringList &EncodeURL();
    TKVStringList &EncodeBase64();
    TKVStringList &DecodeBase64();
    TKVStringList &Truncate(qsizetype maxLength);

private:
    template <typename F>
    TKVStringList &ForEach(F apply)
    {
        for (const auto &item : FItems)
            apply(*item);
        return *this;
    }

    std::vector<std::unique_ptr<TKVString>> FItems;
};

/// A scratch list for the GUI thread, alive for the whole run.
TKVStringList &SharedStringList();

} // namespace korvel
