/*
 * Drives TFormToDoList as a user would, with keys, clicks and check states. It checks the effects
 * on the shared TZVToDoList, its file and the observer bus. SetUp puts a settings object, a
 * TKVObServer and the list into ToolServices before the form is created, and waits until the form
 * is the active window so key events reach it. TearDown destroys the form before resetting
 * ToolServices, so the form never outlives the services it was given. Reloaded reads a second list
 * from the same file to prove each change was saved, and TModalAnswer answers the modal dialogs
 * the form opens.
 */
#include <tools/todo/formtodolist.h>

#include <app/scaling.h>
#include <app/settings.h>
#include <korvel/formatsettings.h>
#include <korvel/observer.h>
#include <tools/toolservices.h>

#include "toolstestenv.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace ziven;
using ziventest::TModalAnswer;

namespace {

// Stands in for the command-line window's title: it answers the bus's "to-do list changed".
class TTitleWatcher : public QObject, public korvel::IKVObServerClient
{
public:
    explicit TTitleWatcher(TZVToDoList &list) : FList(list) {}
    void ObServerNotification(int typeId, int actionId, std::intptr_t) override
    {
        // Only oaToDoChanged on otApplication counts; each one recomputes Title from the list's
        // current open count, so Title reflects the last change.
        if (typeId == korvel::otApplication && actionId == korvel::oaToDoChanged) {
            ++Notifications;
            Title = ToDoOpenCountText(FList.OpenCount());
        }
    }
    int Notifications = 0;
    QString Title;

private:
    TZVToDoList &FList;
};

class ToDoWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        korvel::SetLanguageFormat(korvel::lfGerman);
        ASSERT_TRUE(FDir.isValid());
        FList.SetFileName(FDir.filePath(QStringLiteral("Ziven/ziven.tdl")));
        ToolServices().Settings = &FSettings;
        ToolServices().ObServer = &FBus;
        ToolServices().ToDoList = &FList;
        // The watcher is registered before the form exists, so every change announced from the
        // form's first action is counted.
        FBus.RegisterNotifications(&FWatcher, {korvel::otApplication});
        FForm = std::make_unique<TFormToDoList>();
        FForm->show();
        FForm->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    }
    void TearDown() override
    {
        FForm.reset();
        ToolServices() = TToolServices();
    }
    void Add(const QString &text)
    {
        FForm->edtItem->setFocus();
        FForm->edtItem->setText(text); // (QTest types ASCII only)
        // Return in the edit field adds the entry; the first test also expects it to empty the
        // field.
        QTest::keyClick(FForm->edtItem, Qt::Key_Return);
    }
    QTreeWidgetItem *Row(int index) { return FForm->lvToDo->topLevelItem(index); }
    QStringList Titles()
    {
        QStringList titles;
        for (int i = 0; i < FForm->lvToDo->topLevelItemCount(); ++i)
            titles.append(Row(i)->text(0));
        return titles;
    }
    // What this fresh list loads is what the form saved to the file, not only what FList holds in
    // memory.
    TZVToDoList Reloaded()
    {
        TZVToDoList list(FList.FileName());
        list.Load();
        return list;
    }

    QTemporaryDir FDir;
    // Members are built in declaration order: FDir exists before FSettings names a file in it, and
    // FList exists before FWatcher binds a reference to it.
    TSettings FSettings{FDir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1")};
    korvel::TKVObServer FBus;
    TZVToDoList FList;
    TTitleWatcher FWatcher{FList};
    std::unique_ptr<TFormToDoList> FForm;
};

