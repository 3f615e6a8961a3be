/*
 * Keeps one process-wide set of number and date formatting settings and converts between TDateTime
 * (days since 1899-12-30, with the time of day as the fraction) and Qt's QDate and QTime.
 * FormatDateTime decodes a value and hands it to AppendFormatted, which walks a pattern in this
 * notation and recurses into the named formats the settings hold. TryStrToDateTime runs ScanDate
 * and then ScanTime over the text and encodes the result, and TryStrToFloat reads numbers with the
 * settings' decimal separator. Settings come from QLocale::system() translated into this notation,
 * or from German and English presets laid over that locale. The shared settings are reached only
 * through FormatSettings and SetFormatSettings, which lock gMutex and pass copies in and out.
 */
#include "formatsettings.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace korvel {

namespace {

// Guards Current(). Only FormatSettings and SetFormatSettings call it, and both hold this lock.
std::mutex gMutex;

// The function-local static is built on the first call, so QLocale::system() is first queried
// there (German() starts from FromSystemLocale).
TKVFormatSettings &Current()
{
    // German from the first use on: the program sets it at start anyway, and tools and tests
    // that never call SetLanguageFormat read and write numbers the same way.
    static TKVFormatSettings settings = TKVFormatSettings::German();
    return settings;
}

// Qt writes months as M and minutes as m; our notation is m for months and n for minutes.
QString DelphiFormatFromQt(QStringView qtFormat)
{
    // Qt quotes literal text with single quotes; each quoted run becomes a double-quoted run, and
    // an unterminated quote takes the rest of the string. Example: "HH:mm 'Uhr'" becomes hh:nn
    // "Uhr".
    QString out;
    for (qsizetype i = 0; i < qtFormat.size(); ++i) {
        const QChar ch = qtFormat[i];
        if (ch == u'\'') {
            const qsizetype end = qtFormat.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? qtFormat.size() : end + 1;
            out += u'"';
            out += qtFormat.mid(i + 1, (end < 0 ? qtFormat.size() : end) - i - 1);
            out += u'"';
            // One less than stop because the loop's ++i steps past the closing quote.
            i = stop - 1;
        } else if (ch == u'M') {
            out += u'm';
        } else if (ch == u'm') {
            out += u'n';
        } else if (ch == u'H') {
            out += u'h';
        } else if (ch == u'A' || ch == u'a') {
            // Qt's AP, Ap, aP and ap markers, and a lone A or a, all become the single ampm token.
            if (i + 1 < qtFormat.size() && (qtFormat[i + 1] == u'P' || qtFormat[i + 1] == u'p'))
                ++i;
            out += QStringLiteral("ampm");
        } else if (ch == u't') {
            // time zone: not part of our notation
        } else {
            out += ch;
        }
    }
    // Trimming drops the blank left behind by a removed zone marker: "h:mm:ss AP t" gives "h:nn:ss
    // ampm " and then "h:nn:ss ampm".
    return out.trimmed();
}

// Returns the first character that is not a letter, a quote or whitespace, so "dd.mm.yyyy" yields
// '.'. The fallback is used when the format holds only letters and blanks.
QChar FirstSeparator(QStringView format, QChar fallback)
{
    for (const QChar ch : format) {
        if (!ch.isLetter() && ch != u'"' && ch != u'\'' && !ch.isSpace())
            return ch;
    }
    return fallback;
}

} // namespace

// The integral part counts days from 1899-12-30, and the absolute value of the fraction is the
// time of day. Example: -1.25 gives 1899-12-29 06:00. Non-finite values and values beyond 3e6 days
// come back as the base date at midnight.
void DecodeDateTime(TDateTime value, QDate &date, QTime &time)
{
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6) {
        date = QDate(1899, 12, 30);
        time = QTime(0, 0);
        return;
    }
    double days = std::trunc(value);
    // The rounding can reach a whole day. For example, 0.9999999999 days is 86399999.99 ms, which
    // rounds to 86400000 and is carried into the date below.
    auto ms = static_cast<qint64>(std::llround(std::fabs(value - days) * 86400000.0));
    if (ms >= 86400000) {
        // The fraction runs forward within its day on both sides of zero, so a rounded-up
        // midnight is always the next calendar day.
        ms -= 86400000;
        days += 1;
    }
    date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
}

