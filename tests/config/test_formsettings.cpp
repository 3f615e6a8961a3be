// The settings window on the offscreen platform: controls shown from and written back to a real
// settings file, enabled states, the live skin preview and its roll-back, and the program-data
// backup and restore through the window's own dialogs.

#include "../tools/toolstestenv.h"

#include <app/datamodshared.h>
#include <app/programdatabackup.h>
#include <app/scaling.h>
#include <app/settings.h>
#include <config/formsettings.h>
#include <tools/smartpad/formsmartpad.h>
#include <tools/smartpad/smartpadfile.h>
#include <tools/todo/formtodolist.h>
#include <tools/todo/todolist.h>
#include <ui/skins/skinmanager.h>
#include <ui/widgets/onoffswitch.h>
#include <ui/widgets/widgetservices.h>

#include <support/savefaults.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <Qsci/qsciscintilla.h>

using namespace ziven;
using ziventest::TModalAnswer;

// Hands the command line to the shared tool-test runner and returns its exit code.
int main(int argc, char **argv)
{
    return ziventest::RunToolTests(argc, argv);
}

namespace {

// The window services with a screen of the test's choosing.
class TTestUI : public TWidgetServices
{
public:
    // The window reads the screen size through this override, so a test sets Screen before opening
    // the window. At a height of 1049 the scaling list holds two entries; at the default 1080 it
    // holds three.
    QSize ScreenSize() const override { return Screen; }
    QSize Screen{1920, 1080};
};

// A missing or unopenable file reads as "<missing>", so a file that is absent never compares equal
// to an empty one.
QByteArray ReadFile(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    // ASSERT_TRUE in a void helper only returns from the helper; the calling test keeps running
    // with the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Answers the next message box with this caption: its text (line breaks as "\n") to *text.
std::unique_ptr<TModalAnswer> AnswerTitled(const QString &caption, QMessageBox::StandardButton button,
                                           QString *text = nullptr)
{
    // Returns false for any widget that is not a message box with exactly this caption, so a box
    // with another title is left alone. It returns true once it has pressed the button.
    return std::make_unique<TModalAnswer>([=](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || box->windowTitle() != caption)
            return false;
        if (text)
            *text = box->text();
        // If the box has no such button, it is rejected so it still closes and the test does not
        // hang.
        if (QAbstractButton *b = box->button(button))
            b->click();
        else
            box->reject();
        return true;
    });
}

// Types path into the file dialog titled title and accepts it.
std::unique_ptr<TModalAnswer> AnswerFileDialog(const QString &title, const QString &path)
{
    // Any widget that is not a file dialog with this title is declined. The filter and suffix
    // checks run each time a matching dialog is found.
    return std::make_unique<TModalAnswer>([=](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog || dialog->windowTitle() != title)
            return false;
        EXPECT_EQ(dialog->nameFilters(), QStringList(QStringLiteral("Sicherungsdateien (*.zvb)")));
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("zvb"));
        // Clears every selection in the dialog's views before typing, so the path comes only from
        // the name field.
        for (auto *view : dialog->findChildren<QAbstractItemView *>())
            view->clearSelection();
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // The name field is found by its object name; without it the answer declines the dialog.
        if (!edit)
            return false;
        edit->setText(path);
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        return true;
    });
}

class SettingsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below lives in the temporary folder. The program path bin/ziven is only a
        // name and is never created.
        ASSERT_TRUE(FDir.isValid());
        FData = FDir.filePath(QStringLiteral("daten"));
        QDir().mkpath(FData);
        FProgram = FDir.filePath(QStringLiteral("bin/ziven"));
    }
    // Drops the shared services after each test, so the next Start builds them over a fresh
    // settings file.
    void TearDown() override { FShared.reset(); }

    /// Writes the settings file as prepare leaves it and creates the shared services over it.
    void Start(const std::function<void(TSettings &)> &prepare = {})
    {
        // The start values give the main hotkey modifier 3 with key 32. The tests below read the
        // modifier as bits: ALT 1, CTRL 2, SHIFT 4. So 3 is CTRL + ALT and 32 is SPACE, as the
        // refusal text further down shows.
        TSettings stored(TSettings::ConfigFileName(FData, FProgram), QStringLiteral("4.0.0.1"));
        stored.SkinEnabled = true;
        stored.SkinName = QStringLiteral("Air");
        stored.HotKeyModifier = 3;
        stored.HotKeyVirtualKey = 32;
        if (prepare)
            prepare(stored);
        // The settings file must exist before TDataModShared is built, because the services read
        // it on creation.
        ASSERT_TRUE(stored.Save());
        // The command line points the data folder at FData with a trailing slash, so the services
        // use the same settings file that was just written.
        FShared = std::make_unique<TDataModShared>(
            QStringList{FProgram, QStringLiteral("/standalone"), QStringLiteral("/datafolder=") + FData + u'/'}, FProgram,
            QStringLiteral("4.0.0.1"), &FUI);
    }
    TSettings &Settings() { return FShared->Settings(); }
    QString ConfigFile() const { return TSettings::ConfigFileName(FData, FProgram); }
    /// A fresh read of the settings file.
    TSettings Stored() const
    {
        TSettings s(ConfigFile(), QStringLiteral("4.0.0.1"));
        s.Load();
        return s;
    }
    /// Opens the window; act works on it and closes it.
    static bool Run(const std::function<void(TFormSettings *)> &act)
    {
        bool entered = false;
        // Execute shows the window modally, and this answer runs act on it from inside that modal
        // loop.
        TModalAnswer answer([&](QWidget *w) {
            auto *dialog = qobject_cast<TFormSettings *>(w);
            // Nested boxes spin the event loop: the handler runs once.
            if (!dialog || entered)
                return false;
            entered = true;
            act(dialog);
            return true;
        });
        // Returns true only when OK closed the window. Cancel, Escape and close() all give false
        // in the tests below.
        const bool result = TFormSettings::Execute();
        // Fails the test if the window never showed, since act would then not have run.
        EXPECT_TRUE(answer.Answered());
        return result;
    }
    static QColor WindowColor() { return QApplication::palette().color(QPalette::Window); }
    static QColor SkinColor(const QString &skin, int hue, int brightness)
    {
        // The skin name is mapped to its real name before the palette is built, so the expected
        // colour matches what the preview applies.
        return TSkinManager::Palette(FindSkinMapping(skin)->RealName, hue, brightness).color(QPalette::Window);
    }

    QTemporaryDir FDir;
    QString FData;
    QString FProgram;
    TTestUI FUI;
    std::unique_ptr<TDataModShared> FShared;
};