TEST_F(ToDoWindowTest, AddingAndCheckingOffUpdatesFileAndTitleCount)
{
    // Text after # is the project, which the second column shows.
    Add(QStringLiteral("Steuer#Büro"));
    EXPECT_EQ(FWatcher.Title, QStringLiteral("1 Aufgabe unerledigt"));
    EXPECT_TRUE(FForm->edtItem->text().isEmpty());
    Add(QStringLiteral("#"));      // only a hash adds nothing
    Add(QStringLiteral("   "));
    EXPECT_EQ(FList.Count(), 1);
    Add(QStringLiteral("Milch"));
    EXPECT_EQ(FWatcher.Title, QStringLiteral("2 Aufgaben unerledigt"));
    ASSERT_EQ(FForm->lvToDo->topLevelItemCount(), 2);
    // Which row holds which entry depends on the form's order, so the check takes whichever row
    // has a project.
    EXPECT_EQ(Row(0)->text(1).isEmpty() ? Row(1)->text(1) : Row(0)->text(1), QStringLiteral("Büro"));
    // The created column shows day.month.year followed by [hour:minute].
    EXPECT_TRUE(Row(0)->text(2).contains(QRegularExpression(QStringLiteral(R"(^\d\d\.\d\d\.\d{4} \[\d\d:\d\d\]$)"))));

    for (int i = 0; i < 2; ++i)
        Row(i)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(FWatcher.Title, QString());
    EXPECT_EQ(Reloaded().DoneCount(), 2);
    Row(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(FWatcher.Title, QStringLiteral("1 Aufgabe unerledigt"));
    EXPECT_EQ(Reloaded().OpenCount(), 1);
    // Five notifications come from two adds, two ticks and one untick; the rejected hash and blank
    // entries announce nothing.
    EXPECT_EQ(FWatcher.Notifications, 5);
    // Row(1) is expected to hold the done entry: grey text and a struck-out title.
    EXPECT_EQ(Row(1)->foreground(0).color(), QColor(128, 128, 128));
    EXPECT_TRUE(Row(1)->font(1).strikeOut());
}

TEST_F(ToDoWindowTest, TickingOneRowOfASelectionTicksAll)
{
    for (const char *text : {"a", "b", "c", "d"})
        Add(QString::fromLatin1(text));
    for (int i = 0; i < 3; ++i)
        Row(i)->setSelected(true);
    // Ticking one of three selected rows gives all three the same state, while the unselected
    // fourth stays open.
    Row(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(FList.DoneCount(), 3);
    EXPECT_EQ(Reloaded().DoneCount(), 3);
}

// M9: three entries set to A together share one time stamp and all survive a reload.
TEST_F(ToDoWindowTest, M9_PriorityForThreeSelectedEntriesKeepsAllThree)
{
    FForm->btnPriorityLow->click(); // no list focus: only the next entry's priority
    for (const char *text : {"eins", "zwei", "drei"})
        Add(QString::fromLatin1(text));
    EXPECT_EQ(FList.Item(0).Priority, LowPriority);
    FForm->lvToDo->setFocus();
    FForm->lvToDo->selectAll();
    // With the list focused and everything selected, Ctrl+A sets High priority on all three. The
    // reload proves that the entries, now sharing one stamp, were not merged.
    QTest::keyClick(FForm->lvToDo, Qt::Key_A, Qt::ControlModifier);
    const TZVToDoList reloaded = Reloaded();
    ASSERT_EQ(reloaded.Count(), 3);
    for (const TZVToDoItem &item : reloaded.Items())
        EXPECT_EQ(item.Priority, HighPriority);
    EXPECT_EQ(reloaded.Item(0).TimeStamp, reloaded.Item(2).TimeStamp);
}

TEST_F(ToDoWindowTest, ProjectCompletionAndRenameKeepTheProject)
{
    Add(QStringLiteral("Bericht#Kunde Nord"));
    FForm->edtItem->setFocus();
    // Typing # completes the project from the existing entry and selects the completed part, so
    // further typing would replace it.
    QTest::keyClicks(FForm->edtItem, QStringLiteral("Angebot#"));
    EXPECT_EQ(FForm->edtItem->text(), QStringLiteral("Angebot#Kunde Nord"));
    EXPECT_EQ(FForm->edtItem->selectedText(), QStringLiteral("Kunde Nord"));
    QTest::keyClick(FForm->edtItem, Qt::Key_Return);
    ASSERT_EQ(FList.Count(), 2);

    FForm->lvToDo->clearSelection();
    Row(0)->setSelected(true);
    const QString oldTitle = Row(0)->text(0);
    // The rename dialog offers only the title part; the handler enters a padded new title.
    TModalAnswer rename([&](QWidget *w) {
        auto *dialog = qobject_cast<QInputDialog *>(w);
        if (!dialog)
            return false;
        EXPECT_EQ(dialog->textValue(), oldTitle);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Eintrag umbenennen..."));
        dialog->setTextValue(QStringLiteral(" Neu "));
        dialog->accept();
        return true;
    });
    FForm->lvToDo->setFocus();
    // The modal dialog's own event loop runs the TModalAnswer timer, which accepts the dialog
    // before keyClick returns.
    QTest::keyClick(FForm->lvToDo, Qt::Key_F2);
    EXPECT_TRUE(rename.Answered());
    QStringList texts;
    const TZVToDoList reloaded = Reloaded();
    for (const TZVToDoItem &item : reloaded.Items())
        texts.append(item.Text);
    // The new title comes back trimmed and still followed by the old project.
    EXPECT_TRUE(texts.contains(QStringLiteral("Neu#Kunde Nord"))) << texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(ToDoWindowTest, DeletingSelectedAndDoneEntriesAsksFirst)
{
    for (const char *text : {"a", "b", "c"})
        Add(QString::fromLatin1(text));
    // Row 0 is done and Row 2 selected, so Delete and DeleteDone each have a different entry to
    // remove.
    Row(0)->setCheckState(0, Qt::Checked);
    FForm->lvToDo->setFocus();
    FForm->lvToDo->clearSelection();
    Row(2)->setSelected(true);
    {
        // Declining the question on Delete leaves all three; the block ends this answer's timer
        // before the next one starts.
        TModalAnswer no([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            box->button(QMessageBox::No)->click();
            return true;
        });
        QTest::keyClick(FForm->lvToDo, Qt::Key_Delete);
        EXPECT_TRUE(no.Answered());
    }
    EXPECT_EQ(FList.Count(), 3);
    {
        TModalAnswer yes([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            EXPECT_EQ(box->text(), QStringLiteral("Möchten Sie die erledigten Einträge wirklich löschen?"));
            box->button(QMessageBox::Yes)->click();
            return true;
        });
        // DeleteDone asks with its own text, and Yes removes only the done entry, leaving the two
        // open ones.
        FForm->DeleteDone();
    }
    EXPECT_EQ(Reloaded().Count(), 2);
    EXPECT_EQ(Reloaded().DoneCount(), 0);
}

TEST_F(ToDoWindowTest, EscapeSelectsTextFirstThenCloses)
{
    FForm->edtItem->setFocus();
    QTest::keyClicks(FForm->edtItem, QStringLiteral("halb"));
    FForm->edtItem->setCursorPosition(2);
    // With the caret inside unselected text, the first Escape selects all of it instead of
    // closing; only a second Escape hides the form.
    QTest::keyClick(FForm->edtItem, Qt::Key_Escape);
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(FForm->edtItem->selectedText(), QStringLiteral("halb"));
    QTest::keyClick(FForm->edtItem, Qt::Key_Escape);
    EXPECT_FALSE(FForm->isVisible());
}

// Pixel sizes follow the scaling factor: the minimum size and the "Erstellt" column.
TEST_F(ToDoWindowTest, MinimumSizeAndCreatedColumnAreScaled)
{
    // The form built and shown at 1.5 keeps the scaled sizes after the factor is reset: 520 by 400
    // becomes 780 by 600, and the column becomes 210, that is 140 times 1.5. FForm, made at 1.0,
    // keeps 520 by 400.
    SetScalingFactor(1.5);
    TFormToDoList scaled;
    scaled.show();
    SetScalingFactor(1.0);
    EXPECT_EQ(scaled.minimumSize(), QSize(780, 600));
    EXPECT_EQ(scaled.lvToDo->columnWidth(2), 210);
    EXPECT_EQ(FForm->minimumSize(), QSize(520, 400));
}

} // namespace

int main(int argc, char **argv)
{
    // RunToolTests supplies the QApplication and temporary home, so settings and the to-do file
    // stay out of the user's folders.
    return ziventest::RunToolTests(argc, argv);
}