// Inverse of DecodeDateTime. Before the base date the fraction is subtracted, so 1899-12-29 06:00
// gives -1 - 0.25 = -1.25, which decodes back to the same moment. An invalid time counts as
// midnight.
TDateTime EncodeDateTime(const QDate &date, const QTime &time)
{
    const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(date));
    const double frac = time.isValid() ? time.msecsSinceStartOfDay() / 86400000.0 : 0.0;
    return days < 0 ? days - frac : days + frac;
}

namespace {

// Zero-pads to at least `digits` characters and never cuts a wider value, so year 12345 with 4
// stays "12345".
QString Number(int value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

// Looks for am/pm, a/p or ampm anywhere outside quoted text, ignoring case. It scans the whole
// pattern, so a marker that comes after the hour still switches the hour tokens to 1..12.
bool FormatUses12Hours(QStringView format)
{
    QChar quote;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar ch = format[i];
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            continue;
        }
        if (ch == u'"' || ch == u'\'') {
            quote = ch;
            continue;
        }
        const QStringView rest = format.mid(i);
        if (rest.startsWith(u"am/pm", Qt::CaseInsensitive) || rest.startsWith(u"a/p", Qt::CaseInsensitive)
            || rest.startsWith(u"ampm", Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Reads the pattern token by token, where a token is a run of one letter in either case. Quoted
// text is copied as it stands, '/' and ':' become the settings' separators, and any unknown
// character is copied. lastToken holds the previous letter token, so a short m run right after an
// h run means minutes. The ':' and '/' branches do not reset it, so "h:m" still prints minutes.
void AppendFormatted(QString &out, QStringView format, const QDate &date, const QTime &time,
                     bool timeIsZero, const TKVFormatSettings &fs, int depth)
{
    // Levels 0 to 2 are expanded. For example, "c" expands ShortDateFormat at level 1, and a
    // "ddddd" inside it would expand at level 2.
    if (depth > 2)
        return; // the named formats may name each other; stop before that loops
    const bool twelveHours = FormatUses12Hours(format);
    QChar lastToken;
    qsizetype i = 0;
    // Length of the case-insensitive run of `upper` starting at i. At "dddd, ..." it returns 4.
    const auto runOf = [&](QChar upper) {
        qsizetype n = 0;
        while (i + n < format.size() && format[i + n].toUpper() == upper)
            ++n;
        return n;
    };
    while (i < format.size()) {
        const QChar ch = format[i];
        const QChar up = ch.toUpper();
        if (ch == u'"' || ch == u'\'') {
            const qsizetype end = format.indexOf(ch, i + 1);
            const qsizetype stop = end < 0 ? format.size() : end;
            out += format.mid(i + 1, stop - i - 1);
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        if (ch == u'/') {
            out += fs.DateSeparator;
            ++i;
            continue;
        }
        if (ch == u':') {
            out += fs.TimeSeparator;
            ++i;
            continue;
        }
        // Expands to the short date followed by the long time. The time part is left out when the
        // caller found the time to be exactly midnight.
        if (up == u'C') {
            AppendFormatted(out, fs.ShortDateFormat, date, time, timeIsZero, fs, depth + 1);
            if (!timeIsZero) {
                out += u' ';
                AppendFormatted(out, fs.LongTimeFormat, date, time, timeIsZero, fs, depth + 1);
            }
            ++i;
            lastToken = up;
            continue;
        }
        // d and dd give the day number, ddd and dddd give day names, ddddd gives the short date,
        // and six or more give the long date. Qt numbers Sunday as 7, and % 7 maps that to index
        // 0, where the name arrays start with Sunday.
        if (up == u'D') {
            const qsizetype n = runOf(up);
            switch (n) {
            case 1: out += QString::number(date.day()); break;
            case 2: out += Number(date.day(), 2); break;
            case 3: out += fs.ShortDayNames[date.dayOfWeek() % 7]; break;
            case 4: out += fs.LongDayNames[date.dayOfWeek() % 7]; break;
            case 5: AppendFormatted(out, fs.ShortDateFormat, date, time, timeIsZero, fs, depth + 1); break;
            default: AppendFormatted(out, fs.LongDateFormat, date, time, timeIsZero, fs, depth + 1); break;
            }
            i += n;
            lastToken = up;
            continue;
        }
        if (up == u'Y') {
            const qsizetype n = runOf(up);
            // One or two y give the year modulo 100 as two digits (2024 gives "24"); three or more
            // give the full year padded to four.
            out += n <= 2 ? Number(date.year() % 100, 2) : Number(date.year(), 4);
            i += n;
            lastToken = up;
            continue;
        }
        // m or mm right after an hour token prints minutes; otherwise the run is a month. Runs 1
        // and 2 give the number, 3 gives the short name and 4 or more give the long name, and the
        // name arrays are indexed by month minus one.
        if (up == u'M') {
            const qsizetype n = runOf(up);
            if (n <= 2 && lastToken == u'H')
                out += n == 1 ? QString::number(time.minute()) : Number(time.minute(), 2);
            else if (n == 1)
                out += QString::number(date.month());
            else if (n == 2)
                out += Number(date.month(), 2);
            else if (n == 3)
                out += fs.ShortMonthNames[date.month() - 1];
            else
                out += fs.LongMonthNames[date.month() - 1];
            i += n;
            lastToken = up;
            continue;
        }
        if (up == u'H' || up == u'N' || up == u'S' || up == u'Z') {
            const qsizetype n = runOf(up);
            int value = 0;
            if (up == u'H') {
                value = time.hour();
                // In 12-hour mode hour 0 shows as 12 and 13 shows as 1.
                if (twelveHours) {
                    value %= 12;
                    if (value == 0)
                        value = 12;
                }
            } else if (up == u'N') {
                value = time.minute();
            } else if (up == u'S') {
                value = time.second();
            } else {
                value = time.msec();
            }
            // z prints milliseconds unpadded, and longer runs pad to three digits. Runs of two or
            // more of h, n or s pad to two digits.
            if (up == u'Z')
                out += n == 1 ? QString::number(value) : Number(value, 3);
            else
                out += n == 1 ? QString::number(value) : Number(value, 2);
            i += n;
            lastToken = up;
            continue;
        }
        if (up == u'T') {
            const qsizetype n = runOf(up);
            AppendFormatted(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, date, time, timeIsZero, fs,
                            depth + 1);
            i += n;
            lastToken = up;
            continue;
        }
        // am/pm and a/p copy the pattern's own letters, so "AM/PM" prints "PM" in the afternoon
        // and "am/pm" prints "pm". ampm prints the settings' strings instead. An A that starts
        // none of these falls through and is copied as a literal.
        if (up == u'A') {
            const QStringView rest = format.mid(i);
            const bool pm = time.hour() >= 12;
            if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
                const QStringView src = pm ? rest.mid(3, 2) : rest.mid(0, 2);
                out += src.toString();
                i += 5;
                lastToken = up;
                continue;
            }
            if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
                out += pm ? rest[2] : rest[0];
                i += 3;
                lastToken = up;
                continue;
            }
            if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i += 4;
                lastToken = up;
                continue;
            }
        }
        out += ch;
        ++i;
    }
}

// Reads up to `maxDigits` digits at `pos`; the count read goes to `digits`.
std::optional<int> ScanNumber(QStringView text, qsizetype &pos, int maxDigits, int *digits = nullptr)
{
    // On no digits, pos is left unchanged and digits is set to 0. Callers read at most four
    // digits, so value cannot overflow.
    int value = 0;
    int n = 0;
    while (pos < text.size() && n < maxDigits && text[pos] >= u'0' && text[pos] <= u'9') {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++n;
    }
    if (digits)
        *digits = n;
    if (n == 0)
        return std::nullopt;
    return value;
}

void SkipBlanks(QStringView text, qsizetype &pos)
{
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
}

// The blanks are consumed even when ch does not follow. Callers that must leave pos untouched on a
// miss pass a copy.
bool ScanChar(QStringView text, qsizetype &pos, QChar ch)
{
    SkipBlanks(text, pos);
    if (pos < text.size() && text[pos] == ch) {
        ++pos;
        return true;
    }
    return false;
}

// Reads two or three numbers split by DateSeparator. With two numbers it assumes the current year
// and reads day and month, in month-day order unless the order is day-first. pos moves only when a
// valid date was read.
std::optional<QDate> ScanDate(QStringView text, qsizetype &pos, const TKVFormatSettings &fs)
{
    // The order of day, month and year follows the short date format.
    enum { doMDY, doDMY, doYMD } order = doMDY;
    for (const QChar ch : fs.ShortDateFormat) {
        const QChar up = ch.toUpper();
        if (up == u'D') { order = doDMY; break; }
        if (up == u'M') { order = doMDY; break; }
        if (up == u'Y') { order = doYMD; break; }
    }
    qsizetype p = pos;
    SkipBlanks(text, p);
    int len1 = 0;
    int len3 = 0;
    const auto n1 = ScanNumber(text, p, 4, &len1);
    if (!n1 || !ScanChar(text, p, fs.DateSeparator))
        return std::nullopt;
    SkipBlanks(text, p);
    const auto n2 = ScanNumber(text, p, 4);
    if (!n2)
        return std::nullopt;
    std::optional<int> n3;
    {
        // The third part is probed on a copy. A separator that is followed by no number fails the
        // whole date, so "12.05." is rejected.
        qsizetype q = p;
        if (ScanChar(text, q, fs.DateSeparator)) {
            SkipBlanks(text, q);
            n3 = ScanNumber(text, q, 4, &len3);
            if (!n3)
                return std::nullopt;
            p = q;
        }
    }
    const int currentYear = QDate::currentDate().year();
    int y = currentYear;
    int m = 0;
    int d = 0;
    int yearDigits = 4;
    if (n3) {
        switch (order) {
        case doMDY: m = *n1; d = *n2; y = *n3; yearDigits = len3; break;
        case doDMY: d = *n1; m = *n2; y = *n3; yearDigits = len3; break;
        case doYMD: y = *n1; m = *n2; d = *n3; yearDigits = len1; break;
        }
        // Years written with at most two digits are placed in the window from fifty years before
        // the current year to 49 years after it. In 2024 the window starts at 1974: 30 becomes
        // 2030 and 80 becomes 1980. "0030" keeps year 30.
        if (yearDigits <= 2 && y <= 99) {
            const int century = currentYear - 50;
            y += century / 100 * 100;
            if (y < century)
                y += 100;
        }
    } else if (order == doDMY) {
        d = *n1;
        m = *n2;
    } else {
        m = *n1;
        d = *n2;
    }
    const QDate date(y, m, d);
    // QDate rejects day and month combinations that do not exist, such as 31.02.
    if (!date.isValid() || y < 1)
        return std::nullopt;
    pos = p;
    return date;
}

// Reads h:n, then an optional :s and an optional fraction, then an optional AM or PM marker. pos
// moves only when a valid time was read.
std::optional<QTime> ScanTime(QStringView text, qsizetype &pos, const TKVFormatSettings &fs)
{
    qsizetype p = pos;
    SkipBlanks(text, p);
    const auto h = ScanNumber(text, p, 2);
    if (!h || !ScanChar(text, p, fs.TimeSeparator))
        return std::nullopt;
    const auto n = ScanNumber(text, p, 2);
    if (!n)
        return std::nullopt;
    int s = 0;
    int z = 0;
    {
        qsizetype q = p;
        if (ScanChar(text, q, fs.TimeSeparator)) {
            const auto sv = ScanNumber(text, q, 2);
            if (!sv)
                return std::nullopt;
            s = *sv;
            p = q;
            qsizetype r = p;
            // The fraction may follow either the settings' decimal separator or '.'. One to three
            // digits are scaled to milliseconds: "5" gives 500 and "25" gives 250.
            if (ScanChar(text, r, fs.DecimalSeparator) || ScanChar(text, r, u'.')) {
                int digits = 0;
                const auto zv = ScanNumber(text, r, 3, &digits);
                if (!zv)
                    return std::nullopt;
                z = *zv * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
                p = r;
            }
        }
    }
    int hour = *h;
    qsizetype q = p;
    SkipBlanks(text, q);
    const QStringView rest = text.mid(q);
    const auto takeMarker = [&](QStringView marker) {
        // An empty marker is skipped; otherwise an empty locale AM string would match at any
        // position.
        if (!marker.isEmpty() && rest.startsWith(marker, Qt::CaseInsensitive)) {
            p = q + marker.size();
            return true;
        }
        return false;
    };
    // The English markers are tried before the settings' strings, in either case. With a marker,
    // hours outside 1..12 fail, 12 AM becomes 0 and 1 PM becomes 13.
    if (takeMarker(u"AM") || takeMarker(fs.TimeAMString)) {
        if (hour == 0 || hour > 12)
            return std::nullopt;
        if (hour == 12)
            hour = 0;
    } else if (takeMarker(u"PM") || takeMarker(fs.TimePMString)) {
        if (hour == 0 || hour > 12)
            return std::nullopt;
        if (hour < 12)
            hour += 12;
    }
    // QTime rejects values out of range, such as 24:00 or 10:60.
    const QTime time(hour, *n, s, z);
    if (!time.isValid())
        return std::nullopt;
    pos = p;
    return time;
}

} // namespace

// Separators that the locale gives as more than one character fall back to '.' and ','. The date
// separator is taken from the translated short date format and the time separator from the long
// time format. Day arrays start at Sunday.
TKVFormatSettings TKVFormatSettings::FromSystemLocale()
{
    const QLocale locale = QLocale::system();
    TKVFormatSettings fs;
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    fs.DecimalSeparator = decimal.size() == 1 ? decimal[0] : QChar(u'.');
    fs.ThousandSeparator = group.size() == 1 ? group[0] : QChar(u',');
    fs.ShortDateFormat = DelphiFormatFromQt(locale.dateFormat(QLocale::ShortFormat));
    fs.LongDateFormat = DelphiFormatFromQt(locale.dateFormat(QLocale::LongFormat));
    fs.ShortTimeFormat = DelphiFormatFromQt(locale.timeFormat(QLocale::ShortFormat));
    fs.LongTimeFormat = DelphiFormatFromQt(locale.timeFormat(QLocale::LongFormat));
    fs.DateSeparator = FirstSeparator(fs.ShortDateFormat, u'/');
    fs.TimeSeparator = FirstSeparator(fs.LongTimeFormat, u':');
    fs.TimeAMString = locale.amText();
    fs.TimePMString = locale.pmText();
    for (int m = 0; m < 12; ++m) {
        fs.ShortMonthNames[m] = locale.monthName(m + 1, QLocale::ShortFormat);
        fs.LongMonthNames[m] = locale.monthName(m + 1, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt counts Monday = 1 .. Sunday = 7
        fs.ShortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat);
    }
    return fs;
}

// Starts from the system locale only to keep its AM and PM strings; every other field set here is
// fixed. The short time "h:m" prints 09:05 as "9:5".
TKVFormatSettings TKVFormatSettings::German()
{
    TKVFormatSettings fs = FromSystemLocale();
    fs.ThousandSeparator = u'.';
    fs.DecimalSeparator = u',';
    fs.DateSeparator = u'.';
    fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, dd.mm.yyyy");
    fs.TimeSeparator = u':';
    fs.ShortTimeFormat = QStringLiteral("h:m");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QString::fromUtf8("Mär"),
                          QStringLiteral("Apr"), QStringLiteral("Mai"), QStringLiteral("Jun"),
                          QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                          QStringLiteral("Okt"), QStringLiteral("Nov"), QStringLiteral("Dez")};
    fs.LongMonthNames = {QStringLiteral("Januar"), QStringLiteral("Februar"), QString::fromUtf8("März"),
                         QStringLiteral("April"), QStringLiteral("Mai"), QStringLiteral("Juni"),
                         QStringLiteral("Juli"), QStringLiteral("August"), QStringLiteral("September"),
                         QStringLiteral("Oktober"), QStringLiteral("November"), QStringLiteral("Dezember")};
    fs.ShortDayNames = {QStringLiteral("So"), QStringLiteral("Mo"), QStringLiteral("Di"), QStringLiteral("Mi"),
                        QStringLiteral("Do"), QStringLiteral("Fr"), QStringLiteral("Sa")};
    fs.LongDayNames = {QStringLiteral("Sonntag"), QStringLiteral("Montag"), QStringLiteral("Dienstag"),
                       QStringLiteral("Mittwoch"), QStringLiteral("Donnerstag"), QStringLiteral("Freitag"),
                       QStringLiteral("Samstag")};
    return fs;
}

