/*
 * Gives each command manager test its own temporary folder for the command file. SetUp points the
 * script host and tool services at that folder. TearDown destroys the form, then clears the form
 * hooks and both services. A test fills the file with Store, which reloads FShared, then calls
 * Open to show the form over FShared and FFile. Row, Select and Selected map shortcuts to rows of
 * the form's filtered list, and FileBytes and Reloaded read back what the form saved. AnswerBox
 * sets up the answer to a message box that the next action raises.
 */
#pragma once

// Shared set-up of the command manager tests: a data folder with a command file, loaded into a
// shared list by the real TCommandList, and the manager open over it.

#include <config/commandsmodel.h>
#include <config/formcommands.h>

#include <commands/commandlist.h>
#include <korvel/formatsettings.h>
#include <script/host/datamodscript.h>
#include <tools/toolservices.h>

#include "../tools/toolstestenv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ziventest {

class CommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare German button texts, messages and formatted values, so the language
        // format is set before any form is built.
        korvel::SetLanguageFormat(korvel::lfGerman);
        // Each test gets its own empty folder, removed with the fixture; if the folder could not
        // be created, SetUp stops here.
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("ziven.xml"));
        ziven::TScriptHostServices script;
        script.DataFolder = FDir.path();
        ziven::TDataModScript::SetServices(script);
        ziven::ToolServices().DataFolder = FDir.path();
    }
    void TearDown() override
    {
        // The form is destroyed first, while the hooks and services it was opened with are still
        // in place.
        FForm.reset();
        // Hooks() is shared by all forms, so the editor and library hooks a test sets would
        // otherwise carry over into the next test.
        ziven::TFormCommands::Hooks() = ziven::TCommandsHooks();
        ziven::TDataModScript::SetServices({});
        ziven::ToolServices() = ziven::TToolServices();
    }

    // Only the four text fields are set and everything else keeps its default; Execute defaults to
    // /bin/true, a program that exists.
    static ziven::TCommandItem Item(const QString &shortCut, const QString &description = {},
                                    const QString &execute = QStringLiteral("/bin/true"), const QString &aliases = {})
    {
        ziven::TCommandItem item;
        item.ShortCut = shortCut;
        item.Description = description;
        item.Execute = execute;
        item.Aliases = aliases;
        return item;
    }
    /// Writes the command file with these commands and loads it into the shared list.
    void Store(const QList<ziven::TCommandItem> &items)
    {
        // The items reach FShared only by loading the saved file, so FShared holds what the file
        // format keeps rather than the items exactly as given.
        ziven::TCommandList list;
        for (const auto &item : items)
            list.Add(item);
        ASSERT_TRUE(list.Save(FFile));
        ASSERT_TRUE(FShared.Load(FFile));
    }
    QByteArray FileBytes() const
    {
        QFile file(FFile);
        // A missing or unreadable file gives an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    ziven::TCommandList Reloaded() const
    {
        ziven::TCommandList list;
        list.Load(FFile);
        return list;
    }
    void Open(const QString &preset = {})
    {
        // Assigning to FForm destroys any form left from an earlier Open in the same test.
        FForm = std::make_unique<ziven::TFormCommands>(FShared, FFile);
        FForm->Prepare(preset);
        FForm->show();
        FForm->activateWindow();
        // Key clicks and focus checks in the tests need the form to be the active window, so a
        // form that never becomes active aborts the test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
        QApplication::processEvents();
    }
    int Row(const QString &shortCut) const
    {
        // Rows are counted in the form's filtered list, not in FShared or the file; the result is
        // -1 when the shortcut is not shown, and Select then passes -1 on to SelectRow.
        const auto &list = FForm->FilterCommands();
        for (int i = 0; i < list.Count(); ++i)
            if (list[i].ShortCut == shortCut)
                return i;
        return -1;
    }
    void Select(const QString &shortCut)
    {
        FForm->lvCommands->setFocus();
        FForm->SelectRow(Row(shortCut));
        QApplication::processEvents();
    }
    QString Selected() const
    {
        const int row = FForm->SelectedRow();
        // Nothing selected gives an empty string.
        return row < 0 ? QString() : FForm->FilterCommands()[row].ShortCut;
    }

    /// Answers the next message box with the button of that text ("&Ja", "&Nein"; "" takes the
    /// only button); the box's text lands in `text`.
    static std::unique_ptr<TModalAnswer> AnswerBox(const QString &button, QString *text = nullptr)
    {
        // The handler returns false for any window that is not a message box and when no button
        // matches; it returns true only after it has clicked a button.
        return std::make_unique<TModalAnswer>([button, text](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            if (text)
                *text = box->text();
            for (QAbstractButton *b : box->buttons()) {
                // With an empty button text, the first button in the box's list is clicked.
                if (button.isEmpty() || b->text() == button) {
                    b->click();
                    return true;
                }
            }
            return false;
        });
    }

    QTemporaryDir FDir;
    QString FFile;
    ziven::TCommandList FShared;
    std::unique_ptr<ziven::TFormCommands> FForm;
};

} // namespace ziventest
