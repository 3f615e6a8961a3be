/*
 * Implements the number functions of macros and binds them as methods of TZVMath. The zvmath
 * functions work on plain values. RegisterMathClass wraps each one in a lambda that reads the
 * arguments from the call context, narrows integer arguments to 32 bits and returns the result.
 * Integers go back as std::int64_t and floats as double. The only state shared between calls is
 * the global random generator.
 */
#include "zvmath.h"

#include "globalfunctions_p.h"
#include "zvtext.h"

#include <commands/expression.h>
#include <commands/valueconversion.h>
#include <korvel/checksum.h>
#include <korvel/textencoding.h>

#include <script/engine/hostapi.h>
#include <script/engine/vm.h>

#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <new>

namespace ziven {

namespace zvmath {

// The evaluator reports failure two ways: by its return value and by `failed`. Either one gives 0,
// the same result as a formula whose value is 0.
long double EvalEquation(const QString &formula)
{
    long double sum = 0;
    bool failed = false;
    if (!EvaluateExpression(formula, sum, failed) || failed)
        return 0;
    return sum;
}

std::int32_t HexToInt(const QString &text)
{
    const std::optional<std::uint64_t> value = HexToUInt64(text);
    // Values up to 0xFFFFFFFF are kept as a bit pattern, so 0x80000000 becomes -2147483648.
    // 0x100000000 is over the limit and gives 0, as does any text HexToUInt64 rejects.
    if (!value || *value > 0xFFFFFFFFu)
        return 0;
    return std::int32_t(std::uint32_t(*value));
}

QString IntToBin(std::int32_t value, int digits)
{
    if (digits <= 0)
        return QString();
    // The engine's longest string: beyond it the macro gets the engine's out-of-memory error.
    if (digits > zvengine::KMaxStringLength)
        throw std::bad_alloc();
    // The string starts as all zeros and only set bits are written, counting from the right, so
    // position 0 is the last character. Example: value 5 with 4 digits sets positions 0 and 2,
    // giving "0101".
    QString bits(digits, u'0');
    const bool sign = value < 0;
    for (int position = 0; position < digits; ++position) {
        // Shifting a 32-bit value by 32 or more is undefined, so higher positions take the sign
        // instead. Value -2 with 34 digits gives 31 "1", then "0" at position 0, with both extra
        // positions "1".
        const bool set = position < 32 ? (std::uint32_t(value) >> position) & 1u : sign;
        if (set)
            bits[digits - 1 - position] = u'1';
    }
    return bits;
}

std::int32_t BinToInt(const QString &text)
{
    // Only the last 32 characters are scanned, so "1" followed by 31 "0" sets bit 31 and gives
    // INT32_MIN. "1x1" gives 5, because "x" counts as 0.
    std::uint32_t value = 0;
    const qsizetype n = text.size();
    for (qsizetype distance = 0; distance < std::min<qsizetype>(n, 32); ++distance)
        if (text[n - 1 - distance] == u'1')
            value |= std::uint32_t(1) << distance;
    return std::int32_t(value);
}

QString NewGuid()
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        throw EZVError(QStringLiteral("[TKVMaths]: Error while creating GUID!"));
    // WithBraces gives the braced form, and toUpper turns its hexadecimal letters to upper case.
    return id.toString(QUuid::WithBraces).toUpper();
}

std::int32_t Random(std::int32_t range)
{
    // QRandomGenerator::bounded needs a positive bound, so a range of 0 or less returns before the
    // generator is called.
    if (range <= 0)
        return 0;
    return std::int32_t(QRandomGenerator::global()->bounded(range));
}

std::int32_t RandomRange(std::int32_t from, std::int32_t to)
{
    // Widened to 64 bits so that high - low cannot overflow: from INT32_MIN to INT32_MAX the span
    // is 4294967295. RandomRange(3, 7) and RandomRange(7, 3) both give 3 to 6.
    const std::int64_t low = std::min(from, to);
    const std::int64_t high = std::max(from, to);
    if (low == high)
        return std::int32_t(low);
    return std::int32_t(low + QRandomGenerator::global()->bounded(qint64(high - low)));
}

} // namespace zvmath

