// The image object of macros, run through zvmrun with the program's globals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Result of one zvmrun run: its exit code and its standard output without surrounding whitespace.
// The tests expect 0 for success and 2 for a macro that raised.
struct TRun
{
    int ExitCode = -1;
    QString Output;
};

class ZVImage : public ::testing::Test
{
protected:
    // Without the temporary folder, every path below would point nowhere.
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    QString Path(const QString &name) const { return Dir.filePath(name); }

    // Writes the body to m.zvm and runs the program on it in the temporary folder. Relative names
    // such as 'out.jpg' and 'in.png' therefore resolve there.
    TRun Run(const QString &body, const QString &program = QStringLiteral(ZVMRUN_PATH))
    {
        const QString macro = Path(QStringLiteral("m.zvm"));
        QFile f(macro);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body.toUtf8());
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the cache at Dir/cache. Spill folders then stay out of the user's cache, and the
        // stale-folder test can plant folders where the program looks.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), Path(QStringLiteral("cache")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Dir.path());
        p.start(program, {macro});
        // Allows 60 s. On a timeout the check fails, but whatever output was read is still
        // returned.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
    }

    QTemporaryDir Dir;
};

} // namespace

TEST_F(ZVImage, ChainsLoadResampleAndSave)
{
    // A 400x300 source. Resample(100, 0) below keeps the aspect ratio: 300 * 100 / 400 = 75, hence
    // "100x75".
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(image.save(Path(QStringLiteral("in.png"))));
    // ICO.Count is 2 after the two AddFormat calls and 0 after SaveToFormat. UndoAll goes back
    // past the save to the loaded width 400.
    const TRun run = Run(QStringLiteral(
        "begin\n"
        "  ZVImage.Load('%1').SetResampleFilter(rfNearest).Resample(100, 0).SaveTo('out.jpg');\n"
        "  WriteLn(IntToStr(ZVImage.Width) + 'x' + IntToStr(ZVImage.Height));\n"
        "  ZVImage.ICO.AddFormat(16, 16, 32).ICO.AddFormat(32, 32, 8);\n"
        "  WriteLn(IntToStr(ZVImage.ICO.Count));\n"
        "  ZVImage.SaveToFormat('icon', ifICO);\n"
        "  WriteLn(IntToStr(ZVImage.ICO.Count));\n"
        "  ZVImage.SetDefaults.Resize(120, 120).UndoAll;  // past the save: back to the loaded size\n"
        "  WriteLn(IntToStr(ZVImage.Width));\n"
        "  if ZVImage.Instance <> nil then WriteLn('frame');\n"
        "end.").arg(Path(QStringLiteral("in.png"))));
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("100x75\n2\n0\n400\nframe"));
    const QImage out(Path(QStringLiteral("out.jpg")));
    // The JPEG on disk has the resampled size, not only the image the macro reports.
    EXPECT_EQ(out.size(), QSize(100, 75));
    // SaveToFormat with ifICO turned the name 'icon' into icon.ico.
    EXPECT_GT(QFile(Path(QStringLiteral("icon.ico"))).size(), 0);
}

TEST_F(ZVImage, ObjectsWithoutAFrameAndBadSizesRaise)
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(Path(QStringLiteral("in.png"))));
    // Every statement must end the run with exit code 2 and a message containing the given text.
    // 70000 per side and a border of 2147483647 count as invalid sizes. Loading a missing file
    // raises nothing by itself; the later Remold reports that no image is loaded.
    const struct {
        const char *Statement;
        const char *Error;
    } cases[] = {
        {"var i: TZVImage; begin i := TZVImage.Create; i.Resample(10, 10); end.", "Image object has no image frame"},
        {"var i: TZVImage; begin i := TZVImage.Create; i.Instance := TZVStrings.Create; end.", "image frame or nil"},
        {"begin ZVImage.Load('in.png').Resample(-5, 10); end.", "Invalid image size"},
        {"begin ZVImage.Load('in.png').Resize(70000, 70000); end.", "Invalid image size"},
        {"begin ZVImage.Load('in.png').CreateBorder(2147483647); end.", "Invalid image size"},
        {"begin ZVImage.Load('missing.png').Remold(64, 64); end.", "No image loaded"},
        {"begin ZVImage.Load('in.png').ChangeResolution(0); end.", "Invalid resolution"},
    };
    // Each statement runs in a process of its own, so one error cannot hide the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Statement);
        const TRun run = Run(QString::fromLatin1(c.Statement));
        EXPECT_EQ(run.ExitCode, 2) << run.Output.toStdString();
        EXPECT_TRUE(run.Output.contains(QLatin1String(c.Error))) << run.Output.toStdString();
    }
    // A macro-made object works once it is given the frame; Resample(0, 0) keeps the size.
    const TRun run = Run(QStringLiteral("var i: TZVImage; begin i := TZVImage.Create; i.Instance := ZVImage.Instance;\n"
                                        "i.Load('in.png').Resample(0, 0); WriteLn(IntToStr(i.Width)); i.Free; end."));
    // A macro-made object, once given the global frame, loads and resamples like ZVImage.
    // Resample(0, 0) keeps the width at 20.
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("20"));
}

