// The real program on a real X server with a window manager: Shift+Enter on a typed image path
// opens the image editor with that file; the real pointer (XTest) picks a pixel and hands its
// colour to the command line exactly; Esc closes the editor and resets the entry; the main
// hotkey closes a changed image only through the closing question.
#include <app/settings.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <support/commandwindowrun.h>
#include <support/windowmanager.h>
#include <support/xtestclient.h>

using zvtest::CommandOutput;
using zvtest::WaitFor;

int main(int argc, char **argv)
{
    // The clipboard shows what the entry holds; without a display the tests skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

constexpr QRgb Orange = qRgb(255, 128, 0);

// The bounding box of the pixels of exactly `colour` on the screen, leaving out `except`.
QRect ColourBox(const QImage &screen, QRgb colour, const QRect &except = {})
{
    QRect box;
    for (int y = 0; y < screen.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x)
            if ((row[x] & 0xFFFFFF) == (colour & 0xFFFFFF) && !except.contains(x, y))
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

QStringList VisibleWindows(const char *title)
{
    const QString found = CommandOutput("xdotool", {"search", "--onlyvisible", "--name", title});
    return found.isEmpty() ? QStringList() : found.split(u'\n');
}

class ImageEditorEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!zvtest::TCommandWindowRun::Available())
            GTEST_SKIP() << "needs an X display, openbox and xdotool";
        ASSERT_TRUE(WindowManager.Start());
        ASSERT_TRUE(Home.isValid());
        // a.png: orange on the left, blue on the right.
        File = Home.filePath(QStringLiteral("a.png"));
        QImage picture(100, 50, QImage::Format_RGB32);
        picture.fill(qRgb(0, 0, 255));
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x)
                picture.setPixel(x, y, Orange);
        ASSERT_TRUE(picture.save(File));
    }

    void Start(const QString &colourMode = QStringLiteral("HTML"))
    {
        const QString data = Home.filePath(QStringLiteral("daten"));
        ASSERT_TRUE(QDir().mkpath(data));
        ziven::TSettings settings(data + QStringLiteral("/ziven.cfg"), QStringLiteral("4.0.0.1"));
        settings.Load();
        settings.ColorMode = colourMode;
        ASSERT_TRUE(settings.Save()) << qPrintable(settings.SaveError());
        ASSERT_TRUE(Ziven.Start(QStringLiteral(ZIVEN_EXE), Home.path()));
        ASSERT_TRUE(Ziven.OpenCommandWindow()) << "the command window did not come up";
    }

    // Types the fixture's path with Shift+Enter; the editor's window once it shows the image.
    QString OpenEditor()
    {
        Ziven.TypeThenPress(File, "shift+Return");
        QString editor;
        EXPECT_TRUE(WaitFor([&editor] {
            editor = VisibleWindows("^Bild-Editor \\[a.png\\]$").value(0);
            return !editor.isEmpty();
        }, 15000)) << "no mapped window \"Bild-Editor [a.png]\"";
        return editor;
    }

    // What the command line's entry holds, copied as a user would: `expected` once the
    // clipboard shows it, else what it shows after a while.
    static QString Entry(const QString &expected)
    {
        const QString window = VisibleWindows("^Ziven!").value(0);
        if (!window.isEmpty() && CommandOutput("xdotool", {"getwindowfocus"}) != window)
            CommandOutput("xdotool", {"windowactivate", "--sync", window});
        CommandOutput("xdotool", {"key", "--clearmodifiers", "ctrl+a", "ctrl+c"});
        QClipboard *clipboard = QGuiApplication::clipboard();
        WaitFor([&] { return clipboard->text() == expected; }, 5000);
        return clipboard->text();
    }

    // Presses keys (xdotool names) in the editor until done() holds (the window manager may
    // hand it the focus late).
    static bool PressInEditor(const QString &editor, const char *keys, const std::function<bool()> &done)
    {
        return WaitFor([&] {
            CommandOutput("xdotool", {"windowactivate", "--sync", editor});
            CommandOutput("xdotool", {"key", "--clearmodifiers", keys});
            QThread::msleep(300);
            return done();
        }, 15000);
    }

    QImage Screen() { return Pointer.Grab(Pointer.ScreenRect()); }

    zvtest::TWindowManager WindowManager;
    QTemporaryDir Home;
    QString File;
    zvtest::TCommandWindowRun Ziven;
    zvtest::TXTestClient Pointer;
};

struct TPickCase
{
    const char *Mode;
    const char *Entry;
};

class ImageEditorPick : public ImageEditorEnd, public ::testing::WithParamInterface<TPickCase>
{
};

