#include "naturalcompare.h"

#include <algorithm>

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

// Blanks give no bytes. Another character gives its code as two bytes, high first. A number
// (with the blanks skipped before it) gives: 0x00 and '0' plus the count of its significant
// integer digits, capped at 9 and then followed by the count in four bytes; those digits; the
// fraction's digits without trailing zeros and 0x00; the characters it used, in four bytes. Its
// first two bytes thus lie between the codes of the characters below and above the digits, as
// its first digit does, and equal numbers give equal bytes only when they used as many characters.
TNaturalSortKey NaturalSortKey(QStringView s)
{
    TNaturalSortKey key;
    key.Length = s.size();
    key.Bytes.reserve(size_t(s.size()) * 2 + 8);
    const auto put32 = [&key](qsizetype value) {
        const auto v = quint32(value);
        key.Bytes += char(v >> 24);
        key.Bytes += char((v >> 16) & 0xFF);
        key.Bytes += char((v >> 8) & 0xFF);
        key.Bytes += char(v & 0xFF);
    };
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype start = i;
        while (i < s.size() && s[i] == u' ')
            ++i;
        if (i >= s.size())
            break;
        if (!IsDigit(s[i])) {
            const char16_t c = s[i].unicode();
            key.Bytes += char(c >> 8);
            key.Bytes += char(c & 0xFF);
            ++i;
            continue;
        }
        const TNumber n = ReadNumber(s, i);
        qsizetype first = n.IntBegin;
        while (first < n.IntEnd && s[first] == u'0')
            ++first;
        const qsizetype digits = n.IntEnd - first;
        key.Bytes += '\0';
        key.Bytes += char('0' + std::min<qsizetype>(digits, 9));
        if (digits >= 9)
            put32(digits);
        for (qsizetype k = first; k < n.IntEnd; ++k)
            key.Bytes += char(s[k].unicode());
        qsizetype fracEnd = n.FracEnd;
        while (fracEnd > n.FracBegin && s[fracEnd - 1] == u'0')
            --fracEnd;
        for (qsizetype k = n.FracBegin; k < fracEnd; ++k)
            key.Bytes += char(s[k].unicode());
        key.Bytes += '\0';
        put32(n.End - start);
        i = n.End;
    }
    return key;
}

} // namespace korvel