TEST_F(SettingsWindow, ControlsShowTheSettingsAndOkWritesThemBack)
{
    Start([](TSettings &s) {
        // With the modifier bits traced above, 7 checks all three boxes, 0 checks none, and 6
        // checks SHIFT and CTRL. That gives the three rows of expected states below.
        s.HotKeyModifier = 7;
        s.HotKeyVirtualKey = 0x7A;
        s.SmartPad().HotKey = false;
        s.SmartPad().HotKeyModifier = 0;
        s.SmartPad().HotKeyVirtualKey = 0x91;
        s.ToDoList().HotKey = true;
        s.ToDoList().HotKeyModifier = 6;
        s.ToDoList().HotKeyVirtualKey = 'T';
        // The lower-case name "air" still selects the "Air" entry and is written back as "Air". An
        // unknown colour mode "xyz" is shown as "HTML".
        s.SkinName = QStringLiteral("air");
        s.ScalingMode = 6;
        s.ColorMode = QStringLiteral("xyz");
        s.AutoClipboard = true;
        s.LowerCase = false;
        s.SmartPad().InsertDateTime = true;
        s.HighlightActiveLine = false;
        s.AutoUpdate = true;
    });
    EXPECT_TRUE(Run([](TFormSettings *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Einstellungen"));
        EXPECT_EQ(d->size(), QSize(ScaleSize(355), ScaleSize(523))); // 300 % from the stored mode 6
        const bool modifiers[3][3] = {{true, true, true}, {false, false, false}, {true, true, false}};
        QCheckBox *boxes[3][3] = {{d->chkModSHIFT, d->chkModCTRL, d->chkModALT},
                                  {d->chkModSHIFTSmartPad, d->chkModCTRLSmartPad, d->chkModALTSmartPad},
                                  {d->chkModSHIFTToDoList, d->chkModCTRLToDoList, d->chkModALTToDoList}};
        for (int row = 0; row < 3; ++row)
            for (int bit = 0; bit < 3; ++bit)
                EXPECT_EQ(boxes[row][bit]->isChecked(), modifiers[row][bit]) << row << bit;
        EXPECT_EQ(d->cbxVKCustom->count(), 19 + 26);
        // 0x7A is shown as F11. The SmartPad key 0x91 matches no entry, so that combo has no
        // current index.
        EXPECT_EQ(d->cbxVKCustom->currentText(), QStringLiteral("F11"));
        EXPECT_EQ(d->cbxVKCustomSmartPad->currentIndex(), -1);
        EXPECT_EQ(d->cbxVKCustomToDoList->currentText(), QStringLiteral("T"));
        EXPECT_FALSE(d->chkHotKeySmartPad->isChecked());
        EXPECT_TRUE(d->chkHotKeyToDoList->isChecked());
        EXPECT_EQ(d->cbxSkin->count(), 43);
        EXPECT_EQ(d->cbxSkin->currentText(), QStringLiteral("Air"));
        // A 1080-line screen offers three scaling entries. The stored mode 6 is shown as "150 %",
        // and OK writes 2.
        EXPECT_EQ(d->cbxScalingMode->currentText(), QStringLiteral("150 %"));
        EXPECT_EQ(d->cbxColorMode->currentText(), QStringLiteral("HTML"));
        TOnOffSwitch *switches[] = {d->chkAutoClipboard, d->chkLowerCase, d->chkInsertDateTime,
                                    d->chkHighlightActiveLine, d->chkAutoUpdate};
        const bool on[] = {true, false, true, false, true};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(switches[i]->isChecked(), on[i]) << i;
            EXPECT_EQ(switches[i]->text(), on[i] ? QStringLiteral("Ja") : QStringLiteral("Nein"));
            // Each switch is flipped after its check, so after OK every stored value is the
            // opposite of the one prepared.
            switches[i]->toggle();
        }
        EXPECT_TRUE(d->btnOK->isEnabled());
        d->btnOK->click();
    }));
    const TSettings s = Stored();
    EXPECT_EQ(s.HotKeyModifier, 7);
    EXPECT_EQ(s.HotKeyVirtualKey, 0x7A);
    // The to-do and SmartPad values below are read through a copy that is not const.
    TSettings copy = s;
    EXPECT_EQ(copy.SmartPad().HotKeyVirtualKey, 0x91u); // no entry carries it: kept
    EXPECT_EQ(copy.ToDoList().HotKeyModifier, 6);
    EXPECT_EQ(s.SkinName, QStringLiteral("Air"));
    // The mode written back is the index of the shown entry, 2, not the stored 6.
    EXPECT_EQ(s.ScalingMode, 2u);
    EXPECT_EQ(s.ColorMode, QStringLiteral("HTML"));
    EXPECT_EQ(std::vector<bool>({s.AutoClipboard, s.LowerCase, copy.SmartPad().InsertDateTime, s.HighlightActiveLine,
                                 s.AutoUpdate}),
              std::vector<bool>({false, true, false, true, false}));
}

TEST_F(SettingsWindow, SwitchLabelTogglesAndDefaultSkinShowsTheFirst)
{
    Start([](TSettings &s) { s.SkinName = QStringLiteral("Default"); });
    EXPECT_FALSE(Run([](TFormSettings *d) {
        EXPECT_EQ(d->cbxSkin->currentIndex(), 0);
        // Starts from any label and keeps the one whose text names the clipboard switch. Clicking
        // that text must toggle the switch.
        auto *label = d->findChildren<QLabel *>().constFirst();
        for (QLabel *l : d->findChildren<QLabel *>())
            if (l->text() == QStringLiteral("Werte in die Zwischenablage kopieren"))
                label = l;
        const bool before = d->chkAutoClipboard->isChecked();
        QTest::mouseClick(label, Qt::LeftButton);
        EXPECT_NE(d->chkAutoClipboard->isChecked(), before);
        // Cancel makes Run return false and leaves the file untouched.
        d->btnCancel->click();
    }));
}

