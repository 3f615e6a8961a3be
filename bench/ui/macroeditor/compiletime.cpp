// Compile time of one generated 10,000-line macro: the macro editor's path (a host with the whole
// vocabulary and the window classes declared, Compile(false)) and a bare engine, best of 10.
// run.sh puts Lua's load() and Python's compile() of the same program beside it.
#include <script/engine/engine.h>
#include <script/host/datamodscript.h>
#include <script/host/scriptglobals.h>
#include <ui/scriptforms/scriptforms.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

class TSourceOnly : public ziven::IZVScriptEditor
{
public:
    QString Source;
    QString Text() const override { return Source; }
    int TopLine() const override { return 1; }
    int VisibleLines() const override { return 40; }
    void SetTopLine(int) override {}
    void SetCaret(int, int) override {}
    void EnsureCaretVisible() override {}
    void FocusEditor() override {}
    void Repaint() override {}
};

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
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 3;
    const QString source = QString::fromUtf8(file.readAll());

    ziven::TScriptGlobals globals;
    ziven::TScriptHostServices services;
    services.Globals = &globals;
    services.DeclareWindowClasses = ziven::RegisterScriptForms;
    services.EndRunWindows = ziven::EndScriptForms;
    ziven::TDataModScript::SetServices(services);
    ziven::TDataModScript host;
    TSourceOnly editor;
    editor.Source = source;
    host.SetEditor(&editor);
    const double editorMs = BestOf10([&] { return host.Compile(false); });

    const double bareMs = BestOf10([&] {
        zvengine::TEngine engine;
        return engine.Compile(source);
    });
    std::printf("editor_ms=%.2f bare_ms=%.2f\n", editorMs, bareMs);
    return 0;
}
