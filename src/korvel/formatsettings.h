#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace korvel {

/// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

enum TKVLanguageFormat : int { lfDefault, lfGerman, lfEnglish };

/// The process-wide number and date format: what "the user's locale format" means for number
/// and date texts the program reads and writes. Month and day names count from index 0
/// (January, Sunday).
struct TKVFormatSettings
{
    QChar ThousandSeparator;
    QChar DecimalSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames;
    std::array<QString, 7> LongDayNames;

    /// The values of the system locale (LANG, LC_NUMERIC, LC_TIME), converted to the
    /// d/m/y/h/n/s notation of FormatDateTime.
    static TKVFormatSettings FromSystemLocale();
    static TKVFormatSettings German();
    static TKVFormatSettings English();
};

/// A copy of the current process-wide format. Safe from any thread.
TKVFormatSettings FormatSettings();

/// Replaces the process-wide format. Safe from any thread.
void SetFormatSettings(const TKVFormatSettings &settings);

/// lfGerman and lfEnglish replace separators, date and time formats and month and day names by
/// their fixed tables; lfDefault changes nothing. The program sets lfGerman at start; the format
/// is German from the first use on, so code that runs before that call reads the same.
void SetLanguageFormat(TKVLanguageFormat format);

/// FormatDateTime's specifiers, letter case ignored: c, d, dd, ddd, dddd, ddddd (short date),
/// dddddd (long date), m, mm, mmm, mmmm (minutes right after an hour), yy, yyyy, h, hh, n, nn,
/// s, ss, z, zzz, t (short time), tt (long time), am/pm, a/p, ampm, "/" (date separator),
/// ":" (time separator), text in single or double quotes copied as is.
QString FormatDateTime(QStringView format, TDateTime value, const TKVFormatSettings &settings);
QString FormatDateTime(QStringView format, TDateTime value);

/// Shortest general form with up to 15 significant digits, the decimal separator of
/// `settings`, scientific form ("1E20", "1,5E-5") outside 1E-5..1E15; "NAN", "INF", "-INF".
QString FloatToStr(long double value, const TKVFormatSettings &settings);
QString FloatToStr(long double value);

/// A decimal number with the decimal separator of `settings`: optional blanks around, optional
/// sign, digits with one optional separator, optional exponent. No thousands separators.
std::optional<double> TryStrToFloat(QStringView text, const TKVFormatSettings &settings);

/// A date in the order of the short date format (day and month alone take the current year;
/// two-digit years fall in the 50 years around now), optionally followed by a time
/// "h:n[:s[.z]]" with optional AM/PM; or a time alone.
std::optional<TDateTime> TryStrToDateTime(QStringView text, const TKVFormatSettings &settings);

/// The date and time of day of `value`, to the millisecond. A negative value counts its days
/// back from 30 December 1899 but its fraction forward in that day (-1.25 is 29 December, 6:00).
/// NaN and values more than 3,000,000 days away read as 30 December 1899, 0:00.
void DecodeDateTime(TDateTime value, QDate &date, QTime &time);
/// The reverse of DecodeDateTime; an invalid time counts as midnight.
TDateTime EncodeDateTime(const QDate &date, const QTime &time);

TDateTime DateTimeFromQDateTime(const QDateTime &value);
QDateTime QDateTimeFromDateTime(TDateTime value);

} // namespace korvel