TEST(SettingsWindowLists, ScalingEntriesByScreenHeight)
{
    // Each pair is a screen height and the expected number of entries. The count steps up at 1050,
    // 1440 and 2160, and the highest step reaches "300 %".
    const std::pair<int, int> cases[] = {{1049, 2}, {1050, 3}, {1439, 3}, {1440, 4}, {2159, 4}, {2160, 7}};
    for (const auto &[height, count] : cases)
        EXPECT_EQ(TFormSettings::ScalingEntries(height).size(), count) << height;
    EXPECT_EQ(TFormSettings::ScalingEntries(2160).constLast(), QStringLiteral("300 %"));
    // Modifier 6 is SHIFT + CTRL and 0x77 is F8, joined with " + ".
    EXPECT_EQ(TFormSettings::HotKeyText(6, 0x77), QStringLiteral("SHIFT + CTRL + F8"));
}

TEST_F(SettingsWindow, EnabledStatesFollowEveryChange)
{
    Start([](TSettings &s) {
        s.SmartPad().HotKey = true;
        s.SmartPad().HotKeyModifier = 2;
        s.SmartPad().HotKeyVirtualKey = 'S';
    });
    // The screen is set before Start, so the window built in Run sees 1049 lines and offers two
    // scaling entries.
    FUI.Screen = QSize(1920, 1049);
    EXPECT_TRUE(Run([](TFormSettings *d) {
        EXPECT_EQ(d->cbxScalingMode->count(), 2);
        EXPECT_TRUE(d->chkModCTRLSmartPad->isEnabled());
        // The SmartPad row has only CTRL (modifier 2), so unchecking it leaves an active hotkey
        // without a modifier. OK is then disabled.
        d->chkModCTRLSmartPad->setChecked(false); // active row without modifier
        EXPECT_FALSE(d->btnOK->isEnabled());
        // Turning the row off disables its controls and drops it from the check, so OK is enabled
        // again.
        d->chkHotKeySmartPad->setChecked(false); // off: ignored
        EXPECT_FALSE(d->chkModCTRLSmartPad->isEnabled());
        EXPECT_FALSE(d->cbxVKCustomSmartPad->isEnabled());
        EXPECT_TRUE(d->btnOK->isEnabled());
        d->chkModCTRL->setChecked(false);
        // The main row now has no modifier, so OK is disabled. Checking ALT alone makes it valid
        // and stores modifier 1.
        d->chkModALT->setChecked(false);
        EXPECT_FALSE(d->btnOK->isEnabled());
        d->chkModALT->setChecked(true);
        d->btnOK->click();
    }));
    TSettings s = Stored();
    EXPECT_FALSE(s.SmartPad().HotKey);
    EXPECT_EQ(s.HotKeyModifier, 1);

    // The services are rebuilt so the second window reads a file with skins turned off.
    FShared.reset();
    Start([](TSettings &t) { t.SkinEnabled = false; });
    EXPECT_FALSE(Run([](TFormSettings *d) {
        // With skins off, the skin list and both sliders are disabled.
        EXPECT_FALSE(d->cbxSkin->isEnabled());
        EXPECT_FALSE(d->tbrHueOffset->isEnabled());
        EXPECT_FALSE(d->tbrBrightness->isEnabled());
        QTest::keyClick(d, Qt::Key_Escape);
    }));
}

