// Warnings and hints of a compile: what they flag, where, and that sound code gets none.
#include <script/engine/engine.h>

#include <gtest/gtest.h>

using namespace zvengine;

namespace {

// One row of the table: a label that SCOPED_TRACE prints on failure, a complete program, and the
// exact messages its compile must give, in order. An empty list means the compile must give no
// message at all.
struct TRow {
  const char* Name;
  const char* Source;
  QStringList Messages;
};

TEST(CompileMessages, WarningsAndHints) {
  const TRow rows[] = {
    {"unused global and local",
     "var used, unused: Integer;\n"
     "procedure P;\n"
     "var idle: string;\n"
     "begin end;\n"
     "begin used := 1; P; end.",
     {QStringLiteral("[Hint] (1:11): variable 'unused' is declared but never used"),
      QStringLiteral("[Hint] (3:5): variable 'idle' is declared but never used")}},
    {"scalar local read but never assigned",
     "procedure P;\n"
     "var n: Integer; s: string;\n"
     "begin if n > 0 then s := 'x' + s; end;\n"
     "begin P; end.",
     {QStringLiteral("[Warning] (3:10): variable 'n' might not have been initialised")}},
    {"result never set",
     "function F(x: Integer): Integer;\n"
     "begin if x > 0 then Exit; end;\n"
     "begin F(1); end.",
     {QStringLiteral("[Warning] (1:10): result of function 'F' might be undefined")}},
    {"assigned through var, Inc, for and with",
     "type TR = record A: Integer; end;\n"
     "procedure Fill(var v: Integer); begin v := 1; end;\n"
     "function F: Integer;\n"
     "var a, b, c: Integer; r: TR;\n"
     "begin Fill(a); Inc(b); for c := 1 to 2 do Fill(Result); with r do A := 2;\n"
     "  Result := Result + a + b + c + r.A; end;\n"
     "begin F; end.",
     {}},
  };
  // Each row gets a fresh engine, so messages left by one row cannot show up in the next.
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TEngine engine;
    // Hints and warnings do not make a compile fail, so every row has to compile.
    ASSERT_TRUE(engine.Compile(QString::fromLatin1(row.Source)));
    QStringList got;
    for (const TMessage& m : engine.Messages()) got << m.ToString();
    // Joining each list into one string means a mismatch prints both lists in full, not just a
    // difference in size.
    EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(), row.Messages.join(QLatin1Char('\n')).toStdString());
  }
}

// A compile that fails reports its errors only: code skipped after an error would make the
// warnings unreliable.
TEST(CompileMessages, ErrorsComeAloneAndInSourceOrder) {
  TEngine engine;
  // In a clean compile the unused global would earn a hint. Here no hint appears in the expected
  // output. The compile also goes on after the first unknown identifier, so it reports 'y' and the
  // argument error too.
  ASSERT_FALSE(engine.Compile(QStringLiteral(
      "var unused: Integer;\n"
      "procedure P; begin x := 1; end;\n"
      "begin\n"
      "  y := 2;\n"
      "  P(1);\n"
      "end.")));
  QStringList got;
  for (const TMessage& m : engine.Messages()) got << m.ToString();
  EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(),
            "[Error] (2:20): unknown identifier 'x'\n"
            "[Error] (4:3): unknown identifier 'y'\n"
            "[Error] (5:5): ')' expected but '1' found (end of the arguments)");
}

// Garbage gives a bounded list of errors, not one per token.
TEST(CompileMessages, ErrorCountIsCapped) {
  TEngine engine;
  QString source = QStringLiteral("begin\n");
  // Each generated line "  xN := ;" has both an unknown identifier and a missing expression. So
  // 500 such lines give far more errors than KMaxErrors.
  for (int i = 0; i < 500; ++i) source += QStringLiteral("  x%1 := ;\n").arg(i);
  source += QStringLiteral("end.");
  ASSERT_FALSE(engine.Compile(source));
  // The list holds KMaxErrors errors and then one closing message that names the limit, which
  // makes its size KMaxErrors + 1.
  ASSERT_EQ(engine.Messages().size(), size_t(KMaxErrors + 1));
  EXPECT_EQ(engine.Messages().back().Text, QStringLiteral("too many errors (limit %1)").arg(KMaxErrors));
}

} // namespace