void RegisterMathClass(zvengine::THost &host)
{
    using M = TZVMath;
    using zvengine::TCallContext;
    zvengine::TClassDef *cls = ScriptClassOf<M>(host);
    AddScriptConstructor<M>(host, cls);
    // Every method registered through `add` ignores its TZVMath instance. Each keeps its own copy
    // of `fn`, so the lambdas outlive this function.
    const auto add = [&](const char *decl, auto fn) {
        AddScriptMethod<M>(host, cls, QLatin1String(decl), [fn](M &, TCallContext &c) { fn(c); });
    };
    // Integer arguments are narrowed to 32 bits to match the Integer and LongInt parameters of the
    // declarations.
    const auto i32 = [](TCallContext &c, int index) { return std::int32_t(c.Int(index)); };

    add("function EvalEquation(const Formula: string): Extended",
        [](TCallContext &c) { c.Return(double(zvmath::EvalEquation(c.Str(0)))); });
    add("function MinInt(Val1, Val2: Integer): Integer",
        [i32](TCallContext &c) { c.Return(std::int64_t(std::min(i32(c, 0), i32(c, 1)))); });
    add("function MinFloat(Val1, Val2: Extended): Extended",
        [](TCallContext &c) { c.Return(std::min(c.Float(0), c.Float(1))); });
    add("function MaxInt(Val1, Val2: Integer): Integer",
        [i32](TCallContext &c) { c.Return(std::int64_t(std::max(i32(c, 0), i32(c, 1)))); });
    add("function MaxFloat(Val1, Val2: Extended): Extended",
        [](TCallContext &c) { c.Return(std::max(c.Float(0), c.Float(1))); });
    // By value, as declared: the caller's variables stay as they are.
    add("procedure SwapInt(Val1, Val2: Integer)", [](TCallContext &) {});
    add("procedure SwapFloat(Val1, Val2: Extended)", [](TCallContext &) {});
    add("function Checksum(AString: string): string", [](TCallContext &c) { c.Return(korvel::Checksum(c.Str(0))); });
    add("function GUID: string", [](TCallContext &c) { c.Return(zvmath::NewGuid()); });
    // The checksum of a fresh GUID, so its form is whatever korvel::Checksum returns for a braced
    // upper-case GUID text.
    add("function ShortGUID: string", [](TCallContext &c) { c.Return(korvel::Checksum(zvmath::NewGuid())); });
    // Only the low 16 bits are kept, so 65537 gives the same text as 1.
    add("function WordToHex(Value: Word): string",
        [](TCallContext &c) { c.Return(detail::Hex(std::uint32_t(c.Int(0)) & 0xFFFF, 4)); });
    add("function LongToHex(Value: LongInt): string",
        [](TCallContext &c) { c.Return(detail::Hex(std::uint32_t(c.Int(0)), 8)); });
    add("function IntToHex(Value: LongInt): string",
        [](TCallContext &c) { c.Return(detail::Hex(std::uint32_t(c.Int(0)), 1)); });
    add("function HexToInt(Value: string): Integer",
        [](TCallContext &c) { c.Return(std::int64_t(zvmath::HexToInt(c.Str(0)))); });
    add("function IntToBin(Value: LongInt; Digits: Integer): string",
        [i32](TCallContext &c) { c.Return(zvmath::IntToBin(i32(c, 0), int(std::clamp<std::int64_t>(c.Int(1), -1, INT32_MAX)))); });
    // IntToBin64 asks for 64 digits, so positions 32 to 63 repeat the sign. -1 gives 64 "1", and 1
    // gives 63 "0" followed by "1".
    const struct {
        const char *Decl;
        int Digits;
    } fixed[] = {{"function IntToBin8(Value: LongInt): string", 8},
                 {"function IntToBin16(Value: LongInt): string", 16},
                 {"function IntToBin32(Value: LongInt): string", 32},
                 {"function IntToBin64(Value: LongInt): string", 64}};
    for (const auto &f : fixed)
        add(f.Decl, [i32, digits = f.Digits](TCallContext &c) { c.Return(zvmath::IntToBin(i32(c, 0), digits)); });
    add("function BinToInt(Value: string): Integer",
        [](TCallContext &c) { c.Return(std::int64_t(zvmath::BinToInt(c.Str(0)))); });
    // Both digests are taken over the bytes from korvel::EncodeAnsi rather than over the UTF-16
    // text.
    add("function MD5(Value: string): string", [](TCallContext &c) { c.Return(Md5Hex(korvel::EncodeAnsi(c.Str(0)))); });
    add("function SHA2(Value: string): string",
        [](TCallContext &c) { c.Return(Sha256Hex(korvel::EncodeAnsi(c.Str(0)))); });
    add("function Random(ARange: Integer): Integer",
        [i32](TCallContext &c) { c.Return(std::int64_t(zvmath::Random(i32(c, 0)))); });
    add("function RandomRange(AFrom, ATo: Integer): Integer",
        [i32](TCallContext &c) { c.Return(std::int64_t(zvmath::RandomRange(i32(c, 0), i32(c, 1)))); });
}

} // namespace ziven
