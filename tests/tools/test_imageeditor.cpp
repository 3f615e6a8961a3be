// The image editor window offscreen: opening and closing, picking, selections, zoom, resizing,
// effects with undo, and the busy state, on image files the tests write.

#include "toolstestenv.h"

#include <app/backgroundprocess.h>
#include <app/settings.h>
#include <korvel/observer.h>
#include <script/api/zvsystem.h>
#include <script/host/scriptglobals.h>
#include <support/macrorunner.h>
#include <tools/image/formimageeditor.h>
#include <tools/image/formimagesize.h>
#include <tools/image/imageview.h>
#include <tools/image/scriptimage.h>
#include <tools/toolservices.h>

#include <QAction>
#include <QBuffer>
#include <QtEndian>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using namespace ziven;
using ziventest::AnswerBox;
using ziventest::TModalAnswer;

// gtest finds PrintTo through argument-dependent lookup, so it must sit in Qt's namespace.
// Failures then show a QString as quoted text instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

constexpr QRgb Orange = qRgb(255, 128, 0);
constexpr QRgb Navy = qRgb(18, 52, 86);

// PNG bytes without the resolution chunk (Qt always writes one).
QByteArray PngWithoutResolution(const QImage &image)
{
    // Writes the image to memory first, then copies it chunk by chunk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Keeps the 8-byte PNG signature.
    QByteArray out = bytes.left(8);
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, hence 12
    // + length. The loop ends when fewer than 12 bytes remain.
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        const QByteArray chunk = bytes.mid(at, 12 + qsizetype(length));
        // Without a pHYs chunk the file has no resolution; FixtureOpens… then expects the status
        // bar to show 72 Dpi.
        if (chunk.mid(4, 4) != "pHYs")
            out += chunk;
        at += 12 + qsizetype(length);
    }
    return out;
}

// ASSERT_TRUE in a void helper leaves only the helper, so the calling test goes on even when the
// file could not be opened.
void WriteFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class ImageEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // No real file dialog: a test that reaches one has it cancelled.
        TFormImageEditor::FileDialogHook() = [](bool, const QString &) { return QString(); };
        // a.png: 100 × 50, navy on the left with a white top stripe, orange on the right.
        QImage a(100, 50, QImage::Format_ARGB32);
        a.fill(Navy);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                a.setPixel(x, y, x >= 50 ? Orange : y < 5 ? qRgb(255, 255, 255) : Navy);
        APath = Dir.filePath(QStringLiteral("a.png"));
        WriteFile(APath, PngWithoutResolution(a));
        // wand.png: 10 × 10, blue on the left, near-blue in the middle, far (red) on the right.
        QImage w(10, 10, QImage::Format_ARGB32);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                w.setPixel(x, y, x < 3 ? qRgb(0, 0, 255) : x < 6 ? qRgb(10, 5, 245) : qRgb(255, 0, 0));
        WandPath = Dir.filePath(QStringLiteral("wand.png"));
        WriteFile(WandPath, PngWithoutResolution(w));
    }

    // An editor shown at a fixed size with the file loaded.
    std::unique_ptr<TFormImageEditor> Open(const QString &file)
    {
        auto editor = std::make_unique<TFormImageEditor>();
        editor->show();
        // Resizes after show and waits for exposure, so the view's geometry is settled before At
        // maps pixels to viewport points.
        editor->resize(800, 600);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        if (!file.isEmpty()) {
            // Uses EXPECT rather than ASSERT because a helper that returns a value cannot use
            // ASSERT.
            EXPECT_TRUE(editor->OpenImageFile(file));
        }
        return editor;
    }

    static QPoint At(TFormImageEditor &editor, double x, double y)
    {
        // Maps the pixel's centre, x + 0.5, rather than its corner, so that after rounding to
        // whole viewport points the point still falls inside pixel (x, y) at zooms such as 200 or
        // 1000 %.
        return editor.View()->ToViewport(QPointF(x + 0.5, y + 0.5)).toPoint();
    }

    static void Drag(TFormImageEditor &editor, QPoint from, QPoint to)
    {
        QWidget *vp = editor.View()->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, At(editor, from.x(), from.y()));
        // The move through the midpoint makes the tool see a real drag instead of a jump from
        // press to release.
        QTest::mouseMove(vp, At(editor, (from.x() + to.x()) / 2.0, (from.y() + to.y()) / 2.0));
        QTest::mouseMove(vp, At(editor, to.x(), to.y()));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, At(editor, to.x(), to.y()));
    }

    static void Move(TFormImageEditor &editor, double x, double y)
    {
        // A move with no button held, as when the pointer only hovers. sendEvent delivers it
        // directly, so the handler has run before the next line checks the colour field.
        QMouseEvent move(QEvent::MouseMove, At(editor, x, y), editor.View()->viewport()->mapToGlobal(At(editor, x, y)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(editor.View()->viewport(), &move);
    }

    // Runs Execute; `body` gets the window once it shows with its file loaded and must close it.
    static bool RunExecute(const QString &file, const std::function<void(TFormImageEditor &)> &body, int width = 640,
                           int height = 480)
    {
        // Execute shows the editor modally and returns only after it closes. body therefore has to
        // run from inside that modal loop, through WhileShown.
        return WhileShown([&] { return TFormImageEditor::Execute(file, width, height); }, body);
    }

    // Runs `open`, which shows the editor modally; `body` as in RunExecute.
    static bool WhileShown(const std::function<bool()> &open, const std::function<void(TFormImageEditor &)> &body)
    {
        // A 20 ms timer looks for the visible editor instance. ran and the stop keep body from
        // running a second time, because body's own waits spin the event loop while the timer is
        // still connected.
        bool ran = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            TFormImageEditor *editor = TFormImageEditor::Instance();
            if (!editor || !editor->isVisible() || ran)
                return;
            ran = true;
            poll.stop();
            QTest::qWait(50); // the load queued behind the showing
            body(*editor);
        });
        poll.start();
        const bool result = open();
        // Fails the test when `open` returned without the window ever being found visible.
        EXPECT_TRUE(ran);
        return result;
    }

    QTemporaryDir Dir;
    QString APath;
    QString WandPath;
};

