#pragma once

// The macros' numbers: the command window's evaluator, minimum and maximum, hexadecimal and
// binary texts, checksums and digests, GUIDs and random numbers.

#include <script/api/zvobject.h>

#include <QString>

#include <cstdint>

namespace zvengine {
class THost;
}

namespace ziven {

class TZVMath : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVMath)
};

namespace zvmath {

/// The formula's value by the command window's evaluator (which records it in the formula
/// storage); 0 when the text is no formula or the evaluation failed.
long double EvalEquation(const QString &formula);
/// The text read as hexadecimal ("$" optional); 0 when it is not, or has more than eight
/// significant digits. "FFFFFFFF" is -1: the value is a 32-bit pattern.
std::int32_t HexToInt(const QString &text);
/// Exactly `digits` characters "1"/"0" for the bit positions digits-1 down to 0 of the 32-bit
/// value; positions 32 and above repeat its sign bit. "" for digits <= 0.
QString IntToBin(std::int32_t value, int digits);
/// Each "1" of the last 32 characters adds 2 to the power of its distance from the end; every
/// other character counts as 0; characters before those are ignored.
std::int32_t BinToInt(const QString &text);
/// A new GUID, braced and upper case; throws EZVError when the system makes none.
QString NewGuid();
/// 0 to range-1 from a generator seeded once from the system's random source; 0 for range <= 0.
std::int32_t Random(std::int32_t range);
/// From the smaller value up to, not including, the larger; the value itself when both are equal.
std::int32_t RandomRange(std::int32_t from, std::int32_t to);

} // namespace zvmath

/// Registers TZVMath's constructor and members.
void RegisterMathClass(zvengine::THost &host);

} // namespace ziven
