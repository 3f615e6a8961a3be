// The suggestion list on a real X server with a window manager, which would hand the focus to
// any new window that accepts it.

#include <ui/commandline/formlookup.h>

#include <commands/commandlist.h>

#include <support/qtenvironment.h>

#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using ziven::TCommandItem;
using ziven::TCommandList;
using ziven::TFormLookup;

namespace {

bool WindowManagerRuns()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    return xprop.waitForFinished(5000) && xprop.readAllStandardOutput().contains("window id");
}

TEST(FormLookupFocus, ShowingTheListLeavesTheFocusInTheEntry)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "needs an X display and openbox";
    QProcess openbox;
    openbox.start(QStandardPaths::findExecutable(QStringLiteral("openbox")), {QStringLiteral("--sm-disable")});
    for (int i = 0; i < 100 && !WindowManagerRuns(); ++i)
        QTest::qWait(50);
    ASSERT_TRUE(WindowManagerRuns());

    TCommandList commands;
    for (int i = 0; i < 4; ++i) {
        TCommandItem item;
        item.ShortCut = QStringLiteral("cmd%1").arg(i);
        item.Description = QStringLiteral("Befehl %1").arg(i);
        commands.Add(item);
    }

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *entry = new QLineEdit(&window);
    layout->addWidget(entry);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    entry->setFocus();
    ASSERT_TRUE(entry->hasFocus());

    const QPoint origin = entry->mapToGlobal(QPoint(0, entry->height()));
    ASSERT_TRUE(TFormLookup::Show(commands, origin, QString(), entry->width(), entry));
    TFormLookup *form = TFormLookup::Instance();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // Give the window manager the time it would take to move the focus.
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), entry);

    // Keys keep going to the entry while the list is open; the entry steers the list.
    QTest::keyClicks(entry, QStringLiteral("abc"));
    EXPECT_EQ(entry->text(), QStringLiteral("abc"));
    EXPECT_TRUE(TFormLookup::SelectNext(1));
    EXPECT_EQ(TFormLookup::SelectedShortCut(), QStringLiteral("cmd1"));
    EXPECT_EQ(QApplication::focusWidget(), entry);

    TFormLookup::Hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    openbox.kill();
    openbox.waitForFinished(5000);
}

} // namespace