// --- opening and closing -------------------------------------------------------------------------

TEST_F(ImageEditor, EmptyOrMissingFileShowsTheDesignState)
{
    // An empty name and a missing file must both leave the editor in its design state.
    for (const QString &file : {QString(), Dir.filePath(QStringLiteral("missing.png"))}) {
        const bool result = RunExecute(file, [](TFormImageEditor &e) {
            EXPECT_EQ(e.windowTitle(), QStringLiteral("Bild-Editor"));
            const QStringList design = {QStringLiteral("Format"), QStringLiteral("Größe"), QStringLiteral("Farben"),
                                        QStringLiteral("Dpi"), QStringLiteral("Pos.         ")};
            // The five status fields keep their design texts, with no image values.
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(e.StatusText(i), design[i]);
            for (QAction *a : {e.xctFileLoad, e.xctSelectNone, e.xctViewAutoFit, e.xctViewAlphaChannels, e.xctViewAutoBlur})
                EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
            for (QAction *a : {e.xctFileSave, e.xctFileSaveAs, e.xctFileReload, e.xctEditCopy, e.xctEditUndo,
                               e.xctEditRedo, e.xctEditSize, e.xctEditCrop, e.xctEditColorPicker, e.xctEditAlphaPicker,
                               e.xctSelectRectangle, e.xctFxGrayScale, e.xctFxRound, e.xctEditRotateLeft})
                EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
            EXPECT_FALSE(e.cbxZoom->isEnabled());
            // Esc closes an editor that has neither a selection nor changes. The result is then
            // false, no colour is picked, and Instance() is null again.
            QTest::keyClick(e.View(), Qt::Key_Escape);
        });
        EXPECT_FALSE(result);
        EXPECT_EQ(TFormImageEditor::PickedColor(), TFormImageEditor::NoColor);
        EXPECT_EQ(TFormImageEditor::Instance(), nullptr);
    }
}

