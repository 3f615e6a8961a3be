// Compile time of one generated 10,000-line macro: the macro editor's path (its window's host with
// the whole vocabulary and the window classes declared, Compile(false)) and a bare engine, best of 10.
// run.sh puts Lua's load() and Python's compile() of the same program beside it.
#include <app/settings.h>
#include <script/engine/engine.h>
#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>
#include <tools/macroeditor/formmacroeditor.h>
#include <tools/toolservices.h>
#include <ui/scriptforms/scriptforms.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double BestOf10(const std::function<bool()> &compile)
{
    double best = 1e9;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!compile()) {
            std::fprintf(stderr, "compile failed\n");
            std::exit(1);
        }
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: compiletime FILE.zvm\n");
        return 3;
    }
    const QString fileName = QString::fromLocal8Bit(argv[1]);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 3;
    const QString source = QString::fromUtf8(file.readAll());

    QTemporaryDir dir;
    ziven::TSettings settings(dir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1"));
    settings.Load();
    ziven::ToolServices().DataFolder = dir.path();
    ziven::ToolServices().Settings = &settings;
    ziven::TScriptGlobals globals;
    ziven::TScriptHostServices services;
    services.Globals = &globals;
    services.DeclareWindowClasses = ziven::RegisterScriptForms;
    services.EndRunWindows = ziven::EndScriptForms;
    ziven::TDataModScript::SetServices(services);
    // The editor window's own host compiles what the window holds.
    ziven::TFormMacroEditor editor;
    if (!editor.LoadFile(fileName))
        return 3;
    const double editorMs = BestOf10([&] { return editor.ScriptEngine().Compile(false); });

    zvengine::TEngine engine;
    const double bareMs = BestOf10([&] { return engine.Compile(source); });
    std::printf("editor_ms=%.2f bare_ms=%.2f\n", editorMs, bareMs);
    return 0;
}
