// The suggestion list on a real X server with a window manager, which would hand the focus to
// any new window that accepts it.

#include <ui/commandline/formlookup.h>

#include <commands/commandlist.h>

#include <support/qtenvironment.h>
#include <support/windowmanager.h>

#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using ziven::TCommandItem;
using ziven::TCommandList;
using ziven::TFormLookup;

namespace {

/// A real click through the X server (and so through the window manager).
void ClickAt(const QPoint &at)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                  QString::number(at.y()), QStringLiteral("click"),
                                                  QStringLiteral("1")});
}

TEST(FormLookupFocus, ShowingTheListLeavesTheFocusInTheEntry)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !zvtest::TWindowManager::Available()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X display, openbox and xdotool";
    zvtest::TWindowManager windowManager;
    ASSERT_TRUE(windowManager.Start());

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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    // The window manager may refuse a request from a window the user never touched: then click it.
    for (int i = 0; i < 10 && !window.isActiveWindow(); ++i) {
        window.activateWindow();
        if (QTest::qWaitForWindowActive(&window, 500))
            break;
        ClickAt(entry->mapToGlobal(entry->rect().center()));
    }
    ASSERT_TRUE(window.isActiveWindow());
    entry->setFocus();
    ASSERT_TRUE(entry->hasFocus());

    const QPoint origin = entry->mapToGlobal(QPoint(0, entry->height()));
    ASSERT_TRUE(TFormLookup::Show(commands, origin, QString(), entry->width(), entry));
    TFormLookup *form = TFormLookup::Instance();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form, 30000));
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

    // A real click on a row (through the X server and the window manager) selects the row and
    // still leaves the focus where it was.
    {
        QListWidget *list = form->List();
        const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(list->item(2)).center());
        ClickAt(at);
        QTRY_COMPARE_WITH_TIMEOUT(TFormLookup::SelectedShortCut(), QStringLiteral("cmd2"), 5000);
        QTest::qWait(300);
        EXPECT_EQ(QApplication::activeWindow(), &window);
        EXPECT_EQ(QApplication::focusWidget(), entry);
    }

    TFormLookup::Hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
