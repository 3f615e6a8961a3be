#pragma once

#include <korvel/kvstrings.h>

#include <QString>
#include <QStringConverter>
#include <QVariantList>

#include <concepts>

class QObject;

namespace korvel {

class TKVStringList;

/// One text with the operations of TKVStrings as chainable methods: each text operation
/// replaces the held text by its result and returns the object itself; tests and conversions
/// return their value and leave the text alone.
///
///     const int port = TKVString().From(setting).KeepNumeric().AsInteger(80);
///
/// Not thread-safe; the shared instance (SharedString) is for the GUI thread only.
class TKVString
{
public:
    TKVString() = default;
    explicit TKVString(const QString &text) : FText(text) {}

    const QString &Text() const { return FText; }
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    // Loading and storing

    TKVString &From(const QString &aText) { FText = aText; return *this; }
    /// The pattern filled with `args`; the pattern itself when they do not fit.
    TKVString &From(const QString &format, const QVariantList &args);
    TKVString &From(int value);
    /// In the process-wide number format.
    TKVString &From(long double value);
    TKVString &From(double value) { return From(static_cast<long double>(value)); }
    /// Copies text and tag; nothing when `instance` is null.
    TKVString &From(const TKVString *instance);
    TKVString &FromText(const QString &aText) { return From(aText); }
    /// The whole file as text of the system code page, trimmed; empty when it cannot be read.
    TKVString &FromFile(const QString &fileName);
    /// The whole file in `encoding` (a byte-order mark skipped), not trimmed. EKVException when
    /// it cannot be read.
    TKVString &FromFile(const QString &fileName, QStringConverter::Encoding encoding);
    /// The file name with its extension / the extension with its dot ("" when there is none).
    TKVString &FromFileName(const QString &fileName);
    TKVString &FromFileExt(const QString &fileName);
    /// A resource compiled into the program (":/..."; the ":/" may be left out). EKVException when
    /// it does not exist.
    TKVString &FromResource(const QString &resourceId, QStringConverter::Encoding encoding = QStringConverter::Utf8);
    /// The "text" (else "plainText") property of a control; nothing when it has neither.
    TKVString &FromComponent(const QObject *aObject);
    TKVString &ToComponent(QObject *aObject);
    /// Writes the text in the system code page, replacing the file whole, creating a missing
    /// folder. With `skipIfEmpty` a blank text writes nothing; with `createBackup` an existing
    /// file is first copied to the same name with the extension ".bak" (when that copy fails,
    /// nothing is written). EKVException on any file error.
    TKVString &ToFile(const QString &fileName, bool skipIfEmpty = false, bool createBackup = false);
    /// The same in `encoding`, preceded by its byte-order mark when it has one (UTF-8, UTF-16,
    /// UTF-32); the folder must exist.
    TKVString &ToFile(const QString &fileName, QStringConverter::Encoding encoding, bool skipIfEmpty = false,
                      bool createBackup = false);
    /// Moves text and tag into a new item at the end of `list` and returns that item (the list
    /// owns it); this object is left empty.
    TKVString &ToList(TKVStringList &list);
    TKVString &ToCodeSite(const QString &) { return *this; }
    TKVString &Append(const QString &str) { FText += str; return *this; }
    TKVString &Append(const QString &format, const QVariantList &args);
    /// The date and time formatted with FormatDateTime's `format`. (Only a real TDateTime
    /// selects this form; `{3}` means format arguments.)
    template <std::same_as<TDateTime> TValue>
    TKVString &Append(const QString &format, TValue aDateTime) { return AppendDateTime(format, aDateTime); }
    TKVString &Prepend(const QString &str) { FText.prepend(str); return *this; }
    TKVString &Prepend(const QString &format, const QVariantList &args);
    template <std::same_as<TDateTime> TValue>
    TKVString &Prepend(const QString &format, TValue aDateTime) { return PrependDateTime(format, aDateTime); }
    TKVString &AppendDateTime(const QString &format, TDateTime aDateTime);
    TKVString &PrependDateTime(const QString &format, TDateTime aDateTime);
    /// FormatGroups(pattern, text).
    TKVString &Format(const QString &pattern);
    /// Leading and trailing blanks and control characters removed.
    TKVString &Trim();