// The image kit module is opened on first use: beside the program, in lib/ziven next to its
// folder, or (inside the build tree) where the build made it. Without it the image operations
// fail with a German reason and the rest of the macro language works.
TEST_F(ZVImage, TheKitIsFoundBesideTheProgramOrInItsLibraryFolder)
{
    QImage image(10, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(Path(QStringLiteral("in.png"))));
    // The kit built with the program, copied into each searched place in turn.
    const QString kit = QStringLiteral(IMAGEKIT_PATH);
    // A copy of zvmrun outside the build tree, so that it finds the kit only in the places this
    // test creates.
    const QString program = Path(QStringLiteral("bin/zvmrun"));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("bin"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZVMRUN_PATH), program));
    const QString macro = QStringLiteral("begin WriteLn('start'); ZVImage.Load('in.png'); WriteLn(IntToStr(ZVImage.Width));\n"
                                         "ZVImage.Blur(1); WriteLn('done'); end.");

    // No kit: Load does not stop the macro and Width reads 0. The first real image operation,
    // Blur, ends the run with code 2 and the German reason.
    TRun run = Run(macro, program);
    EXPECT_EQ(run.ExitCode, 2) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.startsWith(QStringLiteral("start\n0\n"))) << run.Output.toStdString();
    EXPECT_TRUE(run.Output.contains(QStringLiteral("Die Bildfunktionen sind nicht verfügbar"))) << run.Output.toStdString();

    // Two places: lib/ziven under the folder that holds bin, and bin itself, beside the program.
    for (const QString &folder : {QStringLiteral("lib/ziven"), QStringLiteral("bin")}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QDir().mkpath(Path(folder)));
        // Removed again after each pass, so each place is tested alone.
        ASSERT_TRUE(QFile::copy(kit, Path(folder + QStringLiteral("/libzivenimagekit.so"))));
        run = Run(macro, program);
        EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
        // With the kit found, the image loads at width 10 and Blur completes.
        EXPECT_EQ(run.Output, QStringLiteral("start\n10\ndone"));
        QFile::remove(Path(folder + QStringLiteral("/libzivenimagekit.so")));
    }
}

// Spill folders of processes that ended are removed when a program starts; a running
// process's folder and other folders stay.
TEST_F(ZVImage, StaleSpillFoldersGoAtStart)
{
    // Under the redirected cache folder that Run sets through XDG_CACHE_HOME.
    const QString parent = Path(QStringLiteral("cache/Tessarin/Ziven/"));
    // Above any pid_max, so no process has it.
    const QStringList stale{QStringLiteral("image-undo-2147483000-AbCdEf"), QStringLiteral("image-undo-x-123456")};
    // The stale ones are a pid above any pid_max and a pid part that is not a number; both are
    // removed. Kept are the test process's own pid, alive while zvmrun starts, and a folder
    // without the image-undo prefix.
    const QStringList kept{QStringLiteral("image-undo-%1-GhIjKl").arg(getpid()), QStringLiteral("other-2147483000")};
    // Each folder gets a step file, so removal must also work on folders that are not empty.
    for (const QString &name : stale + kept) {
        ASSERT_TRUE(QDir().mkpath(parent + name));
        QFile step(parent + name + QStringLiteral("/step-1.miff"));
        ASSERT_TRUE(step.open(QIODevice::WriteOnly));
        step.write("packed");
    }
    // Even a macro that uses no image triggers the cleanup at program start.
    const TRun run = Run(QStringLiteral("begin WriteLn('ran'); end."));
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("ran"));
    for (const QString &name : stale)
        EXPECT_FALSE(QFileInfo::exists(parent + name)) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(parent + name + QStringLiteral("/step-1.miff"))) << name.toStdString();
}