TEST_F(SettingsWindow, PreviewIsRolledBackOnEveryCloseButOk)
{
    // Each entry closes the window a different way without OK. All three must leave the settings,
    // the palette and the file as they were.
    const std::function<void(TFormSettings *)> closes[] = {
        [](TFormSettings *d) { d->btnCancel->click(); },
        [](TFormSettings *d) { QTest::keyClick(d, Qt::Key_Escape); },
        [](TFormSettings *d) { d->close(); },
    };
    for (const auto &close : closes) {
        // Each pass starts from the same stored hue 40 and brightness -20, with the Air palette
        // applied at start.
        FShared.reset();
        Start([](TSettings &s) {
            s.HueOffset = 40;
            s.Brightness = -20;
        });
        // The raw bytes are kept to prove that no close path rewrites the file.
        const QByteArray file = ReadFile(ConfigFile());
        EXPECT_EQ(WindowColor(), SkinColor(QStringLiteral("Air"), 40, -20));
        EXPECT_FALSE(Run([&](TFormSettings *d) {
            EXPECT_EQ(d->focusWidget(), d->cbxSkin);
            d->cbxSkin->setCurrentText(QStringLiteral("Wood"));
            // Picking a skin resets the hue slider to 0.
            EXPECT_EQ(d->tbrHueOffset->value(), 0);
            // Gives the event loop 50 ms before the preview colour is checked.
            QTest::qWait(50);
            // The preview keeps the stored hue and brightness.
            EXPECT_EQ(WindowColor(), SkinColor(QStringLiteral("Wood"), 40, -20));
            close(d);
        }));
        EXPECT_EQ(Settings().SkinName, QStringLiteral("Air"));
        EXPECT_EQ(Settings().HueOffset, 40);
        EXPECT_EQ(Settings().Brightness, -20);
        EXPECT_EQ(WindowColor(), SkinColor(QStringLiteral("Air"), 40, -20));
        EXPECT_EQ(ReadFile(ConfigFile()), file);
    }
}

TEST_F(SettingsWindow, OkAfterASkinStoresTheSliders)
{
    Start([](TSettings &s) {
        s.HueOffset = 40;
        s.Brightness = -20;
    });
    // OK after a skin change stores the reset sliders, so hue and brightness become 0 even though
    // 40 and -20 were stored.
    EXPECT_TRUE(Run([](TFormSettings *d) {
        d->cbxSkin->setCurrentText(QStringLiteral("Wood"));
        d->btnOK->click();
    }));
    EXPECT_EQ(Stored().SkinName, QStringLiteral("Wood"));
    EXPECT_EQ(Stored().HueOffset, 0);
    EXPECT_EQ(Stored().Brightness, 0);

    EXPECT_TRUE(Run([](TFormSettings *d) {
        d->cbxSkin->setCurrentText(QStringLiteral("Air"));
        // Hue 100 on Air is previewed live, with brightness still 0.
        d->tbrHueOffset->setValue(100);
        QTest::qWait(50);
        EXPECT_EQ(WindowColor(), SkinColor(QStringLiteral("Air"), 100, 0));
        d->tbrBrightness->setValue(30);
        // A double click on the brightness label puts its slider back to 0 (30 → 0), so OK stores
        // 0.
        QTest::mouseDClick(d->lblBrightness, Qt::LeftButton);
        EXPECT_EQ(d->tbrBrightness->value(), 0);
        d->btnOK->click();
    }));
    EXPECT_EQ(Stored().HueOffset, 100);
    EXPECT_EQ(Stored().Brightness, 0);
}

TEST_F(SettingsWindow, OneCombinationOnTwoRowsIsRefused)
{
    Start([](TSettings &s) {
        s.ToDoList().HotKey = true;
        s.ToDoList().HotKeyModifier = 2;
        s.ToDoList().HotKeyVirtualKey = 'T';
    });
    const QByteArray file = ReadFile(ConfigFile());
    QString text;
    EXPECT_FALSE(Run([&](TFormSettings *d) {
        // The to-do row becomes CTRL + ALT (2 | 1 = 3) with SPACE. That is the main hotkey's 3 and
        // 32 from Start, so OK is refused.
        d->chkModALTToDoList->setChecked(true);
        d->cbxVKCustomToDoList->setCurrentText(QStringLiteral("SPACE"));
        // The box answer is set up before the click, because the click opens the box modally.
        const auto box = AnswerTitled(QStringLiteral("Einstellungen"), QMessageBox::Ok, &text);
        d->btnOK->click();
        EXPECT_TRUE(box->Answered());
        // The refused OK leaves the window open, and Cancel then closes it without writing.
        EXPECT_TRUE(d->isVisible());
        d->btnCancel->click();
    }));
    EXPECT_EQ(text, QStringLiteral("Die Tastenkombination CTRL + ALT + SPACE ist mehrfach vergeben.\nBitte wählen Sie "
                                   "für jeden Hotkey eine eigene Tastenkombination."));
    EXPECT_EQ(ReadFile(ConfigFile()), file);
}