TEST_F(ImageEditor, FixtureOpensAndTheColourFieldHandsOverWhite)
{
    const bool result = RunExecute(APath, [](TFormImageEditor &e) {
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Bild-Editor [a.png]"));
        EXPECT_EQ(e.StatusText(1), QStringLiteral("100 x 50px"));
        EXPECT_EQ(e.StatusText(3), QStringLiteral("72 Dpi"));
        // A double click on the colour field closes the editor with a result. The colour it hands
        // over is expected to be white.
        QTest::mouseDClick(e.cntColor, Qt::LeftButton);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(TFormImageEditor::PickedColor(), 0xFFFFFFu);
}

TEST_F(ImageEditor, PickedColourArrivesExactly)
{
    const bool result = RunExecute(APath, [](TFormImageEditor &e) {
        // At 200 % each image pixel covers 2 × 2 viewport points.
        e.SetZoom(200);
        e.xctEditColorPicker->trigger();
        // Hovering over (70, 20), in the orange half, shows that pixel's colour in the field.
        Move(e, 70, 20);
        EXPECT_EQ(e.cntColor->Color(), 0x0080FFu); // blue-green-red of (255, 128, 0)
        EXPECT_EQ(e.cntColor->toolTip(), QStringLiteral("Doppelklicken, um Farbe zu übernehmen"));
        // The click takes the colour and ends the picker, so later moves leave the field alone.
        QTest::mouseClick(e.View()->viewport(), Qt::LeftButton, {}, At(e, 70, 20));
        EXPECT_FALSE(e.xctEditColorPicker->isChecked());
        Move(e, 10, 10); // picking ended: the colour stays
        EXPECT_EQ(e.cntColor->Color(), 0x0080FFu);
        QTest::mouseDClick(e.cntColor, Qt::LeftButton);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(TFormImageEditor::PickedColor(), 0x0080FFu);
    // The next run starts without a colour.
    EXPECT_FALSE(RunExecute(APath, [](TFormImageEditor &e) { e.reject(); }));
    EXPECT_EQ(TFormImageEditor::PickedColor(), TFormImageEditor::NoColor);
}

TEST_F(ImageEditor, ClosingAModifiedImageAsks)
{
    auto editor = Open(APath);
    TFormImageEditor &e = *editor;
    e.xctFxGrayScale->trigger();
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Bild-Editor [a.png*]"));

    QString text;
    // The captured text holds the window title, a bar and then the question. Cancel keeps the
    // window open with its changes.
    auto cancel = AnswerBox(QMessageBox::Cancel, &text, true);
    e.reject();
    EXPECT_TRUE(cancel->Answered());
    EXPECT_EQ(text, QStringLiteral("Bild-Editor [a.png*]|Änderungen speichern?"));
    EXPECT_TRUE(e.isVisible());

    // Yes with a save that fails: the warning, and the window stays.
    ASSERT_TRUE(QFile::rename(APath, APath + QStringLiteral(".moved")));
    // Moving the file away and putting a directory at its path makes saving fail.
    ASSERT_TRUE(QDir().mkdir(APath));
    QStringList texts;
    // Answers Yes to the question and then OK to the warning that follows, collecting both texts.
    // Returning false after Yes keeps the handler waiting for the second box.
    TModalAnswer answers([&texts](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        texts << box->text();
        if (box->button(QMessageBox::Yes)) {
            box->button(QMessageBox::Yes)->click();
            return false;
        }
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    e.reject();
    EXPECT_TRUE(answers.Answered());
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Das Bild konnte nicht gespeichert werden.\n"))) << texts[1].toStdString();
    EXPECT_TRUE(e.isVisible());
    EXPECT_TRUE(e.windowTitle().endsWith(QStringLiteral("*]")));

    // No closes the window and drops the changes.
    auto no = AnswerBox(QMessageBox::No);
    e.reject();
    EXPECT_TRUE(no->Answered());
    EXPECT_FALSE(e.isVisible());
}

TEST_F(ImageEditor, ColourFieldWhileModifiedAsksFirst)
{
    const bool result = RunExecute(APath, [](TFormImageEditor &e) {
        e.xctFxNegative->trigger();
        QString text;
        // Here the captured text is the question alone. Cancel keeps the window; the later No lets
        // the double click close it, so Execute returns true.
        auto cancel = AnswerBox(QMessageBox::Cancel, &text);
        QTest::mouseDClick(e.cntColor, Qt::LeftButton);
        EXPECT_EQ(text, QStringLiteral("Änderungen speichern?"));
        EXPECT_TRUE(e.isVisible());
        auto no = AnswerBox(QMessageBox::No);
        QTest::mouseDClick(e.cntColor, Qt::LeftButton);
        EXPECT_TRUE(no->Answered());
    });
    EXPECT_TRUE(result);
}

TEST_F(ImageEditor, EditUndoSaveRoundTrip)
{
    auto editor = Open(APath);
    TFormImageEditor &e = *editor;
    const QImage before = e.Image()->ToQImage();
    e.xctFxGrayScale->trigger();
    EXPECT_TRUE(e.xctEditUndo->isEnabled());
    EXPECT_NE(e.Image()->ToQImage(), before);
    e.xctEditUndo->trigger();
    EXPECT_EQ(e.Image()->ToQImage(), before);
    EXPECT_TRUE(e.xctEditRedo->isEnabled());
    e.xctEditRedo->trigger();
    const QImage grey = e.Image()->ToQImage();
    // Grey scale makes red equal to green at the orange pixel.
    EXPECT_EQ(qRed(grey.pixel(70, 20)), qGreen(grey.pixel(70, 20)));
    e.xctFileSave->trigger();
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Bild-Editor [a.png]"));
    // The backup may be named either a.bak or a.png.bak; either one passes.
    EXPECT_TRUE(QFile::exists(Dir.filePath(QStringLiteral("a.bak"))) || QFile::exists(APath + QStringLiteral(".bak")));
    const QRgb saved = QImage(APath).pixel(70, 20);
    EXPECT_NEAR(qRed(saved), qRed(grey.pixel(70, 20)), 1); // 16-bit samples written as 8 bits
    EXPECT_EQ(qRed(saved), qGreen(saved));
    // Reload reads the file again.
    e.xctFxNegative->trigger();
    // The box before reloading is answered Yes and the file is read again. The negative is
    // dropped: the pixel is back to the saved grey and the image is unmodified.
    auto yes = AnswerBox(QMessageBox::Yes);
    e.xctFileReload->trigger();
    EXPECT_TRUE(yes->Answered());
    const QRgb reloaded = e.Image()->ToQImage().pixel(70, 20);
    EXPECT_NEAR(qRed(reloaded), qRed(grey.pixel(70, 20)), 1); // 16-bit samples stored, 8 bits compared
    EXPECT_EQ(qRed(reloaded), qBlue(reloaded));
    EXPECT_FALSE(e.Image()->Modified());
}

TEST_F(ImageEditor, DamagedFileIsReported)
{
    const QString bad = Dir.filePath(QStringLiteral("bad.png"));
    // The 8-byte PNG signature followed by 10 bytes that are not chunks. The file is taken as PNG
    // but cannot be decoded.
    WriteFile(bad, QByteArray("\x89PNG\r\n\x1a\nnot really", 18));
    auto editor = Open(QString());
    QString text;
    auto ok = AnswerBox(QMessageBox::Ok, &text);
    EXPECT_FALSE(editor->OpenImageFile(bad));
    EXPECT_TRUE(ok->Answered());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Das Bild konnte nicht geladen werden.\n"))) << text.toStdString();
    // After the failed load the editor has no image.
    EXPECT_FALSE(editor->Image()->Exists());
}

TEST_F(ImageEditor, SizeIsStoredOnlyWhenNoneWasAskedForTheFitFlagAlways)
{
    TSettings settings(Dir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1"));
    settings.Load();
    settings.ImageEditor().AutoFit = false;
    // The settings are local to this test. The scope guard clears the global pointer again, so
    // later tests do not reach a destroyed object.
    ToolServices().Settings = &settings;
    const auto restore = qScopeGuard([] { ToolServices().Settings = nullptr; });

    RunExecute(APath, [](TFormImageEditor &e) {
        e.resize(700, 500);
        e.xctViewAutoFit->trigger();
        e.reject();
    }, 0, 0);
    EXPECT_EQ(settings.ImageEditor().Width, 700u);
    EXPECT_EQ(settings.ImageEditor().Height, 500u);
    EXPECT_TRUE(settings.ImageEditor().AutoFit);

    // This run asks for the default 640 × 480, so the new size is not stored. The fit flag,
    // switched off again, still is.
    RunExecute(APath, [](TFormImageEditor &e) {
        EXPECT_TRUE(e.xctViewAutoFit->isChecked()); // from the settings
        e.resize(900, 650);
        e.xctViewAutoFit->trigger();
        e.reject();
    });
    EXPECT_EQ(settings.ImageEditor().Width, 700u);
    EXPECT_FALSE(settings.ImageEditor().AutoFit);
}

TEST_F(ImageEditor, MacroOpensTheWindowAtTheAskedSize)
{
    TSystemServices services;
    // The macro's OpenEx goes through this service into the modal editor.
    services.OpenImageEditor = [](const QString &fileName, int width, int height) {
        return TFormImageEditor::Execute(fileName, width, height);
    };
    TScriptGlobals globals(services);
    zvtest::TMacroRunner runner(globals);
    QStringList out;
    QSize size;
    QString caption;
    // Run blocks inside OpenEx until the editor closes. body rejects it, so the macro prints
    // False. `open` returns true only to match WhileShown's signature.
    WhileShown(
        [&] {
            out = runner.Run(QStringLiteral("if ZVApp.ImageEditor.OpenEx('%1', 640, 480) then WriteLn('True') else "
                                            "WriteLn('False');").arg(APath));
            return true;
        },
        [&](TFormImageEditor &e) {
            size = e.size();
            caption = e.windowTitle();
            e.reject();
        });
    EXPECT_EQ(out, QStringList{QStringLiteral("False")});
    EXPECT_EQ(size, QSize(640, 480));
    EXPECT_EQ(caption, QStringLiteral("Bild-Editor [a.png]"));
}

// --- canvas --------------------------------------------------------------------------------------

TEST_F(ImageEditor, RectangleDragAtEitherZoomSelectsAndCrops)
{
    for (double zoom : {100.0, 200.0}) {
        auto editor = Open(APath);
        TFormImageEditor &e = *editor;
        e.SetZoom(zoom);
        e.xctSelectRectangle->trigger();
        // Pixels 10 to 49 and 10 to 29 are both inclusive: 49 − 10 + 1 = 40 by 29 − 10 + 1 = 20.
        Drag(e, {10, 10}, {49, 29});
        EXPECT_TRUE(e.StatusText(4).contains(QStringLiteral("[40 x 20]"))) << e.StatusText(4).toStdString();
        EXPECT_TRUE(e.xctEditCrop->isEnabled());
        e.xctEditCrop->trigger();
        EXPECT_EQ(e.Image()->Width(), 40);
        EXPECT_EQ(e.Image()->Height(), 20);
        // Cropping removes the selection and switches the selection tool to none.
        EXPECT_FALSE(e.Image()->HasSelection());
        EXPECT_TRUE(e.xctSelectNone->isChecked());
    }
}

TEST_F(ImageEditor, EllipseCropKeepsItsBoxWithClearCorners)
{
    auto editor = Open(APath);
    TFormImageEditor &e = *editor;
    e.xctSelectCircle->trigger();
    // A box from 20 to 59 and 5 to 44 is 40 × 40. Its corners lie outside the ellipse, so after
    // cropping they are clear while the centre stays opaque.
    Drag(e, {20, 5}, {59, 44});
    e.xctEditCrop->trigger();
    const QImage out = e.Image()->ToQImage();
    EXPECT_EQ(out.size(), QSize(40, 40));
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(out.pixel(39, 39)), 0);
    EXPECT_EQ(qAlpha(out.pixel(20, 20)), 255);
}

TEST_F(ImageEditor, PolygonByClicksClosedByDoubleClick)
{
    auto editor = Open(APath);
    TFormImageEditor &e = *editor;
    e.xctSelectPolygon->trigger();
    QWidget *vp = e.View()->viewport();
    QTest::mouseClick(vp, Qt::LeftButton, {}, At(e, 10, 10));
    QTest::mouseClick(vp, Qt::LeftButton, {}, At(e, 40, 10));
    QTest::mouseClick(vp, Qt::LeftButton, {}, At(e, 40, 40));
    // Three clicks set the corners. The double click on the last one closes the polygon into a
    // selection.
    QTest::mouseDClick(vp, Qt::LeftButton, {}, At(e, 40, 40));
    ASSERT_TRUE(e.Image()->HasSelection());
    EXPECT_NEAR(e.Image()->SelX1(), 10, 1); // the corners' pixels may lie outside the fill
    EXPECT_NEAR(e.Image()->SelY1(), 10, 1);
    EXPECT_NEAR(e.Image()->SelX2(), 40, 1);
    // An unfinished polygon goes with Esc; the window stays.
    QTest::mouseClick(vp, Qt::LeftButton, {}, At(e, 60, 10));
    QTest::keyClick(e.View(), Qt::Key_Escape);
    EXPECT_TRUE(e.isVisible());
}

TEST_F(ImageEditor, MagicWandTakesNearColoursOnly)
{
    auto editor = Open(WandPath);
    TFormImageEditor &e = *editor;
    // At 1000 % each pixel is ten viewport points wide, so the click lands well inside column 1.
    e.SetZoom(1000);
    e.xctSelectMagicWand->trigger();
    QTest::mouseClick(e.View()->viewport(), Qt::LeftButton, {}, At(e, 1, 5));
    ASSERT_TRUE(e.Image()->HasSelection());
    EXPECT_EQ(e.Image()->SelX1(), 0);
    // SelX2 is 6 while the last selected column is 5, so the right bound lies one past the area.
    // The near-blue columns are taken and the red ones are not.
    EXPECT_EQ(e.Image()->SelX2(), 6);
}

TEST_F(ImageEditor, SelectionsNotDrawnAsABoxMoveLikeOne)
{
    auto editor = Open(WandPath);
    TFormImageEditor &e = *editor;
    e.SetZoom(1000);
    // Reads mask rows 0 and 9 as ten characters each, # for selected, joined into 20 characters.
    // An empty mask reads as all dots.
    const auto selected = [&e] {
        const QImage mask = e.Image()->SelectionMask();
        QString rows;
        for (int y : {0, 9})
            for (int x = 0; x < 10; ++x)
                rows += mask.isNull() || mask.constScanLine(y)[x] == 0 ? u'.' : u'#';
        return rows;
    };
    // The wand's area (columns 0…5), dragged two pixels right by the real tool.
    e.xctSelectMagicWand->trigger();
    QTest::mouseClick(e.View()->viewport(), Qt::LeftButton, {}, At(e, 1, 5));
    ASSERT_EQ(selected(), QStringLiteral("######....######...."));
    // Pressing inside the selection at column 4 and dragging to 6 moves it two pixels right, to
    // columns 2–7.
    Drag(e, {4, 5}, {6, 5});
    EXPECT_EQ(selected(), QStringLiteral("..######....######.."));
    // A click inside without a drag selects anew from there.
    QTest::mouseClick(e.View()->viewport(), Qt::LeftButton, {}, At(e, 3, 5));
    EXPECT_EQ(selected(), QStringLiteral("######....######...."));
    // Arrow keys move it by a pixel; what leaves the image comes back with the way back.
    QTest::keyClick(e.View(), Qt::Key_Left);
    // Column 0 is pushed out of the image. The Right key brings it back, so the mask keeps what
    // lies outside.
    EXPECT_EQ(selected(), QStringLiteral("#####.....#####....."));
    QTest::keyClick(e.View(), Qt::Key_Right);
    EXPECT_EQ(selected(), QStringLiteral("######....######...."));
    // An inverted box moves under the rectangle tool, keeping its hole.
    e.xctSelectRectangle->trigger();
    // Columns 8–9 over all rows. Inverting it leaves columns 0–7 selected with the box as a hole.
    Drag(e, {8, 0}, {9, 9});
    e.xctSelectInverse->trigger();
    ASSERT_EQ(selected(), QStringLiteral("########..########.."));
    QTest::keyClick(e.View(), Qt::Key_Left);
    EXPECT_EQ(selected(), QStringLiteral("#######...#######..."));
    Drag(e, {3, 5}, {4, 5});
    // A one-pixel drag to the right from inside puts the inverted area back over columns 0–7.
    EXPECT_EQ(selected(), QStringLiteral("########..########.."));
}

TEST_F(ImageEditor, RemoverClearsTheAreaAsOneStep)
{
    auto editor = Open(WandPath);
    TFormImageEditor &e = *editor;
    e.SetZoom(1000);
    e.xctEditAlphaPicker->trigger();
    // The remover, clicked on red (8, 5), clears the red area and leaves the blue alone. One undo
    // brings back all of it, so the clearing was a single step.
    QTest::mouseClick(e.View()->viewport(), Qt::LeftButton, {}, At(e, 8, 5));
    const QImage out = e.Image()->ToQImage();
    EXPECT_EQ(qAlpha(out.pixel(8, 5)), 0);
    EXPECT_EQ(qAlpha(out.pixel(1, 5)), 255);
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Bild-Editor [wand.png*]"));
    e.xctEditUndo->trigger();
    EXPECT_EQ(qAlpha(e.Image()->ToQImage().pixel(8, 5)), 255);
}

TEST_F(ImageEditor, EscRemovesTheSelectionThenClosesAndDelClears)
{
    auto editor = Open(APath);
    TFormImageEditor &e = *editor;
    e.xctSelectRectangle->trigger();
    Drag(e, {0, 0}, {9, 9});
    // Delete makes the selected 10 × 10 corner transparent and leaves the pixels beside it opaque.
    QTest::keyClick(e.View(), Qt::Key_Delete);
    EXPECT_EQ(qAlpha(e.Image()->ToQImage().pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(e.Image()->ToQImage().pixel(15, 5)), 255);
    Drag(e, {20, 0}, {29, 9});
    // With a selection, Esc only removes it.
    QTest::keyClick(e.View(), Qt::Key_Escape);
    EXPECT_FALSE(e.Image()->HasSelection());
    EXPECT_TRUE(e.isVisible());
    // Marks the image unmodified, so the second Esc closes without asking to save.
    e.Image()->ClearModifiedSilently();
    QTest::keyClick(e.View(), Qt::Key_Escape);
    EXPECT_FALSE(e.isVisible());
}

// --- zoom ----------------------------------------------------------------------------------------

TEST_F(ImageEditor, KeypadZoomSteps)
{
    auto editor = Open(APath);
    TFormImageEditor &e = *editor;
    const struct
    {
        double From;
        Qt::Key Key;
        double To;
    } cases[] = {{990, Qt::Key_Plus, 1000}, {20, Qt::Key_Minus, 5}, {5, Qt::Key_Minus, 5}, {300, Qt::Key_0, 100}};
    for (const auto &c : cases) {
        e.SetZoom(c.From);
        QTest::keyClick(e.View(), c.Key, Qt::ControlModifier | Qt::KeypadModifier);
        EXPECT_DOUBLE_EQ(e.View()->Zoom(), c.To) << c.From;
    }
    QTest::keyClick(e.View(), Qt::Key_Asterisk, Qt::ControlModifier | Qt::KeypadModifier);
    const QSize room = e.View()->viewport()->size();
    // The fit zoom is the smaller of the two viewport-to-image ratios, capped at 100 %. For
    // example, a 700 × 500 viewport gives min(7, 10) × 100 = 700, which the cap makes 100.
    EXPECT_DOUBLE_EQ(e.View()->Zoom(), std::min(100.0, std::min(room.width() / 100.0, room.height() / 50.0) * 100));
}

TEST_F(ImageEditor, ZoomBoxShowsTheCurrentZoomUntilItOpens)
{
    auto editor = Open(APath);
    TFormImageEditor &e = *editor;
    e.SetZoom(333);
    EXPECT_EQ(e.cbxZoom->currentText(), QStringLiteral("333%"));
    // 333 % is not a preset, so a seventh entry shows it. Opening the list drops that entry,
    // leaving the six presets.
    EXPECT_EQ(e.cbxZoom->count(), 7);
    e.cbxZoom->showPopup();
    e.cbxZoom->hidePopup();
    EXPECT_EQ(e.cbxZoom->count(), 6);
    // Fitting on, then off: the remembered zoom comes back.
    e.SetZoom(150);
    e.xctViewAutoFit->trigger();
    // Fitting disables the box. Switching fitting off restores the zoom set before it.
    EXPECT_FALSE(e.cbxZoom->isEnabled());
    e.xctViewAutoFit->trigger();
    EXPECT_DOUBLE_EQ(e.View()->Zoom(), 150);
}

// --- resizing ------------------------------------------------------------------------------------

TEST(ImageSizeMath, MulDivAndRounding)
{
    // The result rounds half away from zero: 2.5 gives 3, −2.5 gives −3 and 10.5 gives 11. A
    // divisor of 0 gives −1.
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(7, 3, 2), 11);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(5, 50, 100), 3); // 50 % of 5
    // 2000000000 × 3 = 6000000000 does not fit in 32 bits but is divided back into range. The next
    // case, 3000000000, is above the int range, which gives −1.
    EXPECT_EQ(MulDiv(2000000000, 3, 4), 1500000000); // the product needs 64 bits
    EXPECT_EQ(MulDiv(2000000000, 3, 2), -1);
    // RoundHalfEven sends ties to the even neighbour: 4.5 gives 4, 3.5 gives 4 and −2.5 gives −2.
    EXPECT_EQ(RoundHalfEven(4.5), 4);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

TEST_F(ImageEditor, SizeDialogFields)
{
    TFormImageSize d;
    // OK stays disabled until something changes. The anchor is off in resampling mode.
    d.Prepare(800, 600, 72, rmResampling, raCenter);
    EXPECT_EQ(d.gbxSize->title(), QStringLiteral("Pixelmaße [Original: 800 x 600 / 72 DPI]"));
    EXPECT_FALSE(d.btnOK->isEnabled());
    EXPECT_FALSE(d.cbxAnchor->isEnabled());
    d.cbxWidth->setCurrentIndex(1); // "Prozent" before an edit: 100 and 100
    EXPECT_EQ(d.cbxHeight->currentIndex(), 1);
    EXPECT_EQ(d.edtWidth->value(), 100);
    EXPECT_EQ(d.edtHeight->value(), 100);
    EXPECT_FALSE(d.btnOK->isEnabled());
    d.cbxWidth->setCurrentIndex(0);
    EXPECT_EQ(d.edtWidth->value(), 800);
    d.edtWidth->setValue(400);
    // The 4:3 ratio is kept: 400 × 600 / 800 = 300.
    EXPECT_EQ(d.edtHeight->value(), 300);
    EXPECT_TRUE(d.btnOK->isEnabled());
    d.edtWidth->setValue(6); // 4.5 → 4
    EXPECT_EQ(d.edtHeight->value(), 4);
    d.cbxWidth->setCurrentIndex(1); // after an edit the numbers stay
    EXPECT_EQ(d.edtWidth->value(), 6);

    // The mode sets the lock until the lock was operated (Ctrl+L).
    d.cbxModus->setCurrentIndex(rmRemolding);
    EXPECT_FALSE(d.btnLock->isChecked());
    EXPECT_TRUE(d.cbxAnchor->isEnabled());
    d.cbxModus->setCurrentIndex(rmResizing);
    EXPECT_TRUE(d.btnLock->isChecked());
    d.show();
    QTest::keyClick(d.edtWidth, Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(d.btnLock->isChecked());
    // Ctrl+M picks remolding, Ctrl+1 resampling and Ctrl+E the top anchor.
    QTest::keyClick(d.edtWidth, Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(d.cbxModus->currentIndex(), int(rmRemolding));
    QTest::keyClick(d.edtWidth, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(d.cbxModus->currentIndex(), int(rmResampling));
    EXPECT_FALSE(d.btnLock->isChecked()); // locked by the user: the mode leaves it
    QTest::keyClick(d.edtWidth, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(d.cbxAnchor->currentIndex(), int(raTop));

    // 50 % of 5 × 5 → 3 × 3.
    TFormImageSize small;
    small.Prepare(5, 5, 72, rmResampling, raCenter);
    small.cbxWidth->setCurrentIndex(1);
    // 50 % of 5 is MulDiv(5, 50, 100), which is 2.5 rounded to 3, for both sides.
    small.edtWidth->setValue(50);
    int w = 0, h = 0, dpi = 0;
    TResizeMode mode{};
    TResizeAnchor anchor{};
    small.Result(w, h, dpi, mode, anchor);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 3);
}

TEST_F(ImageEditor, PresetIgnoresTheAspect)
{
    auto editor = Open(APath);
    // Preset 3 sets 64 × 64 even though the image is 100 × 50.
    editor->xctEditSizePresets[3]->trigger();
    EXPECT_EQ(editor->Image()->Width(), 64);
    EXPECT_EQ(editor->Image()->Height(), 64);
    EXPECT_EQ(editor->StatusText(1), QStringLiteral("64 x 64px"));
}

// Fills the size dialog when it shows; then answers the warning box (if one comes) with OK.
std::unique_ptr<TModalAnswer> AnswerSizeDialog(const std::function<void(TFormImageSize &)> &fill, QString *warning)
{
    // The lambda copies fill and the warning pointer, so it does not depend on the caller's
    // locals. Without a warning pointer the handler is done once OK is clicked. With one, it waits
    // to capture and close the message box.
    return std::make_unique<TModalAnswer>([fill, warning](QWidget *w) {
        if (auto *d = qobject_cast<TFormImageSize *>(w)) {
            fill(*d);
            d->btnOK->click();
            return warning == nullptr;
        }
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (warning)
                *warning = box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        }
        return false;
    });
}

TEST_F(ImageEditor, SizeDialogResizesKeepsCapsAndTheAnchor)
{
    QImage big(800, 600, QImage::Format_RGB32);
    big.fill(Qt::gray);
    const QString bigPath = Dir.filePath(QStringLiteral("big.png"));
    WriteFile(bigPath, PngWithoutResolution(big));
    auto editor = Open(bigPath);
    TFormImageEditor &e = *editor;
    IImageSettings *settings = e.Image()->Settings();
    // The macro-side anchor must come out of every dialog run unchanged.
    settings->SetCropAnchor(caTop); // as a macro would

    // 3000 % is beyond the caps: the warning, nothing changed, the anchor back.
    QString warning;
    auto tooBig = AnswerSizeDialog([](TFormImageSize &d) {
        d.cbxWidth->setCurrentIndex(1);
        // 3000 % of 800 is 24000 pixels, more than the 16384 allowed per side.
        d.edtWidth->setValue(3000);
    }, &warning);
    e.ResizeImage(-1);
    EXPECT_TRUE(tooBig->Answered());
    EXPECT_EQ(warning, QStringLiteral("Die gewünschte Bildgröße ist zu groß (höchstens 16.384 Pixel je Seite und 128 Megapixel)."));
    EXPECT_EQ(e.Image()->Width(), 800);
    EXPECT_EQ(settings->CropAnchor(), caTop);

    // A canvas change with the dialog's anchor; the macro's anchor survives.
    auto canvas = AnswerSizeDialog([](TFormImageSize &d) {
        // Changing the canvas with the ratio locked turns 400 × 600 / 800 into a height of 300,
        // placed by the dialog's centre anchor.
        d.cbxModus->setCurrentIndex(rmResizing);
        d.cbxAnchor->setCurrentIndex(raCenter);
        d.edtWidth->setValue(400);
    }, nullptr);
    e.ResizeImage(-1);
    EXPECT_TRUE(canvas->Answered());
    EXPECT_EQ(e.Image()->Width(), 400);
    EXPECT_EQ(e.Image()->Height(), 300);
    EXPECT_EQ(settings->CropAnchor(), caTop);

    // The resolution alone: the same pixel size, the new Dpi.
    auto dpi = AnswerSizeDialog([](TFormImageSize &d) { d.edtDpi->setValue(144); }, nullptr);
    e.ResizeImage(-1);
    EXPECT_TRUE(dpi->Answered());
    EXPECT_EQ(e.Image()->Width(), 400);
    EXPECT_EQ(e.Image()->Height(), 300);
    EXPECT_EQ(e.Image()->Dpi(), 144);
}

// --- effects and undo ----------------------------------------------------------------------------

TEST_F(ImageEditor, EveryEffectChangesPixelsAndMarksTheImage)
{
    auto editor = Open(APath);
    TFormImageEditor &e = *editor;
    e.xctSelectRectangle->trigger();
    // The selection spans x 40–69, across the navy and orange halves.
    Drag(e, {40, 10}, {69, 39}); // red eye needs a selection
    for (QAction *a : {e.xctFxNegative, e.xctFxGrayScale, e.xctFxSepiaScale, e.xctFxRedEye, e.xctEditFlipHorz,
                       e.xctEditFlipVert, e.xctEditRotateLeft, e.xctEditRotateRight, e.xctFxReflect, e.xctFxShadow,
                       e.xctFxRound, e.xctFxBorder, e.xctFxBlur, e.xctFxSharpen, e.xctFxSketch}) {
        // Reopening before each action makes every effect start from the same pixels. It also
        // drops the selection, which red eye then needs drawn again.
        ASSERT_TRUE(e.OpenImageFile(APath));
        if (a == e.xctFxRedEye) {
            e.xctSelectRectangle->trigger();
            Drag(e, {40, 10}, {69, 39});
        }
        const QImage before = e.Image()->ToQImage();
        ASSERT_TRUE(a->isEnabled()) << a->text().toStdString();
        a->trigger();
        EXPECT_NE(e.Image()->ToQImage(), before) << a->text().toStdString();
        EXPECT_TRUE(e.windowTitle().endsWith(QStringLiteral("*]"))) << a->text().toStdString();
    }
}

TEST_F(ImageEditor, RoundingGrowsAndUndoShrinksTheCorners)
{
    auto editor = Open(APath);
    TFormImageEditor &e = *editor;
    // Each rounding adds 12 to the corner size. Undo goes back one step, redo restores it, and
    // reopening the file resets it to 0.
    for (int expected : {12, 24, 36}) {
        e.xctFxRound->trigger();
        EXPECT_EQ(e.CornerSize(), expected);
    }
    e.xctEditUndo->trigger();
    EXPECT_EQ(e.CornerSize(), 24);
    e.xctFxRound->trigger();
    EXPECT_EQ(e.CornerSize(), 36);
    e.xctEditUndo->trigger();
    e.xctEditRedo->trigger();
    EXPECT_EQ(e.CornerSize(), 36);
    ASSERT_TRUE(e.OpenImageFile(APath));
    EXPECT_EQ(e.CornerSize(), 0);
}

// --- busy ----------------------------------------------------------------------------------------

class BusyEditor : public ImageEditor
{
protected:
    void SetUp() override
    {
        ImageEditor::SetUp();
        // Hooks the bus into the tool services, so the editor can hear the busy notices.
        ToolServices().ObServer = &Bus;
        // A picture that takes a moment to decode.
        QImage noise(3000, 2000, QImage::Format_RGB32);
        quint32 seed = 1;
        // The linear congruential sequence gives every pixel an unpredictable opaque colour. The
        // data barely compresses, so decoding takes noticeable time.
        for (int y = 0; y < noise.height(); ++y) {
            auto *row = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                row[x] = (seed = seed * 1664525u + 1013904223u) | 0xFF000000u;
        }
        BigPath = Dir.filePath(QStringLiteral("noise.png"));
        noise.save(BigPath, "PNG", 100); // stored, not compressed: quick to write
    }
    void TearDown() override
    {
        // Waits for background work before unhooking the bus, so no busy notice arrives after it
        // is gone.
        TBackgroundRunner::WaitForDone();
        ToolServices().ObServer = nullptr;
    }

    korvel::TKVObServer Bus;
    // The runner announces the start and end of background work as application busy notices on the
    // bus.
    TBackgroundRunner Runner{[this] { Bus.Notify(korvel::otApplication, korvel::oaBusyBegin, 0); },
                             [this] { Bus.Notify(korvel::otApplication, korvel::oaBusyEnd, 0); }};
    QString BigPath;
};

TEST_F(BusyEditor, WorkIsRefusedAndClosingWaitsWhileLoading)
{
    auto editor = Open(QString());
    TFormImageEditor &e = *editor;
    bool wasBusy = false;
    bool loaderShown = false;
    // A zero-delay timer fires while OpenImageFile is still loading, as wasBusy then shows. Grey
    // scale and Ctrl+Z are refused, and the reject is held back until the load ends.
    QTimer::singleShot(0, &e, [&] {
        wasBusy = e.Image()->IsBusy();
        loaderShown = e.imgLoader->isVisible();
        e.xctFxGrayScale->trigger(); // refused
        QTest::keyClick(e.View(), Qt::Key_Z, Qt::ControlModifier);
        e.reject(); // waits for the load
        EXPECT_TRUE(e.isVisible());
    });
    EXPECT_TRUE(e.OpenImageFile(BigPath));
    EXPECT_TRUE(wasBusy);
    EXPECT_TRUE(loaderShown);
    // No undo step shows that grey scale did not run during the load.
    EXPECT_EQ(e.Image()->UndoCount(), 0);
    EXPECT_FALSE(e.imgLoader->isVisible());
    QTest::qWait(20); // the deferred close
    EXPECT_FALSE(e.isVisible());
}

TEST_F(BusyEditor, WindowFreedDuringALoadLeavesTheWorkAlone)
{
    // Created with new so the timer can delete it in the middle of the load. QPointer then
    // confirms the deletion.
    auto *editor = new TFormImageEditor;
    editor->show();
    QPointer<TFormImageEditor> guard(editor);
    bool wasBusy = false;
    QTimer::singleShot(0, [&] {
        wasBusy = editor->Image()->IsBusy();
        delete editor;
    });
    // Deleting the window during the load makes OpenImageFile report failure.
    EXPECT_FALSE(editor->OpenImageFile(BigPath));
    EXPECT_TRUE(wasBusy);
    EXPECT_TRUE(guard.isNull());
    QTest::qWait(200); // the kept frame goes once its work has ended
}

} // namespace

int main(int argc, char **argv)
{
    // Set before RunToolTests, because Qt reads QT_QPA_PLATFORM when the application object is
    // created; this makes every window offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return ziventest::RunToolTests(argc, argv);
}
