// The code shapes the engine's speed rests on: in-place appends, fused compare-and-jump, the
// loop superinstruction and 32-bit integer forms with constants.
#include <script/engine/engine.h>

#include <gtest/gtest.h>

using namespace zvengine;

namespace {

// Collects the opcode names of every compiled routine into one flat list. A row therefore checks
// only whether an opcode appears somewhere, not which routine holds it. A failed compile is
// reported with its first message.
QStringList Ops(TEngine& engine, const QString& source) {
  EXPECT_TRUE(engine.Compile(source)) << (engine.Messages().empty() ? std::string() : engine.Messages()[0].ToString().toStdString());
  QStringList ops;
  for (const auto& p : engine.Program()->Protos)
    for (const TInstr& in : p->Code) ops << QLatin1String(OpName(in.Op));
  return ops;
}

// Each row pairs a source with an opcode it must produce and one it must not. The "loop
// superinstruction" and "loop bound re-read" rows differ only in whether the body writes the bound
// n, and that separates FORINCK from FORINC.
TEST(Codegen, HotShapesUseDedicatedOpcodes) {
  TEngine engine;
  struct TRow {
    const char* Name;
    const char* Source;
    const char* Wanted;
    const char* Unwanted;
  } rows[] = {
      {"append in place", "var s: string; i: Integer; begin for i := 1 to 9 do s := s + IntToStr(i) + ','; end.", "APPENDP", "CONCAT"},
      {"loop superinstruction", "var i, n: Integer; begin for i := 1 to 100 do n := n + i; end.", "FORINCK", "JMP"},
      {"loop bound re-read", "var i, n: Integer; begin n := 5; for i := 1 to n do n := n - 1; end.", "FORINC", "JMP"},
      {"compare with a constant and jump", "function F(n: Integer): Integer; begin if n < 2 then Result := n; end; begin end.", "JGEK", "LT"},
      {"integer add of a constant", "var i: Integer; begin i := i + 1; end.", "ADDK32", "ADD"},
      {"sqrt and sin inline", "var d: Double; begin d := Sin(d) * Sqrt(d); end.", "MATH", "CALLH"},
  };
  // One engine serves all rows, and each Ops call recompiles it. On failure the whole opcode list
  // is printed, under the row's name.
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    QStringList ops = Ops(engine, QLatin1String(row.Source));
    EXPECT_TRUE(ops.contains(QLatin1String(row.Wanted))) << ops.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(ops.contains(QLatin1String(row.Unwanted))) << ops.join(QLatin1Char(' ')).toStdString();
  }
}

} // namespace