class ProgramData : public SettingsWindow
{
protected:
    void SetUp() override
    {
        SettingsWindow::SetUp();
        // Every backup test starts from colour mode "Delphi". A restore must bring that value
        // back.
        Start([](TSettings &s) { s.ColorMode = QStringLiteral("Delphi"); });
        // The order is fixed and used below: index 0 is the settings file, 1 the command list, 2
        // the SmartPad text and 3 the to-do file.
        FFiles = {ConfigFile(), FShared->ConfigXml(), TSmartPadFile::GetContentFile(), FShared->ToDoList().FileName()};
        TCommandList commands;
        TCommandItem item;
        item.ShortCut = QStringLiteral("grüß");
        item.Execute = QStringLiteral("/bin/true");
        commands.Add(item);
        ASSERT_TRUE(commands.Save(FFiles[1]));
        // Non-ASCII text and a CRLF break check that the bytes come back unchanged.
        WriteFile(FFiles[2], "Notiz über Öfen\r\nzweite Zeile");
        ASSERT_TRUE(FShared->ToDoList().AddItem(QStringLiteral("Brötchen holen"), NormalPriority));
        FBackup = FDir.filePath(QStringLiteral("sicherung"));
    }
    QList<QByteArray> Current() const
    {
        QList<QByteArray> list;
        for (const QString &f : FFiles)
            list << ReadFile(f);
        return list;
    }
    // Opens the window and triggers the menu entry; the answers are set up before.
    void RunMenu(QAction *TFormSettings::*entry, const std::function<void(TFormSettings *)> &after = {})
    {
        Run([&](TFormSettings *d) {
            EXPECT_EQ(d->btnSettings->menu(), d->ppmSettings);
            (d->*entry)->trigger();
            if (after)
                after(d);
            d->btnCancel->click();
        });
    }

    QStringList FFiles;
    QString FBackup;
};

TEST_F(ProgramData, BackupThenRestoreRoundTrip)
{
    QString text;
    {
        // The answers are created before the menu runs, because every dialog they handle opens
        // modally inside it.
        const auto file = AnswerFileDialog(QStringLiteral("Programmdaten sichern..."), FBackup);
        const auto info = AnswerTitled(QStringLiteral("Hinweis"), QMessageBox::Ok, &text);
        RunMenu(&TFormSettings::mniBackup);
        EXPECT_TRUE(info->Answered());
    }
    EXPECT_EQ(text, QStringLiteral("Die Programmdaten wurden erfolgreich gesichert."));
    // The dialog was given the name without a suffix, and the default suffix adds ".zvb".
    const QString backup = FBackup + QStringLiteral(".zvb");
    ASSERT_TRUE(QFile::exists(backup));
    const QList<QByteArray> saved = Current();

    // Everything changes; a restore brings it back and the window shows it.
    Settings().ColorMode = QStringLiteral("HTML");
    ASSERT_TRUE(Settings().Save());
    WriteFile(FFiles[1], "<?xml version=\"1.0\"?><commands/>");
    WriteFile(FFiles[2], "anderer Text");
    ASSERT_TRUE(FShared->ToDoList().AddItem(QStringLiteral("Zweiter Eintrag"), NormalPriority));
    // The in-memory command list is reloaded from the emptied file, so the later count of 1 can
    // only come from the restore.
    FShared->CommandList().Load(FFiles[1]);
    const QList<QByteArray> changed = Current();

    // "Nein" changes nothing.
    {
        const auto file = AnswerFileDialog(QStringLiteral("Programmdaten wiederherstellen..."), backup);
        const auto question = AnswerTitled(QStringLiteral("Bestätigen"), QMessageBox::No, &text);
        RunMenu(&TFormSettings::mniRestore);
        EXPECT_TRUE(question->Answered());
    }
    // The constant's \r breaks show up as \n in the box text.
    EXPECT_EQ(text, QString(TFormSettings::RestoreQuestion).replace(u'\r', u'\n'));
    EXPECT_EQ(Current(), changed);

    {
        const auto file = AnswerFileDialog(QStringLiteral("Programmdaten wiederherstellen..."), backup);
        const auto question = AnswerTitled(QStringLiteral("Bestätigen"), QMessageBox::Yes);
        const auto info = AnswerTitled(QStringLiteral("Hinweis"), QMessageBox::Ok, &text);
        // While the window is still open, its colour-mode combo must already show the restored
        // "Delphi".
        RunMenu(&TFormSettings::mniRestore, [](TFormSettings *d) {
            EXPECT_EQ(d->cbxColorMode->currentText(), QStringLiteral("Delphi"));
        });
        EXPECT_TRUE(info->Answered());
    }
    EXPECT_EQ(text, QStringLiteral("Die Programmdaten wurden erfolgreich wiederhergestellt."));
    EXPECT_EQ(Current(), saved);
    EXPECT_EQ(Settings().ColorMode, QStringLiteral("Delphi"));
    ASSERT_EQ(FShared->CommandList().Count(), 1);
    EXPECT_EQ(FShared->CommandList()[0].ShortCut, QStringLiteral("grüß"));
    ASSERT_EQ(FShared->ToDoList().Count(), 1);
    EXPECT_EQ(FShared->ToDoList().Item(0).Title(), QStringLiteral("Brötchen holen"));
}

