// The date table of the global script functions. A TDateTime is a double counting days since
// 30 December 1899; below zero the days count back but the fraction still runs forward in its
// day, so every routine here works on the decoded date and time, never on the raw number.
#include "globalfunctions_p.h"

#include <korvel/formatsettings.h>
#include <korvel/kvstrings.h>

#include <script/engine/hostapi.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdint>
#include <cstdlib>

namespace ziven::detail {

namespace {

using zvengine::TCallContext;

// 24 * 60 * 60 * 1000, the length of one TDateTime unit in milliseconds.
constexpr std::int64_t KMSecsPerDay = 86400000;
// The date that TDateTime 0 decodes to; Milliseconds counts days from it and TimeOf joins times to
// it.
const QDate KBaseDate(1899, 12, 30);

// A TDateTime decoded into its calendar date and its time of day, the form every routine below
// works on.
struct TStamp
{
    QDate Date;
    QTime Time;
};

TStamp Split(double value)
{
    TStamp s;
    korvel::DecodeDateTime(value, s.Date, s.Time);
    return s;
}

double Join(const QDate &date, const QTime &time)
{
    return korvel::EncodeDateTime(date, time);
}

// Milliseconds on one straight line, for distances and comparisons across zero.
std::int64_t Milliseconds(double value)
{
    // With the header's rule, -1.25 decodes to 29 December 1899 06:00, giving -86400000 + 21600000
    // = -64800000, whereas scaling the raw number would give -108000000; only the decoded form
    // orders and measures correctly across zero.
    const TStamp s = Split(value);
    return KBaseDate.daysTo(s.Date) * KMSecsPerDay + s.Time.msecsSinceStartOfDay();
}

int Sign(std::int64_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

bool IsBlankDate(double value)
{
    // Both values count as no date at all: the text functions return an empty string for them and
    // DefaultDate takes its fallback.
    return value == 0 || value == -700000;
}

double Now()
{
    // Local wall-clock time with milliseconds, converted by korvel rather than by arithmetic here.
    return korvel::DateTimeFromQDateTime(QDateTime::currentDateTime());
}

// The fields of a date as one number that orders like the date (for Age).
std::int64_t DateKey(const QDate &d)
{
    // Day is at most 31 and month * 32 + day at most 415, so the fields never overlap and the key
    // orders like the date. Age divides the difference by 512: born 2000-06-15, on 2024-06-14 the
    // difference is 24 * 512 - 1, giving 23; on 2024-06-15 it is exactly 24 * 512, giving 24.
    return std::int64_t(d.year()) * 512 + d.month() * 32 + d.day();
}

double StringToDateDef(const QString &text, double defDate)
{
    // Fields are read at fixed positions of the digits: "150624" gives day 15, month 6 and year
    // 24, which becomes 2024. A day or month without a leading zero shifts the fields, e.g.
    // "1562024" reads month 62 and yields the default. Missing digits read as 0 and make the date
    // invalid.
    const QString digits = korvel::TKVStrings::KeepNumeric(text);
    const int day = digits.mid(0, 2).toInt();
    const int month = digits.mid(2, 2).toInt();
    int year = digits.mid(4, 4).toInt();
    if (year < 100)
        year += 2000;
    const QDate date(year, month, day);
    if (!date.isValid())
        return defDate;
    const double result = Join(date, QTime(0, 0));
    // A parsed 30 December 1899 would encode as 0 and read as a blank date, so the default is
    // returned instead.
    return result == 0 ? defDate : result;
}

double Birthday(double realDate, double compDate)
{
    const QDate real = Split(realDate).Date;
    const int year = Split(compDate).Date.year();
    // The real date's month and day in the comparison date's year, at midnight; the time of both
    // arguments is dropped.
    QDate moved(year, real.month(), real.day());
    if (!moved.isValid()) // 29 February in a common year
        moved = QDate(year, 3, 1);
    return Join(moved, QTime(0, 0));
}

} // namespace

double Today()
{
    // Midnight of the current local date.
    return Join(QDate::currentDate(), QTime(0, 0));
}

QString FormatDateText(double value)
{
    return IsBlankDate(value) ? QString() : korvel::FormatDateTime(u"dd.mm.yyyy", value);
}

QString NaturalDateText(double value, double today)
{
    if (IsBlankDate(value))
        return QString();
    // Only calendar days are compared, so times do not matter: with today 10 June, any time on 8
    // June gives -2. Days -2 to 2 map to German words for the day before yesterday through the day
    // after tomorrow; any other distance falls back to the formatted date.
    switch (Split(today).Date.daysTo(Split(value).Date)) {
    case -2:
        return QStringLiteral("Vorgestern");
    case -1:
        return QStringLiteral("Gestern");
    case 0:
        return QStringLiteral("Heute");
    case 1:
        return QStringLiteral("Morgen");
    case 2:
        return QStringLiteral("Übermorgen");
    default:
        return FormatDateText(value);
    }
}

void RegisterDateFunctions(zvengine::THost &host)
{
    // Wraps AddFunction so each entry can pass its declaration as a Latin-1 literal.
    const auto add = [&host](const char *decl, zvengine::TNativeFn fn) {
        host.AddFunction(QString::fromLatin1(decl), std::move(fn));
    };
    const auto date = [](TCallContext &c, int i) { return Split(c.Float(i)).Date; };
    const auto time = [](TCallContext &c, int i) { return Split(c.Float(i)).Time; };
    // The absolute distance in milliseconds on the straight line, so the order of the two
    // arguments does not change the span.
    const auto span = [](TCallContext &c) {
        return double(std::llabs(Milliseconds(c.Float(0)) - Milliseconds(c.Float(1))));
    };

    add("function Date: TDateTime;", [](TCallContext &c) { c.Return(Today()); });
    add("function Now: TDateTime;", [](TCallContext &c) { c.Return(Now()); });
    add("function EncodeDate(Year, Month, Day: Word): TDateTime;", [](TCallContext &c) {
        const std::int64_t y = c.Int(0), m = c.Int(1), d = c.Int(2);
        // The ranges are checked before the values are narrowed to int. QDate's own validity then
        // rejects days the month lacks, such as 31 February.
        const QDate result = y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= 31
                                 ? QDate(int(y), int(m), int(d))
                                 : QDate();
        if (!result.isValid())
            c.Raise(QStringLiteral("Invalid argument to date encode"));
        c.Return(Join(result, QTime(0, 0)));
    });
    add("function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;", [](TCallContext &c) {
        const std::int64_t h = c.Int(0), n = c.Int(1), s = c.Int(2), z = c.Int(3);
        if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || z < 0 || z > 999)
            c.Raise(QStringLiteral("Invalid argument to time encode"));
        // Only a fraction of a day, with date part 0: 06:00:00.000 gives 21600000 / 86400000 =
        // 0.25.
        c.Return(double(((h * 60 + n) * 60 + s) * 1000 + z) / double(KMSecsPerDay));
    });
    add("function FormatDateTime(fmt: string; D: TDateTime): string;",
        [](TCallContext &c) { c.Return(korvel::FormatDateTime(c.Str(0), c.Float(1))); });
    add("function DaySpan(ANow, AThen: TDateTime): Double;",
        [span](TCallContext &c) { c.Return(span(c) / double(KMSecsPerDay)); });
    add("function HourSpan(const ANow, AThen: TDateTime): Double;",
        [span](TCallContext &c) { c.Return(span(c) / 3600000.0); });
    add("function WeekSpan(const ANow, AThen: TDateTime): Double;",
        [span](TCallContext &c) { c.Return(span(c) / double(7 * KMSecsPerDay)); });
    add("function WeeksBetween(ANow, AThen: TDateTime): Integer;", [](TCallContext &c) {
        // Integer division truncates: 13 days 23 hours apart is 1.99 weeks and returns 1.
        c.Return(std::int64_t(std::llabs(Milliseconds(c.Float(0)) - Milliseconds(c.Float(1))) / (7 * KMSecsPerDay)));
    });
    add("function MinutesBetween(const ANow, AThen: TDateTime): Int64;", [](TCallContext &c) {
        // Partial minutes are dropped, e.g. 90 seconds apart returns 1.
        c.Return(std::int64_t(std::llabs(Milliseconds(c.Float(0)) - Milliseconds(c.Float(1))) / 60000));
    });
    add("function IncDay(AValue: TDateTime; ANumberOfDays: Integer): TDateTime;",
        [date, time](TCallContext &c) { c.Return(Join(date(c, 0).addDays(c.Int(1)), time(c, 0))); });
    add("function IncMonth(Date: TDateTime; NumberOfMonths: Integer): TDateTime;", [date, time](TCallContext &c) {
        // addMonths keeps the day where it exists and takes the month's last day otherwise.
        c.Return(Join(date(c, 0).addMonths(int(c.Int(1))), time(c, 0)));
    });
    add("function StartOfTheDay(AValue: TDateTime): TDateTime;",
        [date](TCallContext &c) { c.Return(Join(date(c, 0), QTime(0, 0))); });
    add("function EndOfTheDay(AValue: TDateTime): TDateTime;",
        [date](TCallContext &c) { c.Return(Join(date(c, 0), QTime(23, 59, 59, 999))); });
    add("function YearOf(const AValue: TDateTime): Word;",
        [date](TCallContext &c) { c.Return(std::int64_t(date(c, 0).year())); });
    add("function DateOf(const AValue: TDateTime): TDateTime;",
        [date](TCallContext &c) { c.Return(Join(date(c, 0), QTime(0, 0))); });
    // Joined to the base date, so the result is the time of day alone, a value from 0 up to below
    // 1.
    add("function TimeOf(const AValue: TDateTime): TDateTime;",
        [time](TCallContext &c) { c.Return(Join(KBaseDate, time(c, 0))); });
    add("function SameDate(const A, B: TDateTime): Boolean;",
        [date](TCallContext &c) { c.Return(date(c, 0) == date(c, 1)); });
    add("function SameTime(const A, B: TDateTime): Boolean;",
        [time](TCallContext &c) { c.Return(time(c, 0) == time(c, 1)); });
    add("function CompareDate(const A, B: TDateTime): Integer;",
        [date](TCallContext &c) { c.Return(std::int64_t(Sign(date(c, 1).daysTo(date(c, 0))))); });
    add("function CompareTime(const A, B: TDateTime): Integer;", [time](TCallContext &c) {
        // Only the times of day are compared; the dates are ignored.
        c.Return(std::int64_t(Sign(time(c, 0).msecsSinceStartOfDay() - time(c, 1).msecsSinceStartOfDay())));
    });
    add("function CompareDateTime(const A, B: TDateTime): Integer;", [](TCallContext &c) {
        c.Return(std::int64_t(Sign(Milliseconds(c.Float(0)) - Milliseconds(c.Float(1)))));
    });
    add("function MinDate(const Val1, Val2: TDateTime): TDateTime;", [](TCallContext &c) {
        // On a tie the first argument wins. The original number is returned, not a re-encoded one.
        const bool first = Milliseconds(c.Float(0)) <= Milliseconds(c.Float(1));
        c.Return(c.Float(first ? 0 : 1));
    });
    add("function MaxDate(const Val1, Val2: TDateTime): TDateTime;", [](TCallContext &c) {
        const bool first = Milliseconds(c.Float(0)) >= Milliseconds(c.Float(1));
        c.Return(c.Float(first ? 0 : 1));
    });
    add("function DefaultDate(ADateTime, Default: TDateTime): TDateTime;",
        [](TCallContext &c) { c.Return(IsBlankDate(c.Float(0)) ? c.Float(1) : c.Float(0)); });
    add("function StringToDate(const AStr: string): TDateTime;",
        [](TCallContext &c) { c.Return(StringToDateDef(c.Str(0), 0)); });
    add("function StringToDateDef(const AStr: string; const DefDate: TDateTime): TDateTime;",
        [](TCallContext &c) { c.Return(StringToDateDef(c.Str(0), c.Float(1))); });
    add("function Birthday(const RealDate, CompDate: TDateTime): TDateTime;",
        [](TCallContext &c) { c.Return(Birthday(c.Float(0), c.Float(1))); });
    add("function Age(const BirthDate: TDateTime): Integer;", [date](TCallContext &c) {
        c.Return(std::int64_t((DateKey(QDate::currentDate()) - DateKey(date(c, 0))) / 512));
    });
    add("function DayOfWeek(const ADateTime: TDateTime): Integer;",
        [date](TCallContext &c) { c.Return(std::int64_t(date(c, 0).dayOfWeek())); });
    add("function RecodeTime(const ADateTime: TDateTime; const AHour, AMinute: Word): TDateTime;",
        [date](TCallContext &c) {
            const std::int64_t h = c.Int(1), n = c.Int(2);
            if (h < 0 || h > 23 || n < 0 || n > 59)
                c.Raise(QStringLiteral("Invalid argument to time encode"));
            // Seconds and milliseconds become zero; the date is kept.
            c.Return(Join(date(c, 0), QTime(int(h), int(n))));
        });
    add("function RecodeDate(const ADateTime: TDateTime): TDateTime;",
        [time](TCallContext &c) { c.Return(Join(QDate(2000, 1, 1), time(c, 0))); });
    add("function ReplaceDate(const ADateTime, NewDate: TDateTime): TDateTime;",
        [date, time](TCallContext &c) { c.Return(Join(date(c, 1), time(c, 0))); });
    add("function ReplaceTime(const ADateTime, NewTime: TDateTime): TDateTime;",
        [date, time](TCallContext &c) { c.Return(Join(date(c, 0), time(c, 1))); });
    add("function RoundTime(const ADateTime: TDateTime; const Minutes: Integer): TDateTime;",
        [date, time](TCallContext &c) {
            const std::int64_t step = c.Int(1);
            // A step of zero or below returns the value unchanged.
            if (step <= 0)
                return c.Return(c.Float(0));
            const QTime t = time(c, 0);
            // Rounds down to a multiple of the step within the hour and zeroes the seconds: 10:47
            // with a step of 15 gives 10:45. A step above the minute gives minute 0, e.g. 10:47
            // with a step of 90 gives 10:00.
            c.Return(Join(date(c, 0), QTime(t.hour(), int(t.minute() - t.minute() % step), 0)));
        });
    add("function FindWeekStart(const ADateTime: TDateTime): TDateTime;", [date](TCallContext &c) {
        const QDate d = date(c, 0);
        // Monday at midnight: a Thursday (4) moves back 3 days.
        c.Return(Join(d.addDays(1 - d.dayOfWeek()), QTime(0, 0)));
    });
    add("function FindWeekEnd(const ADateTime: TDateTime): TDateTime;", [date](TCallContext &c) {
        const QDate d = date(c, 0);
        // Sunday at the last millisecond of the day: a Thursday moves forward 3 days.
        c.Return(Join(d.addDays(7 - d.dayOfWeek()), QTime(23, 59, 59, 999)));
    });
}

} // namespace ziven::detail