// Same as German() except for the English names, the '/' date separator and a year-first date
// order.
TKVFormatSettings TKVFormatSettings::English()
{
    TKVFormatSettings fs = FromSystemLocale();
    fs.ThousandSeparator = u',';
    fs.DecimalSeparator = u'.';
    fs.DateSeparator = u'/';
    fs.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    fs.LongDateFormat = QStringLiteral("dddd, yyyy/mm/dd");
    fs.TimeSeparator = u':';
    fs.ShortTimeFormat = QStringLiteral("h:m");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.ShortMonthNames = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                          QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                          QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                          QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    fs.LongMonthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                         QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"),
                         QStringLiteral("July"), QStringLiteral("August"), QStringLiteral("September"),
                         QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    fs.ShortDayNames = {QStringLiteral("Sun"), QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                        QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat")};
    fs.LongDayNames = {QStringLiteral("Sunday"), QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                       QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                       QStringLiteral("Saturday")};
    return fs;
}

TKVFormatSettings FormatSettings()
{
    // Returns a copy, so callers format without holding the lock.
    const std::lock_guard lock(gMutex);
    return Current();
}

void SetFormatSettings(const TKVFormatSettings &settings)
{
    const std::lock_guard lock(gMutex);
    Current() = settings;
}

// Any other value leaves the current settings as they are.
void SetLanguageFormat(TKVLanguageFormat format)
{
    if (format == lfGerman)
        SetFormatSettings(TKVFormatSettings::German());
    else if (format == lfEnglish)
        SetFormatSettings(TKVFormatSettings::English());
}

QString FormatDateTime(QStringView format, TDateTime value, const TKVFormatSettings &settings)
{
    QDate date;
    QTime time;
    DecodeDateTime(value, date, time);
    QString out;
    // An empty format means "c". Example with German settings: 1.5 decodes to 1899-12-31 12:00 and
    // prints "31.12.1899 12:00:00", while 2.0 is exactly midnight and prints only "01.01.1900".
    AppendFormatted(out, format.isEmpty() ? QStringView(u"c") : format, date, time,
                    time.msecsSinceStartOfDay() == 0, settings, 0);
    return out;
}

QString FormatDateTime(QStringView format, TDateTime value)
{
    return FormatDateTime(format, value, FormatSettings());
}

QString FloatToStr(long double value, const TKVFormatSettings &settings)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    char buffer[64];
    // %.15Lg gives at most 15 significant digits. Its exponent is rewritten below: "1e+20" becomes
    // "1E20", and "1.5e-07" becomes "1,5E-7" with a ',' decimal separator.
    std::snprintf(buffer, sizeof buffer, "%.15Lg", value);
    QString text = QString::fromLatin1(buffer);
    QString mantissa = text;
    QString exponent;
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0) {
        mantissa = text.left(e);
        const int exp = text.mid(e + 1).toInt();
        exponent = QStringLiteral("E") + QString::number(exp);
    }
    mantissa.replace(u'.', settings.DecimalSeparator);
    return mantissa + exponent;
}

