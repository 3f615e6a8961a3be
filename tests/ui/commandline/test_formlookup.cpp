/*
 * Tests the suggestion list, a single window reached only through TFormLookup's static functions.
 * Show fills it from a TCommandList at a given position and width; a further Show refills the same
 * window, and one given fewer than two commands closes it. The tests cover its size and row
 * height, Alt+digit badges, and moving the selection with the select functions. Choosing a row
 * posts the row's shortcut on the bus found in ToolServices().ObServer. TearDown hides the list,
 * destroys it and clears that bus pointer, so each test starts with no list.
 */
#include <ui/commandline/formlookup.h>

#include <commands/commandlist.h>
#include <korvel/observer.h>
#include <tools/toolservices.h>

#include <support/qtenvironment.h>

#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

using ziven::TCommandItem;
using ziven::TCommandList;
using ziven::TFormLookup;

namespace {

// Shortcuts are zero-padded to two digits, so i = 7 gives "cmd07" and the order by name matches
// the order of creation.
TCommandList MakeCommands(int count)
{
    TCommandList list;
    for (int i = 0; i < count; ++i) {
        TCommandItem item;
        item.ShortCut = QStringLiteral("cmd%1").arg(i, 2, 10, QLatin1Char('0'));
        item.Description = QStringLiteral("Beschreibung %1").arg(i);
        item.Execute = QStringLiteral("/bin/true");
        list.Add(item);
    }
    return list;
}

/// Receives "run this command line" from the bus.
class TRunReceiver : public QObject, public korvel::IKVObServerClient
{
public:
    QStringList Texts;
    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override
    {
        // Only application execute-command notifications are collected. dataPtr there is the
        // address of a QString holding the line, which is copied into Texts.
        if (typeId == korvel::otApplication && actionId == korvel::oaExecuteCommand)
            Texts << *reinterpret_cast<const QString *>(dataPtr);
    }
};

class FormLookup : public ::testing::Test
{
protected:
    // Draining the deferred deletes destroys the hidden list. The bus pointer is cleared because
    // the bus is local to the test that set it.
    void TearDown() override
    {
        TFormLookup::Hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ziven::ToolServices().ObServer = nullptr;
    }
};

TEST_F(FormLookup, HeightFollowsTheRowCountUpToNineRows)
{
    for (int n = 0; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const TCommandList commands = MakeCommands(n);
        // When no list is open, Show succeeds even for zero or one command. The closing rule
        // tested below applies only to a list that is already open.
        ASSERT_TRUE(TFormLookup::Show(commands, QPoint(10, 20), QString(), 300));
        TFormLookup *form = TFormLookup::Instance();
        ASSERT_NE(form, nullptr);
        // Each row is 20 pixels high, and at most nine rows are shown, plus 4 pixels. For example,
        // 0 rows give 4 px, 5 rows give 104 px, and 12 rows give 9·20+4 = 184 px.
        EXPECT_EQ(form->height(), std::min(9, n) * 20 + 4);
        EXPECT_EQ(form->width(), 300);
        EXPECT_EQ(form->pos(), QPoint(10, 20));
        EXPECT_EQ(form->RowCount(), n);
        EXPECT_EQ(form->SelectedIndex(), n > 0 ? 0 : -1);
        // The rows have the fixed height, so nine of them fill the list exactly.
        if (n > 0) {
            EXPECT_EQ(form->List()->visualItemRect(form->List()->item(0)).height(), 20);
        }
        EXPECT_TRUE(TFormLookup::Hide());
        EXPECT_FALSE(TFormLookup::IsVisible());
    }
    // With no list open, Hide returns false.
    EXPECT_FALSE(TFormLookup::Hide());
}

TEST_F(FormLookup, AnOpenListGivenFewerThanTwoCommandsCloses)
{
    ASSERT_TRUE(TFormLookup::Show(MakeCommands(3), QPoint(), QStringLiteral("cmd"), 200));
    TFormLookup *first = TFormLookup::Instance();
    // A further Show refills the same window.
    ASSERT_TRUE(TFormLookup::Show(MakeCommands(5), QPoint(), QStringLiteral("cmd"), 200));
    EXPECT_EQ(TFormLookup::Instance(), first);
    EXPECT_EQ(first->RowCount(), 5);
    // Given a single command, the open list closes and Show returns false. The instance is gone at
    // once, without waiting for deferred deletes.
    EXPECT_FALSE(TFormLookup::Show(MakeCommands(1), QPoint(), QString(), 200));
    EXPECT_FALSE(TFormLookup::IsVisible());
    EXPECT_EQ(TFormLookup::Instance(), nullptr);
    EXPECT_EQ(TFormLookup::SelectedShortCut(), QString());
}

TEST_F(FormLookup, SelectionKeys)
{
    enum TOp { opNext, opPrev, opFirst, opLast };
    struct TCase
    {
        const char *Name;
        int Rows;
        int Start;
        TOp Op;
        int Step;
        bool Result;
        int Expected;
    };
    // A step of 9 is a page. Moves are clamped at the ends and return false only when the
    // selection does not move. For example, 0+9 on five rows stops at row 4 (true), 4+1 on five
    // rows stays at 4 (false), and 7−9 stops at row 0 (true).
    const TCase cases[] = {
        {"Down", 5, 0, opNext, 1, true, 1},
        {"Page Down on five rows", 5, 0, opNext, 9, true, 4},
        {"Down on the last row", 5, 4, opNext, 1, false, 4},
        {"Up on the first row", 5, 0, opPrev, 1, false, 0},
        {"Page Up from the middle", 12, 7, opPrev, 9, true, 0},
        {"Page Down on twelve rows", 12, 1, opNext, 9, true, 10},
        {"Home", 12, 6, opFirst, 0, true, 0},
        {"End", 12, 0, opLast, 0, true, 11},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TCommandList commands = MakeCommands(c.Rows);
        ASSERT_TRUE(TFormLookup::Show(commands, QPoint(), QString(), 300));
        // The start row is reached by single steps from row 0, where Show places the selection.
        while (TFormLookup::Instance()->SelectedIndex() < c.Start)
            ASSERT_TRUE(TFormLookup::SelectNext(1));
        bool result = false;
        switch (c.Op) {
        case opNext: result = TFormLookup::SelectNext(c.Step); break;
        case opPrev: result = TFormLookup::SelectPrev(c.Step); break;
        case opFirst: result = TFormLookup::SelectFirst(); break;
        case opLast: result = TFormLookup::SelectLast(); break;
        }
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(TFormLookup::Instance()->SelectedIndex(), c.Expected);
        EXPECT_EQ(TFormLookup::SelectedShortCut(), commands[c.Expected].ShortCut);
        TFormLookup::Hide();
    }
    // Hidden: nothing to select.
    EXPECT_FALSE(TFormLookup::SelectNext(1));
    EXPECT_FALSE(TFormLookup::SelectFirst());
    EXPECT_EQ(TFormLookup::SelectedShortCut(), QString());
}

TEST_F(FormLookup, BadgesNameTheFirstNineRows)
{
    for (int row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        // Only rows 0 to 8 get a badge ("ALT + 1" to "ALT + 9"); from row 9 on the text is empty.
        EXPECT_EQ(TFormLookup::BadgeText(row),
                  row < 9 ? QStringLiteral("ALT + %1").arg(row + 1) : QString());
    }
    // Painting every row (the list scrolled to its end too) must not trip over a missing badge.
    ASSERT_TRUE(TFormLookup::Show(MakeCommands(12), QPoint(), QStringLiteral("md1"), 400));
    TFormLookup::SelectLast();
    const QImage image = TFormLookup::Instance()->grab().toImage();
    // Twelve rows are capped at nine visible ones: 9·20+4 = 184.
    EXPECT_EQ(image.height(), 184);
}

TEST_F(FormLookup, ChoosingARowRunsItsShortCut)
{
    korvel::TKVObServer bus;
    TRunReceiver receiver;
    bus.RegisterNotifications(&receiver, {korvel::otApplication});
    ziven::ToolServices().ObServer = &bus;
    const TCommandList commands = MakeCommands(4);

    // Alt+n beyond the rows does nothing; Alt+3 runs the third row and closes the list.
    ASSERT_TRUE(TFormLookup::Show(commands, QPoint(), QString(), 300));
    QTest::keyClick(TFormLookup::Instance(), Qt::Key_7, Qt::AltModifier);
    EXPECT_TRUE(TFormLookup::IsVisible());
    // Alt+7 is ignored because there are only four rows. Alt+3 runs the row at index 2 and closes
    // the list.
    QTest::keyClick(TFormLookup::Instance(), Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(receiver.Texts, QStringList{commands[2].ShortCut});
    EXPECT_FALSE(TFormLookup::IsVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A double click runs the row it selects, after the click has been handled.
    receiver.Texts.clear();
    ASSERT_TRUE(TFormLookup::Show(commands, QPoint(), QString(), 300));
    QListWidget *list = TFormLookup::Instance()->List();
    const QPoint at = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    // The run from a double click is queued, so nothing arrives until the event loop runs.
    EXPECT_TRUE(receiver.Texts.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.Texts, QStringList{commands[1].ShortCut});
    EXPECT_FALSE(TFormLookup::IsVisible());

    // Escape closes it.
    ASSERT_TRUE(TFormLookup::Show(commands, QPoint(), QString(), 300));
    QTest::keyClick(TFormLookup::Instance(), Qt::Key_Escape);
    EXPECT_FALSE(TFormLookup::IsVisible());
    // The receiver is unregistered before it and the bus go out of scope.
    bus.UnregisterNotifications(&receiver);
}

} // namespace
