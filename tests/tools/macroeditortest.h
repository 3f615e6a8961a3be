#pragma once

// Fixture of the macro editor tests: the real script host with the window classes of macros, an
// editor window opened on a macro, and steps taken while a run is on the stack.

#include "toolwindowtest.h"

#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>
#include <tools/macroeditor/formmacroeditor.h>
#include <ui/scriptforms/scriptforms.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace ziventest {

using ziven::TDataModScript;
using ziven::TFormMacroEditor;
using ziven::TScriptHostServices;

class MacroEditorTest : public TToolWindowTest
{
protected:
    void SetUp() override
    {
        TToolWindowTest::SetUp();
        TScriptHostServices host;
        host.Globals = &FGlobals;
        host.ObServer = &FBus;
        host.DataFolder = FDir.path();
        host.DeclareWindowClasses = ziven::RegisterScriptForms;
        host.EndRunWindows = ziven::EndScriptForms;
        TDataModScript::SetServices(host);
    }
    void TearDown() override
    {
        TDataModScript::SetServices({});
        TToolWindowTest::TearDown();
    }
    std::unique_ptr<TFormMacroEditor> Open(const QByteArray &macro, const QString &name = QStringLiteral("m.zvm"))
    {
        WriteFile(Path(name), macro);
        auto form = std::make_unique<TFormMacroEditor>();
        EXPECT_TRUE(form->LoadFile(Path(name)));
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->Editor()->setFocus();
        return form;
    }
    static std::pair<int, int> Caret(TFormMacroEditor &form)
    {
        int line = 0;
        int column = 0;
        form.Editor()->getCursorPosition(&line, &column);
        return {line + 1, column + 1};
    }
    static int MarkedLine(TFormMacroEditor &form, int marker)
    {
        const int line = form.Editor()->markerFindNext(0, 1 << marker);
        return line < 0 ? 0 : line + 1;
    }
    static void Key(TFormMacroEditor &form, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(form.Editor(), Qt::Key(key), mods);
    }

    ziven::TScriptGlobals FGlobals;
};

// Steps taken while a run is on the stack: each waits until its condition holds (polled), then
// acts. `start` is the key that begins the run and returns when it has ended.
inline QDialog *ShownForm();

class TDuringRun
{
public:
    struct TStep
    {
        std::function<bool()> Ready;
        std::function<void()> Act;
    };
    std::vector<TStep> Steps;

    // True when every step ran.
    bool Run(const std::function<void()> &start)
    {
        QTimer timer;
        timer.setInterval(5);
        size_t next = 0;
        int waited = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (next >= Steps.size() || waited > 2000)
                return;
            if (++waited > 2000) {
                // A step that never becomes ready fails the test instead of leaving the
                // macro's modal wait to ctest's timeout.
                TDataModScript::StopAllRuns();
                if (QDialog *shown = ShownForm())
                    shown->reject();
                return;
            }
            if (Steps[next].Ready()) {
                waited = 0;
                // The step's own keys may start a nested wait: the next step waits for them.
                Steps[next++].Act();
            }
        });
        timer.start();
        start();
        timer.stop();
        return next == Steps.size();
    }
};

// The form a macro shows (a top-level dialog of ours that is visible), or null.
inline QDialog *ShownForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible() && !qobject_cast<TFormMacroEditor *>(w)
            && dialog->findChild<QPushButton *>())
            return dialog;
    return nullptr;
}

inline QPushButton *ButtonOf(QDialog *form, const QString &text)
{
    for (QPushButton *b : form->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace ziventest
