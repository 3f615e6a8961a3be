#include "naturalcompare.h"

namespace korvel {

namespace {

inline bool IsDigit(QChar ch)
{
    return ch.unicode() >= u'0' && ch.unicode() <= u'9';
}

inline int Sign(qsizetype value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// One number at `pos`: the integer digits [intBegin, intEnd), and the fraction digits
// [fracBegin, fracEnd) when a "." followed by a digit comes next. `end` is where it stops.
struct TNumber
{
    qsizetype IntBegin;
    qsizetype IntEnd;
    qsizetype FracBegin;
    qsizetype FracEnd;
    qsizetype End;
};

TNumber ReadNumber(QStringView s, qsizetype pos)
{
    TNumber n{pos, pos, 0, 0, pos};
    while (n.IntEnd < s.size() && IsDigit(s[n.IntEnd]))
        ++n.IntEnd;
    n.FracBegin = n.FracEnd = n.End = n.IntEnd;
    if (n.IntEnd + 1 < s.size() && s[n.IntEnd] == u'.' && IsDigit(s[n.IntEnd + 1])) {
        n.FracBegin = n.IntEnd + 1;
        n.FracEnd = n.FracBegin;
        while (n.FracEnd < s.size() && IsDigit(s[n.FracEnd]))
            ++n.FracEnd;
        n.End = n.FracEnd;
    }
    return n;
}

// Integer parts by value: leading zeros skipped, the longer run is larger, then digit by digit.
int CompareIntegerDigits(QStringView a, qsizetype ab, qsizetype ae, QStringView b, qsizetype bb, qsizetype be)
{
    while (ab < ae && a[ab] == u'0')
        ++ab;
    while (bb < be && b[bb] == u'0')
        ++bb;
    if (ae - ab != be - bb)
        return Sign((ae - ab) - (be - bb));
    for (; ab < ae; ++ab, ++bb) {
        if (a[ab] != b[bb])
            return a[ab].unicode() < b[bb].unicode() ? -1 : 1;
    }
    return 0;
}

// Fractions by value: digit by digit, a missing digit counts as 0.
int CompareFractionDigits(QStringView a, qsizetype ab, qsizetype ae, QStringView b, qsizetype bb, qsizetype be)
{
    while (ab < ae || bb < be) {
        const char16_t da = ab < ae ? a[ab].unicode() : u'0';
        const char16_t db = bb < be ? b[bb].unicode() : u'0';
        if (da != db)
            return da < db ? -1 : 1;
        ++ab;
        ++bb;
    }
    return 0;
}

} // namespace

int NaturalCompare(QStringView a, QStringView b)
{
    if (!a.isEmpty() && !b.isEmpty()) {
        qsizetype i = 0;
        qsizetype j = 0;
        while (i < a.size() && j < b.size()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i] == u' ')
                ++i;
            while (j < b.size() && b[j] == u' ')
                ++j;
            if (i >= a.size() || j >= b.size())
                break;
            if (IsDigit(a[i]) && IsDigit(b[j])) {
                const TNumber na = ReadNumber(a, i);
                const TNumber nb = ReadNumber(b, j);
                int c = CompareIntegerDigits(a, na.IntBegin, na.IntEnd, b, nb.IntBegin, nb.IntEnd);
                if (c == 0)
                    c = CompareFractionDigits(a, na.FracBegin, na.FracEnd, b, nb.FracBegin, nb.FracEnd);
                if (c != 0)
                    return c;
                const qsizetype usedA = na.End - startA;
                const qsizetype usedB = nb.End - startB;
                if (usedA != usedB)
                    return usedA < usedB ? -1 : 1;
                i = na.End;
                j = nb.End;
                continue;
            }
            if (a[i] != b[j])
                return a[i].unicode() < b[j].unicode() ? -1 : 1;
            ++i;
            ++j;
        }
        // A text that has run out (blanks aside) is smaller than one that still has content;
        // deciding by whole length here would make "a " equal to both "ab" and "ac", which is
        // no ordering a sort can rely on.
        while (i < a.size() && a[i] == u' ')
            ++i;
        while (j < b.size() && b[j] == u' ')
            ++j;
        if (i < a.size() && j >= b.size())
            return 1;
        if (j < b.size() && i >= a.size())
            return -1;
    }
    return Sign(a.size() - b.size());
}

} // namespace korvel