QString FloatToStr(long double value)
{
    return FloatToStr(value, FormatSettings());
}

std::optional<double> TryStrToFloat(QStringView text, const TKVFormatSettings &settings)
{
    // Builds a C-notation copy of the text: an optional sign, digits, the settings' decimal
    // separator as '.', more digits and an optional exponent. At least one mantissa digit is
    // required, and nothing may follow once the text is trimmed. Group separators are not
    // accepted. Example: "-1,5e3" with ',' becomes "-1.5e3", which is -1500.
    const QStringView s = text.trimmed();
    QByteArray ascii;
    ascii.reserve(s.size());
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ascii += static_cast<char>(s[i++].unicode());
    int mantissaDigits = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        ascii += static_cast<char>(s[i++].unicode());
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == settings.DecimalSeparator) {
        ascii += '.';
        ++i;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            ascii += static_cast<char>(s[i++].unicode());
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            ascii += static_cast<char>(s[i++].unicode());
        int expDigits = 0;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            ascii += static_cast<char>(s[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(QLatin1StringView(ascii), &ok);
    // A conversion that reports failure but yields an infinity is still returned.
    if (!ok && !std::isinf(value))
        return std::nullopt;
    return value;
}

// Accepts a date with an optional time, or a time alone. A date alone gives midnight. A time alone
// gives day zero, so "18:30" yields 0.7708333. When ScanDate fails it leaves pos at 0, and the
// text is then read as a time.
std::optional<TDateTime> TryStrToDateTime(QStringView text, const TKVFormatSettings &settings)
{
    qsizetype pos = 0;
    const auto date = ScanDate(text, pos, settings);
    std::optional<QTime> time;
    if (date) {
        qsizetype p = pos;
        SkipBlanks(text, p);
        // Text after the date must be a valid time; anything else makes the whole parse fail.
        if (p < text.size()) {
            time = ScanTime(text, p, settings);
            if (!time)
                return std::nullopt;
            pos = p;
        }
    } else {
        pos = 0;
        time = ScanTime(text, pos, settings);
        if (!time)
            return std::nullopt;
    }
    SkipBlanks(text, pos);
    if (pos != text.size())
        return std::nullopt;
    return EncodeDateTime(date.value_or(QDate(1899, 12, 30)), time.value_or(QTime(0, 0)));
}

TDateTime DateTimeFromQDateTime(const QDateTime &value)
{
    // The QDateTime's date and time are used as they stand, with no zone conversion.
    return EncodeDateTime(value.date(), value.time());
}

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    QDate date;
    QTime time;
    DecodeDateTime(value, date, time);
    return QDateTime(date, time);
}

} // namespace korvel