// An open SmartPad takes the restored text (its closing save would write the old one back) and
// an open to-do list shows the restored entries.
TEST_F(ProgramData, RestoreReachesOpenWindows)
{
    // The to-do list for the backup gets "Eins", is pointed at another file, and then gets "Zwei".
    // After the restore the open list must show both entries.
    TZVToDoList backupList;
    ASSERT_TRUE(backupList.AddItem(QStringLiteral("Eins"), NormalPriority));
    const QString backup = FBackup + QStringLiteral(".zvb");
    QStringList files = FFiles;
    const QString otherToDo = FDir.filePath(QStringLiteral("andere.xml"));
    backupList.SetFileName(otherToDo);
    ASSERT_TRUE(backupList.AddItem(QStringLiteral("Zwei"), NormalPriority));
    files[3] = otherToDo;
    WriteFile(FDir.filePath(QStringLiteral("pad.txt")), "wiederhergestellter Text");
    files[2] = FDir.filePath(QStringLiteral("pad.txt"));
    // The backup is made directly from the files list, with the SmartPad and to-do entries
    // pointing at these other files.
    ASSERT_TRUE(TProgramDataBackup(files).Backup(backup));

    bool checked = false;
    // Windows nest: the SmartPad opens, inside it the to-do list, and inside that the settings
    // window, which does the restore while both stay open.
    TModalAnswer pad([&](QWidget *w) {
        auto *smartPad = qobject_cast<TFormSmartPad *>(w);
        if (!smartPad)
            return false;
        EXPECT_EQ(smartPad->Editor()->text(), QStringLiteral("Notiz über Öfen\r\nzweite Zeile"));
        TModalAnswer toDo([&](QWidget *v) {
            auto *list = qobject_cast<TFormToDoList *>(v);
            if (!list)
                return false;
            auto shows = [list](const QString &text) {
                return !list->lvToDo->findItems(text, Qt::MatchContains | Qt::MatchRecursive).isEmpty();
            };
            EXPECT_TRUE(shows(QStringLiteral("Brötchen holen")));
            const auto file = AnswerFileDialog(QStringLiteral("Programmdaten wiederherstellen..."), backup);
            const auto question = AnswerTitled(QStringLiteral("Bestätigen"), QMessageBox::Yes);
            const auto info = AnswerTitled(QStringLiteral("Hinweis"), QMessageBox::Ok);
            RunMenu(&TFormSettings::mniRestore);
            EXPECT_TRUE(info->Answered());
            // After the restore, the open list drops the old entry and shows the restored ones.
            EXPECT_FALSE(shows(QStringLiteral("Brötchen holen")));
            EXPECT_TRUE(shows(QStringLiteral("Eins")));
            EXPECT_TRUE(shows(QStringLiteral("Zwei")));
            EXPECT_EQ(smartPad->Editor()->text(), QStringLiteral("wiederhergestellter Text"));
            checked = true;
            // Closing the list ends its modal loop, then the SmartPad closes. That close saves its
            // editor text, which must now be the restored text.
            list->close();
            return true;
        });
        TFormToDoList::Execute();
        EXPECT_TRUE(toDo.Answered());
        smartPad->close();
        return true;
    });
    TFormSmartPad::Execute();
    EXPECT_TRUE(pad.Answered());
    EXPECT_TRUE(checked);
    EXPECT_EQ(ReadFile(FFiles[2]), QByteArray("wiederhergestellter Text"));
    EXPECT_EQ(FShared->ToDoList().Count(), 2);
}

