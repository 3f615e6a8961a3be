// The image object of macros, run through zvmrun with the program's globals.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct TRun
{
    int ExitCode = -1;
    QString Output;
};

class ZVImage : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

    QString Path(const QString &name) const { return Dir.filePath(name); }

    TRun Run(const QString &body)
    {
        const QString macro = Path(QStringLiteral("m.zvm"));
        QFile f(macro);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(body.toUtf8());
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), Path(QStringLiteral("cache")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Dir.path());
        p.start(QStringLiteral(ZVMRUN_PATH), {macro});
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
    }

    QTemporaryDir Dir;
};

} // namespace

TEST_F(ZVImage, ChainsLoadResampleAndSave)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(image.save(Path(QStringLiteral("in.png"))));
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
    EXPECT_EQ(out.size(), QSize(100, 75));
    EXPECT_GT(QFile(Path(QStringLiteral("icon.ico"))).size(), 0);
}

TEST_F(ZVImage, ObjectsWithoutAFrameAndBadSizesRaise)
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(Path(QStringLiteral("in.png"))));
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Statement);
        const TRun run = Run(QString::fromLatin1(c.Statement));
        EXPECT_EQ(run.ExitCode, 2) << run.Output.toStdString();
        EXPECT_TRUE(run.Output.contains(QLatin1String(c.Error))) << run.Output.toStdString();
    }
    // A macro-made object works once it is given the frame; Resample(0, 0) keeps the size.
    const TRun run = Run(QStringLiteral("var i: TZVImage; begin i := TZVImage.Create; i.Instance := ZVImage.Instance;\n"
                                        "i.Load('in.png').Resample(0, 0); WriteLn(IntToStr(i.Width)); i.Free; end."));
    EXPECT_EQ(run.ExitCode, 0) << run.Output.toStdString();
    EXPECT_EQ(run.Output, QStringLiteral("20"));
}