TEST_P(ImageEditorPick, ThePickedPixelArrivesInTheEntryAndThePreview)
{
    Start(QString::fromLatin1(GetParam().Mode));
    ASSERT_FALSE(OpenEditor().isEmpty());
    QRect image;
    ASSERT_TRUE(WaitFor([&] { return !(image = ColourBox(Screen(), Orange)).isEmpty(); }, 10000))
        << "the image's orange half is not on the screen";
    const QPoint pixel = image.center();

    // The picker from the view's context menu: "Bearbeiten", then its first entry after "Bildgröße".
    Pointer.Click(pixel, 1, 3);
    QThread::msleep(300);
    CommandOutput("xdotool", {"key", "--delay", "60", "Down", "Down", "Right", "Down", "Return"});
    // Moving over the image shows its colour in the colour field; a click takes it.
    QRect field;
    ASSERT_TRUE(WaitFor([&] {
        Pointer.MoveTo(pixel + QPoint(field.isNull() ? 1 : 0, 0));
        Pointer.MoveTo(pixel);
        return !(field = ColourBox(Screen(), Orange, image)).isEmpty();
    }, 10000)) << "the colour field did not take the colour under the pointer";
    Pointer.Click(pixel);
    QThread::msleep(200);
    Pointer.Click(field.center(), 2);
    ASSERT_TRUE(WaitFor([] { return VisibleWindows("^Bild-Editor").isEmpty(); }, 10000))
        << "the double click on the colour field did not close the editor";

    EXPECT_EQ(Entry(QString::fromLatin1(GetParam().Entry)), QString::fromLatin1(GetParam().Entry));
    EXPECT_FALSE(ColourBox(Screen(), Orange).isEmpty()) << "the preview does not show the picked colour";
}

INSTANTIATE_TEST_SUITE_P(ColourModes, ImageEditorPick,
                         ::testing::Values(TPickCase{"HTML", "#FF8000"}, TPickCase{"Delphi", "$0080FF"}),
                         [](const ::testing::TestParamInfo<TPickCase> &c) { return std::string(c.param.Mode); });

TEST_F(ImageEditorEnd, EscClosesTheEditorAndResetsTheEntry)
{
    Start();
    const QString editor = OpenEditor();
    ASSERT_FALSE(editor.isEmpty());
    EXPECT_TRUE(PressInEditor(editor, "Escape", [] { return VisibleWindows("^Bild-Editor").isEmpty(); }))
        << "Esc did not close the editor";
    // The command line went with the editor and comes back empty.
    EXPECT_TRUE(WaitFor([] { return VisibleWindows("^Ziven!").isEmpty(); }, 5000));
    ASSERT_TRUE(Ziven.OpenCommandWindow());
    CommandOutput("xdotool", {"type", "x"});
    EXPECT_EQ(Entry(QStringLiteral("x")), QStringLiteral("x")) << "the entry kept its text";

    Ziven.Process.terminate();
    ASSERT_TRUE(Ziven.Process.waitForFinished(15000)) << "SIGTERM did not end the program";
    EXPECT_EQ(Ziven.Process.exitStatus(), QProcess::NormalExit);
}

TEST_F(ImageEditorEnd, MainHotKeyClosesAChangedImageThroughTheQuestion)
{
    Start();
    const QString editor = OpenEditor();
    ASSERT_FALSE(editor.isEmpty());
    // Changed (negative): the caption takes its "*".
    ASSERT_TRUE(PressInEditor(editor, "ctrl+alt+n", [] { return !VisibleWindows("^Bild-Editor \\[a.png\\*\\]$").isEmpty(); }))
        << "the effect did not mark the image";

    // The hotkey asks (the box carries the editor's caption); Esc cancels and the editor stays.
    const auto hotKeyAsks = [] {
        CommandOutput("xdotool", {"key", "--clearmodifiers", "ctrl+alt+space"});
        return WaitFor([] { return VisibleWindows("^Bild-Editor \\[a.png\\*\\]$").size() == 2; }, 10000);
    };
    ASSERT_TRUE(hotKeyAsks()) << "the main hotkey did not bring the closing question";
    Pointer.Press({XK_Escape});
    EXPECT_TRUE(WaitFor([] { return VisibleWindows("^Bild-Editor \\[a.png\\*\\]$").size() == 1; }, 10000));
    QThread::msleep(500);
    EXPECT_EQ(VisibleWindows("^Bild-Editor \\[a.png\\*\\]$").size(), 1) << "Cancel closed the editor";

    // Asked again, "Nein": the editor goes without saving (and, opened by Shift+Enter without a
    // picked colour, takes the command line with it).
    ASSERT_TRUE(hotKeyAsks()) << "the main hotkey did not bring the closing question again";
    Pointer.Press({XK_n});
    EXPECT_TRUE(WaitFor([] { return VisibleWindows("^Bild-Editor").isEmpty(); }, 10000)) << "\"Nein\" kept the editor";
    const QImage kept(File);
    EXPECT_EQ(kept.pixel(0, 0), Orange) << "the image was saved";
}

} // namespace
