/*
 * Checks screen colour reading, screen grabbing, the colour dialog's screen picker and the
 * magnifier lens against a real X server. A fixture shows a borderless patch of one known colour
 * at a fixed place and waits until the screen really shows it, so each test compares what is read
 * at known points with that colour. The magnifier tests move the pointer, wait for the lens to
 * report the new cursor position, then check where the lens sits, what it shows, and which signals
 * a double click, Escape or hiding emits.
 */
#include <korvel/dialogs/kvdialog.h>
#include <ui/widgets/colordialog.h>
#include <ui/widgets/magnifier.h>
#include <ui/widgets/screencolor.h>

#include <support/qtenvironment.h>

#include <QColorDialog>
#include <QCursor>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// These tests read the screen of a real X server (xvfb-run).

namespace {

// A borderless window of one known colour at a known place.
class ColorPatch : public ::testing::Test
{
protected:
    static constexpr QRect Place{100, 100, 200, 160};
    // Value is the packed form that ScreenColorAt, KVColorValue and ColorPicked report; Color is
    // the same colour as a QColor for comparing pixels.
    static constexpr quint32 Value = 0x1EC80A; // red 10, green 200, blue 30
    const QColor Color{10, 200, 30};
    QWidget FPatch;

    void SetUp() override
    {
        // Bypassing the window manager keeps the patch undecorated and exactly at Place.
        FPatch.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        FPatch.setGeometry(Place);
        QPalette pal = FPatch.palette();
        pal.setColor(QPalette::Window, Color);
        FPatch.setPalette(pal);
        FPatch.setAutoFillBackground(true);
        FPatch.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FPatch));
        // Exposure alone does not mean the pixels are painted, so the setup polls the centre pixel
        // until it holds the patch colour.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ziven::ScreenColorAt(Place.center()) == Value; }, 3000))
            << "the screen does not show the patch";
    }
};

} // namespace

TEST_F(ColorPatch, ScreenColorAndGrabReadTheScreen)
{
    EXPECT_EQ(ziven::ScreenColorAt(Place.center()), Value);
    EXPECT_NE(ziven::ScreenColorAt(Place.topLeft() - QPoint(5, 5)), Value);
    // A point far outside every screen yields NoColor.
    EXPECT_EQ(ziven::ScreenColorAt(QPoint(-100000, -100000)), ziven::NoColor);

    // Half of the grab lies on the patch's left edge, the other half off it.
    const QImage shot = ziven::GrabScreenAround(QPoint(Place.left(), Place.center().y()), QSize(20, 20));
    ASSERT_EQ(shot.size(), QSize(20, 20));
    // The grab is centred on the given point, so x 10 is the patch's left edge: x 15 lies five
    // pixels inside, x 4 six pixels outside.
    EXPECT_EQ(shot.pixelColor(15, 10), Color);
    EXPECT_NE(shot.pixelColor(4, 10), Color);
}

TEST_F(ColorPatch, ColorDialogPicksFromTheScreen)
{
    std::unique_ptr<QColorDialog> d = ziven::TColorDialog::Create(0xFFFFFF);
    d->move(400, 100);
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    QPushButton *pick = nullptr;
    // The pick button is found by its label, case-insensitively; if several match, the last one
    // wins.
    for (QPushButton *b : d->findChildren<QPushButton *>())
        if (b->text().contains(QStringLiteral("Screen Color"), Qt::CaseInsensitive))
            pick = b;
    ASSERT_NE(pick, nullptr);
    QTest::mouseClick(pick, Qt::LeftButton);

    const QPoint target = Place.center() + QPoint(20, 10);
    QCursor::setPos(target);
    // With picking active, a click at the target's global position picks the screen colour there,
    // which reaches currentColor asynchronously.
    QTest::mouseClick(d.get(), Qt::LeftButton, {}, d->mapFromGlobal(target));
    EXPECT_TRUE(QTest::qWaitFor([&] { return d->currentColor() == Color; }, 2000));
    QSignalSpy selected(d.get(), &QColorDialog::colorSelected);
    d->accept();
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(korvel::KVColorValue(d->selectedColor()), Value);
}

TEST_F(ColorPatch, MagnifierPicksWithARealDoubleClick)
{
    // The X server's own pointer events (XTest), not Qt's synthetic ones: the lens must hold the
    // pointer so that a double click beside it reaches it.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    ziven::TMagnifier lens;
    QSignalSpy picked(&lens, &ziven::TMagnifier::ColorPicked);
    const QPoint target = Place.center() - QPoint(30, 20);
    QCursor::setPos(target);
    lens.Start();
    // Waiting until the lens reports the target shows it is running and tracking before any click
    // is sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lens.CursorPos() == target; }, 2000));
    QProcess xdotool;
    // Sends two left-button clicks 60 ms apart at the current pointer position through the X
    // server.
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                              QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.count() == 1; }, 5000));
    xdotool.waitForFinished(2000);
    EXPECT_EQ(picked[0][0].value<quint32>(), Value);
    EXPECT_FALSE(lens.isVisible());
}

TEST_F(ColorPatch, MagnifierFollowsAndPicksOnDoubleClick)
{
    ziven::TMagnifier lens;
    QSignalSpy picked(&lens, &ziven::TMagnifier::ColorPicked);
    QSignalSpy closed(&lens, &ziven::TMagnifier::Closed);
    const QPoint target = Place.center();
    QCursor::setPos(target);
    lens.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lens));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lens.CursorPos() == target; }, 2000));
    EXPECT_EQ(lens.CenterColor(), Value);
    // The lens keeps clear of what it magnifies.
    const QRect magnified(target - QPoint(30, 30), QSize(60, 60));
    // The 60 by 60 square around the target stays uncovered by the lens window.
    EXPECT_FALSE(lens.frameGeometry().intersects(magnified));

    // It follows the cursor, also to the other side near the screen's edge.
    const QRect screen = lens.screen()->geometry();
    const QPoint corner = screen.bottomRight() - QPoint(10, 10);
    QCursor::setPos(corner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lens.CursorPos() == corner; }, 2000));
    EXPECT_TRUE(screen.contains(lens.frameGeometry()));
    // Near the bottom-right corner the lens stays fully on screen and still does not cover the
    // cursor.
    EXPECT_FALSE(lens.frameGeometry().contains(corner));

    // The picture shows the screen four times larger: the lens centre is the patch's colour.
    QCursor::setPos(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lens.CursorPos() == target; }, 2000));
    // A short pause lets the lens repaint at the target before it is grabbed.
    QTest::qWait(50);
    const QImage view = lens.grab().toImage();
    EXPECT_EQ(view.pixelColor(ziven::TMagnifier::LensSize / 2 + 1, ziven::TMagnifier::LensSize / 2 + 1), Color);

    QTest::mouseDClick(&lens, Qt::LeftButton, {}, lens.mapFromGlobal(target));
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked[0][0].value<quint32>(), Value);
    EXPECT_FALSE(lens.isVisible());
    EXPECT_FALSE(lens.IsRunning());
    // Picking hides and stops the lens without emitting Closed.
    EXPECT_EQ(closed.count(), 0);

    lens.Start();
    QTest::keyClick(&lens, Qt::Key_Escape);
    // Escape stops the lens and emits Closed once.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(lens.IsRunning());

    lens.Start();
    lens.hide();
    // Hiding the lens directly stops it but emits neither Closed nor ColorPicked.
    EXPECT_FALSE(lens.IsRunning()) << "hidden by other means it stops following";
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(picked.count(), 1);
    EXPECT_FALSE(lens.isVisible());
}
