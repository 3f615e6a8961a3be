// Built-in routines with ordinary signatures; Length, Inc, Sin and the other generic ones are
// compiled inline (see calls.cpp).
#include "hostapi.h"

#include "program.h"
#include "vm.h"

#include <cmath>

namespace zvengine {

namespace {

// The program runs with German number formats: ',' is the decimal separator.
QString FloatText(double d) {
  // Infinities and NaN get fixed words instead of digits.
  if (std::isnan(d)) return QStringLiteral("NAN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  // The 'g' format with 15 significant digits uses scientific notation only for very large or very
  // small values.
  QString s = QString::number(d, 'g', 15);
  if (s.contains(QLatin1Char('e'))) {
    // 1E+20 style
    int e = s.indexOf(QLatin1Char('e'));
    QString mant = s.left(e);
    int exp = s.mid(e + 1).toInt();
    // Example: 1.5e-7 formats as "1.5e-07". The mantissa is "1.5" and the exponent -7, giving
    // "1.5E-7", and the separator swap below makes it "1,5E-7".
    s = mant + QStringLiteral("E") + (exp < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(std::abs(exp));
  }
  s.replace(QLatin1Char('.'), QLatin1Char(','));
  return s;
}

// A leading '$' or "0x" in any case selects hex, e.g. "$FF" gives 255; otherwise the text is read
// as decimal.
bool ParseInt(const QString& text, int64_t& out) {
  QString t = text.trimmed();
  bool ok = false;
  if (t.startsWith(QLatin1Char('$'))) out = t.mid(1).toLongLong(&ok, 16);
  else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) out = t.mid(2).toLongLong(&ok, 16);
  else out = t.toLongLong(&ok, 10);
  // Comparing with the trimmed text rejects input with surrounding blanks, so " 5" fails even
  // though the trimmed text would parse.
  return ok && !text.isEmpty() && text == text.trimmed();
}

} // namespace

QString FormatFloatText(double d) { return FloatText(d); }

void RegisterBuiltins(THost& host) {
  using C = TCallContext;
  host.AddFunction(QStringLiteral("function IntToStr(I: Int64): string;"), [](C& c) { c.Return(QString::number(c.Int(0))); });
  host.AddFunction(QStringLiteral("function Int64ToStr(I: Int64): string;"), [](C& c) { c.Return(QString::number(c.Int(0))); });
  host.AddFunction(QStringLiteral("function StrToInt(S: string): Integer;"), [](C& c) {
    int64_t v;
    // A value outside the 32-bit range is treated like bad input. Example: "3000000000" parses but
    // gives -1.
    c.Return(int64_t(ParseInt(c.Str(0), v) && v >= INT32_MIN && v <= INT32_MAX ? v : -1));
  });
  host.AddFunction(QStringLiteral("function StrToIntDef(S: string; Def: Integer): Integer;"), [](C& c) {
    int64_t v;
    c.Return(int64_t(ParseInt(c.Str(0), v) && v >= INT32_MIN && v <= INT32_MAX ? v : c.Int(1)));
  });
  host.AddFunction(QStringLiteral("function StrToInt64(S: string): Int64;"), [](C& c) {
    int64_t v;
    // Bad input gives -1, the same value a valid "-1" gives.
    c.Return(ParseInt(c.Str(0), v) ? v : int64_t(-1));
  });
  host.AddFunction(QStringLiteral("function StrToInt64Def(S: string; Def: Int64): Int64;"), [](C& c) {
    int64_t v;
    c.Return(ParseInt(c.Str(0), v) ? v : c.Int(1));
  });
  // Index is 1-based, and an Index below 1 counts as 1.
  host.AddFunction(QStringLiteral("function Copy(S: string; Index, Count: Integer): string;"), [](C& c) {
    const std::u16string& s = StrOf(c.Raw(0)->O);
    int64_t index = c.Int(1), count = c.Int(2);
    if (index < 1) index = 1;
    if (count <= 0 || index > int64_t(s.size())) {
      c.Return(QString());
      return;
    }
    // Count is cut at the end of the string. Example: Copy("Hello", 2, 10) takes 5-2+1 = 4
    // characters and gives "ello".
    count = std::min<int64_t>(count, int64_t(s.size()) - index + 1);
    c.Return(QString(reinterpret_cast<const QChar*>(s.data() + index - 1), qsizetype(count)));
  });
  host.AddFunction(QStringLiteral("function Pos(SubStr, S: string): Integer;"), [](C& c) {
    const std::u16string& sub = StrOf(c.Raw(0)->O);
    const std::u16string& s = StrOf(c.Raw(1)->O);
    // An empty SubStr gives 0, and a match gives its 1-based position.
    if (sub.empty()) {
      c.Return(int64_t(0));
      return;
    }
    size_t p = s.find(sub);
    c.Return(int64_t(p == std::u16string::npos ? 0 : p + 1));
  });
  host.AddFunction(QStringLiteral("procedure Delete(var S: string; Index, Count: Integer);"), [](C& c) {
    QString s = c.Str(0);
    int64_t index = c.Int(1), count = c.Int(2);
    // An Index outside 1..Length or a Count of 0 or less leaves S unchanged.
    if (index < 1 || index > s.size() || count <= 0) return;
    // Example: Delete("Hello", 4, 99) removes from offset 3 up to the end and leaves "Hel".
    s.remove(int(index - 1), int(std::min<int64_t>(count, s.size())));
    c.SetStr(0, s);
  });
  host.AddFunction(QStringLiteral("procedure Insert(Source: string; var S: string; Index: Integer);"), [](C& c) {
    QString s = c.Str(1);
    int64_t index = c.Int(2);
    // An out-of-range Index is clamped, so 0 inserts at the front and any Index past Length+1
    // appends.
    if (index < 1) index = 1;
    if (index > s.size() + 1) index = s.size() + 1;
    s.insert(int(index - 1), c.Str(0));
    c.SetStr(1, s);
  });
  host.AddFunction(QStringLiteral("function UpperCase(S: string): string;"), [](C& c) {
    QString s = c.Str(0);
    for (QChar& ch : s)
      if (ch >= u'a' && ch <= u'z') ch = QChar(ch.unicode() - 32);
    c.Return(s);
  });
  host.AddFunction(QStringLiteral("function LowerCase(S: string): string;"), [](C& c) {
    QString s = c.Str(0);
    for (QChar& ch : s)
      if (ch >= u'A' && ch <= u'Z') ch = QChar(ch.unicode() + 32);
    c.Return(s);
  });
  host.AddFunction(QStringLiteral("function AnsiUpperCase(S: string): string;"), [](C& c) { c.Return(c.Str(0).toUpper()); });
  host.AddFunction(QStringLiteral("function AnsiLowerCase(S: string): string;"), [](C& c) { c.Return(c.Str(0).toLower()); });
  host.AddFunction(QStringLiteral("function Trim(S: string): string;"), [](C& c) {
    QString s = c.Str(0);
    // Every character with a code of 32 or less is trimmed, which covers control characters as
    // well as spaces.
    int a = 0, b = int(s.size());
    while (a < b && s[a].unicode() <= 32) ++a;
    while (b > a && s[b - 1].unicode() <= 32) --b;
    c.Return(s.mid(a, b - a));
  });
  host.AddFunction(QStringLiteral("function TrimLeft(S: string): string;"), [](C& c) {
    QString s = c.Str(0);
    int a = 0;
    while (a < s.size() && s[a].unicode() <= 32) ++a;
    c.Return(s.mid(a));
  });
  host.AddFunction(QStringLiteral("function TrimRight(S: string): string;"), [](C& c) {
    QString s = c.Str(0);
    int b = int(s.size());
    while (b > 0 && s[b - 1].unicode() <= 32) --b;
    c.Return(s.left(b));
  });
  host.AddFunction(QStringLiteral("function PadL(S: string; I: Longint): string;"), [](C& c) {
    QString s = c.Str(0);
    // The target width is capped at KMaxStringLength. A width no greater than the length, zero and
    // negatives included, returns S unchanged.
    int64_t n = std::min<int64_t>(c.Int(1), KMaxStringLength);
    c.Return(s.size() >= n ? s : QString(int(n - s.size()), QLatin1Char(' ')) + s);
  });
  host.AddFunction(QStringLiteral("function PadR(S: string; I: Longint): string;"), [](C& c) {
    QString s = c.Str(0);
    int64_t n = std::min<int64_t>(c.Int(1), KMaxStringLength);
    c.Return(s.size() >= n ? s : s + QString(int(n - s.size()), QLatin1Char(' ')));
  });
  host.AddFunction(QStringLiteral("function PadZ(S: string; I: Longint): string;"), [](C& c) {
    QString s = c.Str(0);
    int64_t n = std::min<int64_t>(c.Int(1), KMaxStringLength);
    c.Return(s.size() >= n ? s : QString(int(n - s.size()), QLatin1Char('0')) + s);
  });
  auto replicate = [](C& c) {
    // A negative count gives an empty string. The Char argument arrives as an integer code and
    // becomes one UTF-16 unit.
    int64_t n = std::clamp<int64_t>(c.Int(1), 0, KMaxStringLength);
    c.Return(QString(int(n), QChar(char16_t(c.Int(0)))));
  };
  host.AddFunction(QStringLiteral("function Replicate(C: Char; I: Longint): string;"), replicate);
  host.AddFunction(QStringLiteral("function StringOfChar(C: Char; I: Longint): string;"), replicate);
  host.AddFunction(QStringLiteral("function StrToFloat(S: string): Double;"), [](C& c) {
    QString s = c.Str(0).trimmed();
    // A ',' is turned into '.' before parsing, so German-style "1,5" is read as 1.5.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    double d = s.toDouble(&ok);
    // The message quotes the text the macro passed, before trimming.
    if (!ok) c.Raise(QStringLiteral("'%1' is not a valid floating point value").arg(c.Str(0)));
    c.Return(d);
  });
  host.AddFunction(QStringLiteral("function FloatToStr(E: Extended): string;"), [](C& c) { c.Return(FloatText(c.Float(0))); });
  host.AddFunction(QStringLiteral("procedure RaiseException(Ex: TIFException; Param: string);"), [](C& c) {
    // The kind and parameter go into EScriptError, which ExceptionType and ExceptionParam read
    // back.
    throw EScriptError{int(c.Int(0)), c.Str(1)};
  });
  host.AddFunction(QStringLiteral("procedure RaiseLastException;"), [](C& c) { c.VM().ReRaise(); });
  host.AddFunction(QStringLiteral("function ExceptionType: TIFException;"), [](C& c) { c.Return(int64_t(c.VM().ExcKind())); });
  host.AddFunction(QStringLiteral("function ExceptionParam: string;"), [](C& c) { c.Return(c.VM().ExcParam()); });
  host.AddFunction(QStringLiteral("function ExceptionProc: Cardinal;"), [](C& c) { c.Return(int64_t(c.VM().ExcProc())); });
  host.AddFunction(QStringLiteral("function ExceptionPos: Cardinal;"), [](C& c) { c.Return(int64_t(c.VM().ExcPos())); });
  host.AddFunction(QStringLiteral("function ExceptionToString(Ex: TIFException; Param: string): string;"), [](C& c) {
    c.Return(ExceptionText(int(c.Int(0)), c.Str(1)));
  });
  host.AddFunction(QStringLiteral("function Unassigned: Variant;"), [](C& c) { c.Return(QVariant()); });
  host.AddFunction(QStringLiteral("function Null: Variant;"), [](C& c) { c.Return(QVariant::fromValue(nullptr)); });
  host.AddFunction(QStringLiteral("function VarIsEmpty(V: Variant): Boolean;"), [](C& c) {
    auto* v = static_cast<TVar*>(c.Raw(0)->O);
    // A missing variant object counts as empty, just like one of type varEmpty.
    c.Return(!v || v->VT == varEmpty);
  });
  host.AddFunction(QStringLiteral("function VarIsNull(V: Variant): Boolean;"), [](C& c) {
    auto* v = static_cast<TVar*>(c.Raw(0)->O);
    // A missing variant object is never null, only empty.
    c.Return(v && v->VT == varNull);
  });
  host.AddFunction(QStringLiteral("function VarType(V: Variant): Word;"), [](C& c) {
    auto* v = static_cast<TVar*>(c.Raw(0)->O);
    c.Return(int64_t(v ? v->VT : uint16_t(varEmpty)));
  });
}

} // namespace zvengine
