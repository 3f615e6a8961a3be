// zvmrun runs macros with the program's classes and global objects; its parameters reach
// ZVApp.CommandLine.Params as typed behind a command.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QFile>

TEST(ZvmRun, MacrosSeeTheGlobalObjects)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString macro = dir.filePath(QStringLiteral("m.zvm"));
    QFile f(macro);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The macro prints the first parameter and the whole parameter text, separated by '|'.
    f.write("var n: TZVNetwork;\nbegin\n  n := TZVNetwork.Create;\n  n.Free;\n"
            "  WriteLn(ZVApp.CommandLine.Params.First + '|' + ZVApp.CommandLine.Params.Params);\nend.");
    f.close();
    QProcess p;
    // The arguments after the macro file become its parameters: with "eins" and "zwei", First is
    // "eins" and Params is "eins zwei".
    p.start(QStringLiteral(ZVMRUN_PATH), {macro, QStringLiteral("eins"), QStringLiteral("zwei")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("eins|eins zwei\n"));
}

// Without windows every dialog member stops the macro with an error naming it, and nothing
// waits for input; documents, storages and maths work.
TEST(ZvmRun, DialogsFailAndTheRestWorks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each call rewrites the same m.zvm, truncating it, as declarations + "begin" + body + "end.".
    // HOME points to the temporary folder and XDG_CONFIG_HOME is removed, so paths derived from
    // them land in that folder. Standard input is the null device, so any read gets end of input
    // at once. The lambda returns the exit code and the standard output.
    const auto run = [&](const QString &body, const QString &declarations = QString()) {
        const QString macro = dir.filePath(QStringLiteral("m.zvm"));
        QFile f(macro);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((declarations + QStringLiteral("begin\n") + body + QStringLiteral("\nend.")).toUtf8());
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        p.setProcessEnvironment(env);
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral(ZVMRUN_PATH), {macro});
        EXPECT_TRUE(p.waitForFinished(30000));
        return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
    };
    // Each entry pairs a member name with a call that uses it; v, declared by the run, takes the
    // out parameters of the Query members.
    const char *members[][2] = {
        {"Show", "ZVDialog.Show('x')"},
        {"ShowFmt", "ZVDialog.ShowFmt('x', [1])"},
        {"Info", "ZVDialog.Info('x')"},
        {"InfoFmt", "ZVDialog.InfoFmt('x', [1])"},
        {"Warning", "ZVDialog.Warning('x')"},
        {"WarningFmt", "ZVDialog.WarningFmt('x', [1])"},
        {"Exclam", "ZVDialog.Exclam('x')"},
        {"ExclamFmt", "ZVDialog.ExclamFmt('x', [1])"},
        {"Error", "ZVDialog.Error('x')"},
        {"ErrorFmt", "ZVDialog.ErrorFmt('x', [1])"},
        {"Confirm", "if ZVDialog.Confirm('x') then WriteLn('ja')"},
        {"ConfirmFmt", "if ZVDialog.ConfirmFmt('x', [1]) then WriteLn('ja')"},
        {"QueryText", "if ZVDialog.QueryText('a', 'b', v) then WriteLn('ja')"},
        {"QueryTextFmt", "if ZVDialog.QueryTextFmt('a', 'b', [1], v) then WriteLn('ja')"},
        {"QueryFolder", "if ZVDialog.QueryFolder('a', v) then WriteLn('ja')"},
        {"QueryFileName", "if ZVDialog.QueryFileName('a', '', v) then WriteLn('ja')"},
        {"InfoBox", "if ZVDialog.InfoBox('a', ZVStrings.New.AppendText('a=b')) then WriteLn('ja')"},
    };
    for (const auto &m : members) {
        SCOPED_TRACE(m[0]);
        // WriteLn('weiter') after the call shows whether the macro went on; exit code 2, the error
        // naming the member and the absence of "weiter" together prove it stopped at the dialog.
        const auto [code, out] = run(QString::fromUtf8(m[1]) + QStringLiteral(";\nWriteLn('weiter');"),
                                     QStringLiteral("var v: string;\n"));
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(out.contains(QStringLiteral("ZVDialog.%1: dialogs are not available in zvmrun").arg(QLatin1String(m[0]))))
            << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("weiter")));
    }
    // The XML value 'a=1' goes into a storage, which is saved and loaded again; then a formula is
    // evaluated and the formula storage is read.
    const auto [code, out] = run(QStringLiteral(
        "ZVXmlDoc.FromText('<r><a>1</a></r>');\n"
        "s := ZVApp.Storages.New('z');\n"
        "s.Data.AddString('a', ZVXmlDoc.ReadString('r/a', ''));\n"
        "if s.QuickSave and s.QuickLoad then WriteLn(s.Data.Text);\n"
        "WriteLn(FloatToStr(ZVMath.EvalEquation('2+3')));\n"
        "WriteLn(ZVApp.Storages.New(ZVC_STORAGE_FORMULAS).Data.Text);"),
        QStringLiteral("var s: TZVStorage;\n"));
    EXPECT_EQ(code, 0);
    // The expected output is "a=1\r\n" from the storage text plus WriteLn's "\n", then "5", then
    // the formula storage holding "FORMULA_2_+_3=5,00\r\n" after '2+3' was evaluated.
    EXPECT_EQ(out, QStringLiteral("a=1\r\n\n5\nFORMULA_2_+_3=5,00\r\n\n"));
}
