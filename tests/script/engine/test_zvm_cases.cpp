// Runs every macro under cases/ through zvmrun and holds its output and exit code against the
// "// expect: " lines it carries. A line ending in "..." matches as a prefix. "// exit: N" sets
// the expected exit code; otherwise [Error] lines mean 1, [Runtime error] lines 2, else 0.
// "// args: a b" passes parameters.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {

// One macro found under ZVM_CASES_DIR: its path, its expected stdout lines in file order, the
// extra arguments passed to zvmrun, and the exit code it must end with.
struct TCase {
  QString Path;
  QStringList Expected;
  QStringList Args;
  int Exit = 0;
};

std::vector<TCase> LoadCases() {
  std::vector<TCase> cases;
  QDirIterator it(QStringLiteral(ZVM_CASES_DIR), {QStringLiteral("*.zvm")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    TCase c;
    c.Path = it.next();
    QFile f(c.Path);
    // A file that cannot be opened is skipped, so it produces no test, not a failing one.
    if (!f.open(QIODevice::ReadOnly)) continue;
    bool exitGiven = false;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
      int at = line.indexOf(QLatin1String("// expect: "));
      // 11 is the length of "// expect: ". The marker may follow code on the same line, and the
      // expected text is trimmed at both ends.
      if (at >= 0) c.Expected << line.mid(at + 11).trimmed();
      at = line.indexOf(QLatin1String("// exit: "));
      if (at >= 0) {
        // 9 is the length of both "// exit: " and "// args: ". A value that is not a number reads
        // as 0 through toInt, and a later marker line replaces an earlier one.
        c.Exit = line.mid(at + 9).trimmed().toInt();
        exitGiven = true;
      }
      at = line.indexOf(QLatin1String("// args: "));
      if (at >= 0) c.Args = line.mid(at + 9).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // Without an exit marker, the last expected line that starts with an error tag decides the
    // code. For example, expects "[Runtime error]…" followed by "[Error]…" set 2 and then 1, so
    // the case expects 1.
    if (!exitGiven) {
      for (const QString& e : c.Expected) {
        if (e.startsWith(QLatin1String("[Error]"))) c.Exit = 1;
        if (e.startsWith(QLatin1String("[Runtime error]"))) c.Exit = 2;
      }
    }
    cases.push_back(c);
  }
  // Sorting by path keeps the order and names of the generated tests stable from run to run,
  // whatever order QDirIterator returns the files in.
  std::sort(cases.begin(), cases.end(), [](const TCase& a, const TCase& b) { return a.Path < b.Path; });
  return cases;
}

class ZvmCase : public testing::TestWithParam<TCase> {};

TEST_P(ZvmCase, OutputAndExitCode) {
  const TCase& c = GetParam();
  QProcess p;
  p.start(QStringLiteral(ZVMRUN_PATH), QStringList{c.Path} + c.Args);
  // Each macro gets at most 120000 ms. A macro that hangs fails this case with "timeout" and does
  // not block the rest of the suite.
  ASSERT_TRUE(p.waitForFinished(120000)) << "timeout";
  QString out = QString::fromUtf8(p.readAllStandardOutput());
  QStringList lines = out.split(QLatin1Char('\n'));
  // Output that ends in a newline splits into a trailing empty string. That string is dropped so
  // it is not compared as an extra line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "crashed\n" << err.toStdString();
  EXPECT_EQ(p.exitCode(), c.Exit) << out.toStdString() << err.toStdString();
  // Lines are compared in pairs up to the longer of the two lists. A line missing on either side
  // reads "<nothing>", so extra output and missing output both fail. The loop stops at the first
  // mismatch.
  for (int i = 0; i < std::max(lines.size(), c.Expected.size()); ++i) {
    QString want = i < c.Expected.size() ? c.Expected[i] : QStringLiteral("<nothing>");
    QString got = i < lines.size() ? lines[i] : QStringLiteral("<nothing>");
    // For example, a wanted line "x = ..." matches any output line that begins with "x = ".
    bool ok = want.endsWith(QLatin1String("...")) ? got.startsWith(want.chopped(3)) : got == want;
    EXPECT_TRUE(ok) << "line " << i + 1 << "\n  want: " << want.toStdString() << "\n  got:  " << got.toStdString();
    if (!ok) break;
  }
}

std::string CaseName(const testing::TestParamInfo<TCase>& info) {
  // Cuts off the cases folder with its separator and the ".zvm" suffix, then turns each character
  // that is not a letter or digit into '_'. So "loops/for-in.zvm" becomes "loops_for_in", a name
  // gtest accepts.
  QString rel = info.param.Path.mid(QStringLiteral(ZVM_CASES_DIR).size() + 1);
  rel.chop(4);
  return rel.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ZvmCase, testing::ValuesIn(LoadCases()), CaseName);

} // namespace
