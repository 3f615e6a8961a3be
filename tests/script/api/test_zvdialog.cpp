// ZVDialog's boxes and text question with the window layer's dialogs: a timer finds the modal
// dialog, notes what it shows and answers it by key or click, as a user would.
#include <script/host/scriptglobals.h>
#include <ui/widgets/widgetservices.h>

#include <support/macrorunner.h>
#include <support/qtenvironment.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace ziven;

// Shows QString values as quoted text in gtest failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// How Answer closes the dialog: Enter or Escape sent to the focused widget, a click on Ja or
// Abbrechen, or typing neu and clicking OK.
enum TAnswer : std::uint8_t { anEnter, anEscape, anYes, anCancel, anTypeOk };

// What the box showed.
struct TSeen
{
    QString Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    // Text of the default button, empty when none is default.
    QString Default;
    QString Text;
    bool WithinScreen = false;
    bool Active = false;
};

// Matches the exact text including the & mnemonic marker and skips invisible buttons; returns null
// when nothing matches.
QPushButton *ButtonWithText(QWidget *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

// Answers the next modal dialog once it shows.
void Answer(TAnswer answer, TSeen &seen)
{
    // Allocated on the heap because Answer returns before the dialog exists: the timer fires later
    // inside the dialog's modal event loop during the macro run.
    auto *timer = new QTimer;
    // seen is captured by reference, so the caller's TSeen must outlive the dialog; the tests
    // declare it before running the macro.
    QObject::connect(timer, &QTimer::timeout, [timer, answer, &seen] {
        QWidget *dialog = QApplication::activeModalWidget();
        // Polls every 10 ms until a modal dialog is visible.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopping and deleting the timer makes each Answer call handle exactly one dialog.
        timer->stop();
        timer->deleteLater();
        seen.Caption = dialog->windowTitle();
        // Waits up to 2 s for activation; qWaitFor keeps processing events meanwhile.
        seen.Active = QTest::qWaitFor([dialog] { return dialog->isActiveWindow(); }, 2000);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The frame geometry includes the window frame, and all of it must fit the available area.
        seen.WithinScreen = screen.contains(dialog->frameGeometry());
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->isVisible()) {
                seen.Buttons << b->text();
                if (b->isDefault())
                    seen.Default = b->text();
            }
        // Only message boxes and input dialogs set Text and Icon; any other dialog leaves them at
        // their defaults.
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            seen.Icon = box->icon();
            seen.Text = box->text();
        } else if (auto *input = qobject_cast<QInputDialog *>(dialog)) {
            seen.Text = input->labelText();
        }
        switch (answer) {
        case anEnter:
            // The key goes to the focused widget, where a user's key press would land; the dialog
            // itself is used when nothing has focus.
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
            break;
        case anEscape:
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
            break;
        case anYes:
            ButtonWithText(dialog, QStringLiteral("&Ja"))->click();
            break;
        case anCancel:
            ButtonWithText(dialog, QStringLiteral("Abbrechen"))->click();
            break;
        case anTypeOk:
            dialog->findChild<QLineEdit *>()->setText(QStringLiteral("neu"));
            ButtonWithText(dialog, QStringLiteral("OK"))->click();
            break;
        }
    });
    timer->start(10);
}

class ZVDialog : public testing::Test
{
protected:
    // Adapts TWidgetServices to TDialogServices. The lambdas keep a reference to ui, so FUI must
    // be declared and built before FGlobals and outlive it. InfoBox always reports true.
    static TDialogServices Dialogs(TWidgetServices &ui)
    {
        TDialogServices d;
        d.MessageBox = [&ui](const QString &caption, const QString &text, TMessageKind kind) {
            return ui.MessageBox(caption, text, kind);
        };
        d.QueryText = [&ui](const QString &caption, const QString &prompt, QString &value) {
            return ui.QueryText(caption, prompt, value);
        };
        d.InfoBox = [&ui](const QString &caption, const QStringList &labels) {
            ui.InfoBox(caption, labels);
            return true;
        };
        return d;
    }

    TWidgetServices FUI;
    // Members are built in declaration order: FUI, then FGlobals using it, then FRunner using
    // FGlobals.
    TScriptGlobals FGlobals{{}, {}, Dialogs(FUI)};
    zvtest::TMacroRunner FRunner{FGlobals};
};

