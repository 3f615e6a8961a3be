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
    f.write("var n: TZVNetwork;\nbegin\n  n := TZVNetwork.Create;\n  n.Free;\n"
            "  WriteLn(ZVApp.CommandLine.Params.First + '|' + ZVApp.CommandLine.Params.Params);\nend.");
    f.close();
    QProcess p;
    p.start(QStringLiteral(ZVMRUN_PATH), {macro, QStringLiteral("eins"), QStringLiteral("zwei")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("eins|eins zwei\n"));
}