    // Text operations: TKVStrings function of the same name applied to the text

    TKVString &After(const QString &subStr) { return Set(TKVStrings::After(subStr, FText)); }
    TKVString &AfterLast(const QString &subStr) { return Set(TKVStrings::AfterLast(subStr, FText)); }
    TKVString &Before(const QString &subStr) { return Set(TKVStrings::Before(subStr, FText)); }
    TKVString &Between(const QString &left, const QString &right, bool ignoreCase = false)
    { return Set(TKVStrings::Between(left, right, ignoreCase, FText)); }
    TKVString &Between(QChar left, QChar right) { return Set(TKVStrings::Between(left, right, FText)); }
    TKVString &RestOf(qsizetype n) { return Set(TKVStrings::RestOf(FText, n)); }
    TKVString &Left(qsizetype count) { return Set(TKVStrings::Left(FText, count)); }
    TKVString &Right(qsizetype count) { return Set(TKVStrings::Right(FText, count)); }
    TKVString &ChopRight(qsizetype n) { return Set(TKVStrings::ChopRight(FText, n)); }
    TKVString &Mid(qsizetype start, qsizetype count) { return Set(TKVStrings::Mid(FText, start, count)); }
    TKVString &EnsurePrefix(const QString &prefix, bool doIt = true)
    { return Set(TKVStrings::EnsurePrefix(prefix, FText, doIt)); }
    TKVString &EnsureSuffix(const QString &suffix, bool doIt = true)
    { return Set(TKVStrings::EnsureSuffix(suffix, FText, doIt)); }
    TKVString &EnsureNoPrefix(const QString &prefix, bool doIt = true)
    { return Set(TKVStrings::EnsureNoPrefix(prefix, FText, doIt)); }
    TKVString &EnsureNoSuffix(const QString &suffix, bool doIt = true)
    { return Set(TKVStrings::EnsureNoSuffix(suffix, FText, doIt)); }
    TKVString &SurroundWith(const QString &left, const QString &right, bool doIt = true)
    { return Set(TKVStrings::SurroundWith(left, right, FText, doIt)); }
    template <std::same_as<bool> TBool = bool>
    TKVString &SurroundWith(const QString &leftRight, TBool doIt = true)
    { return Set(TKVStrings::SurroundWith(leftRight, leftRight, FText, doIt)); }
    TKVString &RelieveOf(const QString &chars, bool doIt = true)
    { return Set(TKVStrings::RelieveOf(chars, FText, doIt)); }
    TKVString &FillLeft(QChar fillChar, qsizetype fillCount)
    { return Set(TKVStrings::FillLeft(FText, fillChar, fillCount)); }
    TKVString &FillRight(QChar fillChar, qsizetype fillCount)
    { return Set(TKVStrings::FillRight(FText, fillChar, fillCount)); }
    TKVString &Inject(const QList<qsizetype> &positions, const QString &affix)
    { return Set(TKVStrings::Inject(FText, positions, affix)); }
    TKVString &Inject(qsizetype position, const QString &affix)
    { return Set(TKVStrings::Inject(FText, position, affix)); }
    TKVString &Default(const QString &aDefault) { return Set(TKVStrings::Default(FText, aDefault)); }
    TKVString &Overwrite(const QString &condition, const QString &overwriteText)
    { return Set(TKVStrings::Overwrite(FText, condition, overwriteText)); }
    TKVString &Truncate(qsizetype maxLength) { return Set(TKVStrings::Truncate(FText, maxLength)); }
    TKVString &LowerCase() { return Set(TKVStrings::LowerCase(FText)); }
    TKVString &UpperCase() { return Set(TKVStrings::UpperCase(FText)); }
    TKVString &LowerFirst() { return Set(TKVStrings::LowerFirst(FText)); }
    TKVString &UpperFirst() { return Set(TKVStrings::UpperFirst(FText)); }
    TKVString &CamelCase() { return Set(TKVStrings::CamelCase(FText)); }
    TKVString &Keep(const QString &chars) { return Set(TKVStrings::Keep(FText, chars)); }
    TKVString &Keep(const QString &chars, const QString &replace) { return Set(TKVStrings::Keep(FText, chars, replace)); }
    TKVString &KeepUntil(const QString &chars) { return Set(TKVStrings::KeepUntil(FText, chars)); }
    TKVString &KeepAlpha() { return Set(TKVStrings::KeepAlpha(FText)); }
    TKVString &KeepNumeric() { return Set(TKVStrings::KeepNumeric(FText)); }
    TKVString &KeepAlphaNumeric() { return Set(TKVStrings::KeepAlphaNumeric(FText)); }
    TKVString &Strip(const QString &chars) { return Set(TKVStrings::Strip(FText, chars)); }
    TKVString &Strip(const TKVStringArray &patterns) { return Set(TKVStrings::Strip(FText, patterns)); }
    TKVString &StripNot(const QString &chars) { return Set(TKVStrings::StripNot(FText, chars)); }
    TKVString &StripNonAlpha() { return Set(TKVStrings::StripNonAlpha(FText)); }
    TKVString &StripNonNumeric() { return Set(TKVStrings::StripNonNumeric(FText)); }
    TKVString &StripNonAlphaNumeric() { return Set(TKVStrings::StripNonAlphaNumeric(FText)); }
    TKVString &StripLeft(const QList<QChar> &chars, bool ignoreCase = false)
    { return Set(TKVStrings::StripLeft(FText, chars, ignoreCase)); }
    TKVString &StripRight(const QList<QChar> &chars, bool ignoreCase = false)
    { return Set(TKVStrings::StripRight(FText, chars, ignoreCase)); }
    TKVString &Remove(const TKVStringArray &patterns) { return Set(TKVStrings::Remove(FText, patterns)); }
    TKVString &Remove(const QString &pattern) { return Set(TKVStrings::Remove(FText, pattern)); }
    TKVString &Replace(const QString &oldPattern, const QString &newPattern)
    { return Set(TKVStrings::Replace(FText, oldPattern, newPattern)); }
    TKVString &Replace(const QList<TKVStrings::TStrReplacePattern> &patterns)
    { return Set(TKVStrings::Replace(FText, patterns)); }
    TKVString &Replace(const TKVStringArray &pairs) { return Set(TKVStrings::Replace(FText, pairs)); }
    TKVString &Replace(const TKVStringArray &patterns, bool ignoreCase, const QString &newPattern)
    { return Set(TKVStrings::Replace(FText, patterns, ignoreCase, newPattern)); }
    TKVString &EncodeHTTP() { return Set(TKVStrings::EncodeHTTP(FText)); }
    /// EKVException on a malformed escape; the text is then unchanged.
    TKVString &DecodeHTTP() { return Set(TKVStrings::DecodeHTTP(FText)); }
    TKVString &EncodeHTML() { return Set(TKVStrings::EncodeHTML(FText)); }
    TKVString &DecodeHTML() { return Set(TKVStrings::DecodeHTML(FText)); }
    TKVString &DecodeHTMLEntities() { return Set(TKVStrings::DecodeHTMLEntities(FText)); }
    TKVString &EncodeBase64() { return Set(TKVStrings::EncodeBase64(FText)); }
    TKVString &DecodeBase64() { return Set(TKVStrings::DecodeBase64(FText)); }
    TKVString &EncodeURL() { return Set(TKVStrings::EncodeURL(FText)); }
    TKVString &Checksum() { return Set(TKVStrings::Checksum(FText)); }
    TKVString &MD5() { return Set(TKVStrings::MD5(FText)); }
    TKVString &Encrypt(quint16 key) { return Set(TKVStrings::Encrypt(FText, key)); }
    TKVString &Decrypt(quint16 key) { return Set(TKVStrings::Decrypt(FText, key)); }
    template <std::same_as<bool> TBool = bool>
    TKVString &JoinValue(const QString &value, const QString &separator, TBool doIt = true)
    { return Set(TKVStrings::JoinPlain(FText, value, separator, doIt)); }
    TKVString &JoinValue(const QString &format, const QVariantList &args, const QString &separator, bool doIt = true)
    { return Set(TKVStrings::JoinValue(FText, format, args, separator, doIt)); }
    TKVString &AppendIf(const QString &str, bool doIt) { return Set(TKVStrings::AppendIf(FText, str, doIt)); }
    TKVString &Extract(qsizetype index, const QString &aDefault = QString(), QChar separator = u',')
    { return Set(TKVStrings::Extract(FText, index, aDefault, separator)); }
    TKVString &Extract(qsizetype fromIndex, qsizetype toIndex, const QString &aDefault, QChar separator = u',')
    { return Set(TKVStrings::Extract(FText, fromIndex, toIndex, aDefault, separator)); }
    TKVString &ToSpeech() { TKVStrings::ToSpeech(FText); return *this; }