TEST_F(ZVDialog, BoxesAndAnswers)
{
    const QStringList ok{QStringLiteral("OK")};
    const QStringList yesNo{QStringLiteral("&Ja"), QStringLiteral("&Nein")};
    // Per case: the macro body, how to answer, what the box must show, and the lines the macro
    // writes. Carriage returns and CR LF pairs are shown as line feeds. A format text with an
    // unusable placeholder is shown as written. Confirm's default is Nein, so both Enter and
    // Escape give False.
    const struct
    {
        const char *Body;
        TAnswer Answer;
        QString Caption;
        QMessageBox::Icon Icon;
        QStringList Buttons;
        QString Default;
        QString Text;
        QStringList Output;
    } cases[] = {
        {"ZVDialog.Show('Hallo');", anEnter, QStringLiteral("Ziven"), QMessageBox::NoIcon, ok, QStringLiteral("OK"),
         QStringLiteral("Hallo"), {}},
        {"ZVDialog.Info('eins'#13'zwei');", anEnter, QStringLiteral("Information"), QMessageBox::Information, ok,
         QStringLiteral("OK"), QStringLiteral("eins\nzwei"), {}},
        {"ZVDialog.WarningFmt('%d Dateien', [3]);", anEscape, QStringLiteral("Warnung"), QMessageBox::Warning, ok,
         QStringLiteral("OK"), QStringLiteral("3 Dateien"), {}},
        {"ZVDialog.Exclam('a'#13#10'b');", anEnter, QStringLiteral("Hinweis"), QMessageBox::Warning, ok,
         QStringLiteral("OK"), QStringLiteral("a\nb"), {}},
        {"ZVDialog.ErrorFmt('%d %', [1]);", anEnter, QStringLiteral("Fehler"), QMessageBox::Critical, ok,
         QStringLiteral("OK"), QStringLiteral("%d %"), {}},
        {"if ZVDialog.Confirm('Weiter?') then WriteLn('True') else WriteLn('False');", anEnter, QStringLiteral("Bestätigen"),
         QMessageBox::Question, yesNo, QStringLiteral("&Nein"), QStringLiteral("Weiter?"), {QStringLiteral("False")}},
        {"if ZVDialog.Confirm('Weiter?') then WriteLn('True') else WriteLn('False');", anEscape, QStringLiteral("Bestätigen"),
         QMessageBox::Question, yesNo, QStringLiteral("&Nein"), QStringLiteral("Weiter?"), {QStringLiteral("False")}},
        {"if ZVDialog.ConfirmFmt('%s löschen?', ['a.txt']) then WriteLn('True') else WriteLn('False');", anYes, QStringLiteral("Bestätigen"),
         QMessageBox::Question, yesNo, QStringLiteral("&Nein"), QStringLiteral("a.txt löschen?"), {QStringLiteral("True")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Body);
        TSeen seen;
        // Armed before the run, because the run blocks in the modal box until it is answered.
        Answer(c.Answer, seen);
        EXPECT_EQ(FRunner.Run(QString::fromUtf8(c.Body)), c.Output);
        EXPECT_EQ(seen.Caption, c.Caption);
        EXPECT_EQ(seen.Icon, c.Icon);
        EXPECT_EQ(seen.Buttons, c.Buttons);
        EXPECT_EQ(seen.Default, c.Default);
        EXPECT_EQ(seen.Text, c.Text);
        // Each box must become the active window within the 2 s wait.
        EXPECT_TRUE(seen.Active);
    }
}

TEST_F(ZVDialog, QueryTextChangesTheValueOnlyOnOk)
{
    const QString declarations = QStringLiteral("var v: string;\n");
    TSeen seen;
    Answer(anTypeOk, seen);
    // OK with the typed text changes v, which the macro then writes.
    EXPECT_EQ(FRunner.Run(QStringLiteral("v := 'alt';\nif ZVDialog.QueryText('Name', 'Ihr Name:', v) then WriteLn(v);"),
                          declarations),
              QStringList{QStringLiteral("neu")});
    EXPECT_EQ(seen.Caption, QStringLiteral("Name"));
    EXPECT_EQ(seen.Text, QStringLiteral("Ihr Name:"));
    EXPECT_EQ(seen.Buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Abbrechen")}));

    // seen is reset before being handed to the next Answer.
    Answer(anCancel, seen = TSeen());
    EXPECT_EQ(FRunner.Run(QStringLiteral("v := 'alt';\nif not ZVDialog.QueryTextFmt('Name', '%d. Name:', [2], v) then WriteLn(v);"),
                          declarations),
              QStringList{QStringLiteral("alt")});
    // The prompt is formatted before it is shown.
    EXPECT_EQ(seen.Text, QStringLiteral("2. Name:"));
}

// A megabyte of text or 100,000 lines: the box stays within the screen, its button reachable.
TEST_F(ZVDialog, HugeTextsFitTheScreen)
{
    // One line of a million characters, 100000 line feeds, and 500 characters followed by 1000
    // carriage returns.
    for (const char *text : {"StringOfChar('x', 1000000)", "StringOfChar(#10, 100000)",
                             "StringOfChar('y', 500) + StringOfChar(#13, 1000)"}) {
        SCOPED_TRACE(text);
        TSeen seen;
        Answer(anEnter, seen);
        EXPECT_EQ(FRunner.Run(QStringLiteral("ZVDialog.Show(%1);").arg(QLatin1String(text))), QStringList());
        EXPECT_TRUE(seen.WithinScreen);
        // The only visible button is still OK.
        EXPECT_EQ(seen.Buttons, QStringList{QStringLiteral("OK")});
    }
}

TEST_F(ZVDialog, InfoBoxWithoutItemsShowsNothing)
{
    // No Answer is armed here: InfoBox must return false for both nil and an empty list.
    EXPECT_EQ(FRunner.Run(QStringLiteral("if not ZVDialog.InfoBox('Leer', nil) then WriteLn('nil');\n"
                                         "if not ZVDialog.InfoBox('Leer', ZVStrings.New) then WriteLn('leer');")),
              (QStringList{QStringLiteral("nil"), QStringLiteral("leer")}));
}

} // namespace
