#pragma once

#include <QStringView>

#include <string>

namespace korvel {

/// The ordering of commands and string lists: -1, 0 or 1.
///
/// Both texts are walked together. Blanks (spaces only) are skipped on each side; where both
/// sides stand on a digit, the two numbers (digits, optionally "." and more digits as a
/// fraction) compare by value, and for equal values the side that used fewer characters
/// (skipped blanks included) is the smaller; other characters compare by code, so capitals come
/// before small letters. A text that ends (or has only blanks left) while the other still has
/// content is the smaller; when nothing decides, the shorter text is the smaller.
///
/// Digit runs are compared as digit strings, never converted, so runs of any length (account or
/// phone numbers in a description) order correctly.
int NaturalCompare(QStringView a, QStringView b);

/// NaturalCompare's order made once per text, for sorting many: two keys compare as the texts do.
struct TNaturalSortKey
{
    std::string Bytes;   ///< compared byte by byte, a key that is a prefix of the other first
    qsizetype Length = 0; ///< the text's length, the last tie-break
    int Compare(const TNaturalSortKey &other) const
    {
        const int c = Bytes.compare(other.Bytes);
        if (c != 0)
            return c < 0 ? -1 : 1;
        return Length < other.Length ? -1 : (Length > other.Length ? 1 : 0);
    }
};
TNaturalSortKey NaturalSortKey(QStringView text);

} // namespace korvel