    // Tests and conversions: the text stays

    bool Contains(const QString &subStr) const { return TKVStrings::Contains(subStr, FText); }
    bool HasPrefix(const QString &prefix) const { return TKVStrings::HasPrefix(prefix, FText); }
    bool HasSuffix(const QString &suffix) const { return TKVStrings::HasSuffix(suffix, FText); }
    qsizetype LastPosOf(const QString &subStr) const { return TKVStrings::LastPosOf(subStr, FText); }
    qsizetype IndexOf(const TKVStringArray &items, bool raiseIfMissing = false) const
    { return TKVStrings::IndexOf(FText, items, raiseIfMissing); }
    qsizetype CountChars(QChar aChar) const { return TKVStrings::CountChars(FText, aChar); }
    QString AsString(const QString &aDefault = QString()) const { return TKVStrings::AsString(FText, aDefault); }
    int AsInteger(int aDefault = 0) const { return TKVStrings::AsInteger(FText, aDefault); }
    qint64 AsInt64(qint64 aDefault = 0) const { return TKVStrings::AsInt64(FText, aDefault); }
    double AsFloat(double aDefault = 0, TKVLanguageFormat languageFormat = lfDefault) const
    { return TKVStrings::AsFloat(FText, aDefault, languageFormat); }
    bool AsBoolean(bool aDefault = false) const { return TKVStrings::AsBoolean(FText, aDefault); }
    TDateTime AsDateTime(TDateTime aDefault = 0) const { return TKVStrings::AsDateTime(FText, aDefault); }
    QString AsName(QChar separator = u'=', const QString &aDefault = QString()) const
    { return TKVStrings::AsName(FText, separator, aDefault); }
    QString AsValue(QChar separator = u'=', const QString &aDefault = QString()) const
    { return TKVStrings::AsValue(FText, separator, aDefault); }
    bool IsBlank() const { return TKVStrings::IsBlank(FText); }
    bool IsValidEmail(bool allowEmptyAddresses = false) const
    { return TKVStrings::IsValidEmail(FText, allowEmptyAddresses); }
    bool IsValidUrlSchema() const { return TKVStrings::IsValidUrlSchema(FText); }
    bool IsInteger() const { return TKVStrings::IsInteger(FText); }
    bool IsFloat() const { return TKVStrings::IsFloat(FText); }
    bool IsNumeric() const { return TKVStrings::IsNumeric(FText); }
    bool ParseVersion(int &major, int &minor, int &part3, int &part4) const
    { return TKVStrings::ParseVersion(FText, major, minor, part3, part4); }
    int NaturalCompare(const QString &other) const { return TKVStrings::NaturalCompare(FText, other); }

private:
    TKVString &Set(QString text)
    {
        FText = std::move(text);
        return *this;
    }

    QString FText;
    int FTag = 0;
};

/// A scratch object for the GUI thread, alive for the whole run.
TKVString &SharedString();

} // namespace korvel