TEST_F(ProgramData, DamagedBackupIsRefusedWithTheGermanErrorAndNothingChanges)
{
    // Only the second case starts with "ZVB", so only it reaches the confirmation question. Both
    // must end in the same restore error.
    const QByteArray cases[] = {"PK\x03\x04 kein Backup", QByteArray("ZVB") + QByteArray::fromHex("ffffffffffffff7f") + "x"};
    const QList<QByteArray> before = Current();
    // The folder listing is taken first so a failed restore can be shown to leave no extra files
    // behind.
    const QStringList entries = ziventest::FolderEntries(FData);
    for (const QByteArray &bytes : cases) {
        WriteFile(FBackup + QStringLiteral(".zvb"), bytes);
        QString text;
        const bool asks = bytes.startsWith("ZVB");
        const auto file = AnswerFileDialog(QStringLiteral("Programmdaten wiederherstellen..."), FBackup + QStringLiteral(".zvb"));
        const auto question = AnswerTitled(QStringLiteral("Bestätigen"), QMessageBox::Yes);
        const auto error = AnswerTitled(QStringLiteral("Fehler beim Wiederherstellen"), QMessageBox::Ok, &text);
        RunMenu(&TFormSettings::mniRestore);
        EXPECT_TRUE(error->Answered());
        EXPECT_EQ(question->Answered(), asks);
        EXPECT_EQ(text, QString(TFormSettings::RestoreError).replace(u'\r', u'\n'));
        EXPECT_EQ(Current(), before);
        EXPECT_EQ(ziventest::FolderEntries(FData), entries);
    }
}

TEST_F(ProgramData, FailedBackupShowsWhyAndKeepsTheEarlierOne)
{
    const QString backup = FBackup + QStringLiteral(".zvb");
    WriteFile(backup, "frühere Sicherung");
    // Permissions are cleared and the file removed, so a folder can take its place at the same
    // path.
    QFile::setPermissions(FFiles[2], QFileDevice::Permissions());
    QFile::remove(FFiles[2]);
    QDir().mkpath(FFiles[2]); // a folder where the SmartPad file belongs: unreadable as a file
    QString text;
    {
        const auto file = AnswerFileDialog(QStringLiteral("Programmdaten sichern..."), backup);
        // The target already exists, so a box with the dialog's own title asks whether to replace
        // it, and Yes is answered.
        const auto replace = AnswerTitled(QStringLiteral("Programmdaten sichern..."), QMessageBox::Yes);
        const auto error = AnswerTitled(QStringLiteral("Fehler beim Sichern"), QMessageBox::Ok, &text);
        RunMenu(&TFormSettings::mniBackup);
        EXPECT_TRUE(replace->Answered());
        EXPECT_TRUE(error->Answered());
    }
    // The error text starts with a fixed sentence and a line break, followed by the reason. The
    // earlier backup's bytes must survive the failure.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Die Programmdaten konnten nicht gesichert werden:\n"))) << text.toStdString();
    EXPECT_EQ(ReadFile(backup), QByteArray("frühere Sicherung"));
}

} // namespace
