// The native side of the text classes: the list and the typed key/value set. The script
// bindings are in zvtext_register.cpp.
#include "zvtext.h"

#include "globalfunctions_p.h"

#include <korvel/formatsettings.h>
#include <korvel/kvformat.h>
#include <korvel/kvstrings.h>
#include <korvel/textencoding.h>

#include <QDate>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTime>

#include <cmath>

namespace ziven {

std::unique_ptr<TZVString> TZVStrings::NewItem()
{
    auto item = std::make_unique<TZVString>();
    // Ids come from a per-list counter that only this method changes, so ids are never reused
    // within a list, even after Clear.
    item->Id = FNextId++;
    // This back pointer is what Owner() returns, and Unlink resets it to null when the item leaves
    // the list.
    item->FOwner = this;
    return item;
}

int TZVStrings::IndexOf(const TZVString *item) const
{
    // Compares by pointer, so an item with the same text in another list is not found.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return int(i);
    return -1;
}

QStringList TZVStrings::Lines() const
{
    QStringList out;
    out.reserve(qsizetype(FItems.size()));
    for (const auto &item : FItems)
        out << item->Text;
    return out;
}

void TZVStrings::SetLines(const QStringList &lines)
{
    // Clearing first unlinks the old items, and each new item gets a fresh id that continues the
    // counter.
    Clear();
    FItems.reserve(size_t(lines.size()));
    for (const QString &line : lines)
        Add().Text = line;
}

QString TZVStrings::SeparatedText(const QString &separator) const
{
    QString out;
    bool first = true;
    for (const auto &item : FItems) {
        // Empty items are skipped, so no separators double up: "a", "" and "b" joined with ","
        // give "a,b".
        if (item->Text.isEmpty())
            continue;
        if (!first)
            out += separator;
        out += item->Text;
        first = false;
    }
    return out;
}

QStringList SplitTextLines(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString t = text;
    // CR LF is replaced first so that it counts as one break. "a\r\nb\rc\n" becomes "a\nb\nc\n",
    // then the final break is chopped, giving a, b and c. Only one trailing break is dropped, so
    // "a\n\n" gives "a" and an empty line.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (t.endsWith(u'\n'))
        t.chop(1);
    return t.split(u'\n');
}

QString ScriptBetween(const QString &s, const QString &start, const QString &stop, Qt::CaseSensitivity cs)
{
    if (start.isEmpty() || stop.isEmpty())
        return {};
    const qsizetype p = s.indexOf(start, 0, cs);
    if (p < 0)
        return {};
    const qsizetype from = p + start.size();
    // Starting at from + 1 skips the first content character. For "[]x]" with markers "[" and "]",
    // the search begins at index 2, finds "]" at 3 and returns "]x".
    const qsizetype q = s.indexOf(stop, from + 1, cs);
    return q < 0 ? QString() : s.mid(from, q - from);
}

bool FillStrings(TZVObject *container, const QStringList &lines)
{
    // A null container or one of another class fails the cast and is left unchanged.
    auto *list = dynamic_cast<TZVStrings *>(container);
    if (!list)
        return false;
    list->SetLines(lines);
    return true;
}

int TZVParamSet::IndexOfName(const QString &key) const
{
    for (int i = 0; i < Lines.size(); ++i) {
        // The name is the text before the first '=', so a line with no '=' never matches. With
        // duplicate names, the first one wins.
        const qsizetype eq = Lines[i].indexOf(u'=');
        if (eq >= 0 && QStringView(Lines[i]).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TZVParamSet::Remove(const QString &key)
{
    const int i = IndexOfName(key);
    if (i < 0)
        return false;
    Lines.removeAt(i);
    return true;
}

void TZVParamSet::AddString(const QString &key, const QString &value)
{
    // An existing line keeps its position but is replaced whole, so "width=3" overwritten under
    // key "Width" is stored as "Width=…".
    const QString line = key + u'=' + value;
    const int i = IndexOfName(key);
    if (i >= 0)
        Lines[i] = line;
    else
        Lines << line;
}

void TZVParamSet::AddInteger(const QString &key, int value)
{
    AddString(key, QString::number(value));
}

void TZVParamSet::AddFloat(const QString &key, double value)
{
    AddString(key, korvel::FormatLenient(u"%f", {value}));
}

void TZVParamSet::AddBoolean(const QString &key, bool value)
{
    AddString(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TZVParamSet::AddDateTime(const QString &key, double value)
{
    // AsDateTime reads these 14 digits back as year, month, day, hour, minute and second.
    AddString(key, korvel::FormatDateTime(u"yyyymmddhhnnss", value));
}

QString TZVParamSet::AsString(const QString &key, const QString &aDefault) const
{
    const int i = IndexOfName(key);
    // The value is everything after the first '=', so "a=b=c" read by "a" gives "b=c".
    return i < 0 ? aDefault : Lines[i].mid(Lines[i].indexOf(u'=') + 1);
}

int TZVParamSet::AsInteger(const QString &key, int aDefault) const
{
    const int i = IndexOfName(key);
    // A missing key returns aDefault directly. A present value that korvel cannot parse also falls
    // back to aDefault, because korvel receives it too.
    return i < 0 ? aDefault : korvel::TKVStrings::AsInteger(AsString(key, {}), aDefault);
}

double TZVParamSet::AsFloat(const QString &key, double aDefault) const
{
    const int i = IndexOfName(key);
    return i < 0 ? aDefault : korvel::TKVStrings::AsFloat(AsString(key, {}), aDefault);
}

bool TZVParamSet::AsBoolean(const QString &key, bool aDefault) const
{
    const int i = IndexOfName(key);
    return i < 0 ? aDefault : korvel::TKVStrings::AsBoolean(AsString(key, {}).trimmed(), aDefault);
}

double TZVParamSet::AsDateTime(const QString &key, double aDefault) const
{
    const QString v = AsString(key, {}).trimmed();
    // Anything other than exactly 14 ASCII digits gives aDefault, and so does an impossible day,
    // such as day 30 in month 02, which makes the QDate invalid.
    if (v.size() != 14)
        return aDefault;
    for (QChar ch : v)
        if (ch < u'0' || ch > u'9')
            return aDefault;
    const auto part = [&v](int from, int len) { return QStringView(v).mid(from, len).toInt(); };
    const QDate date(part(0, 4), part(4, 2), part(6, 2));
    const QTime time(part(8, 2), part(10, 2), part(12, 2));
    if (!date.isValid() || !time.isValid())
        return aDefault;
    return korvel::EncodeDateTime(date, time);
}

double TZVParamSet::AsDate(const QString &key, double aDefault) const
{
    // Drops the time fraction. A default that is returned is truncated as well.
    return std::trunc(AsDateTime(key, aDefault));
}

double TZVParamSet::AsTime(const QString &key, double aDefault) const
{
    const double v = AsDateTime(key, aDefault);
    // Keeps only the fraction of a day. fabs turns the negative fraction of a negative value
    // positive, so -1.25 gives 0.25.
    return std::fabs(v - std::trunc(v));
}

std::optional<QString> ReadTextFile(const QString &fileName)
{
    QFile f(detail::ScriptFilePath(fileName));
    // The size is checked before any reading, so files over KMaxTextFileBytes are never loaded.
    if (!f.open(QIODevice::ReadOnly) || f.size() > KMaxTextFileBytes)
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    // When Qt recognises the encoding from the start of the data, its decoder is used. Otherwise
    // korvel's ANSI decoding takes over.
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        return decoder(bytes);
    }
    return korvel::DecodeAnsi(bytes);
}

bool SaveTextLines(const QString &fileName, const QStringList &lines, QString *error)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += korvel::EncodeAnsi(line) + '\n';
    QSaveFile f(detail::ScriptFilePath(fileName));
    // QSaveFile writes to a temporary file that commit() moves into place. A short write or a
    // failed commit falls through, and cancelWriting discards the temporary file.
    if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && f.write(bytes) == bytes.size() && f.commit())
        return true;
    if (error)
        *error = f.errorString();
    f.cancelWriting();
    return false;
}

} // namespace ziven
