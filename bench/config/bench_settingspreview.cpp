// The settings window's live preview: a hue step until every window is repainted and the event
// queue is idle, with the command line, this dialog and a 10,000-line SmartPad open, beside
// QApplication::setPalette of the same precomputed palettes (Qt's own cost of a palette change).
// Run under xvfb-run with openbox for figures of a real display; offscreen without DISPLAY.
// Counter median_ms: the median of the 100 steps.

#include <app/datamodshared.h>
#include <config/formsettings.h>
#include <tools/smartpad/formsmartpad.h>
#include <tools/smartpad/smartpadfile.h>
#include <ui/commandline/formmain.h>
#include <ui/skins/skinmanager.h>
#include <ui/widgets/widgetservices.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int Steps = 100;

struct TScene
{
    QTemporaryDir Home;
    std::unique_ptr<QApplication> App;
    std::unique_ptr<ziven::TWidgetServices> UI;
    std::unique_ptr<ziven::TDataModShared> Shared;
    std::unique_ptr<ziven::TFormMain> Main;
    std::unique_ptr<ziven::TFormSettings> Settings;
    ziven::TFormSmartPad *SmartPad = nullptr;
};

TScene &Scene()
{
    // Left to the process's end: tearing windows down after main() meets a finished application.
    static TScene &scene = *new TScene;
    static bool made = false;
    if (made)
        return scene;
    made = true;
    qputenv("HOME", scene.Home.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", scene.Home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ziven";
    static char *argv[] = {name, nullptr};
    scene.App = std::make_unique<QApplication>(argc, argv);
    const QString program = scene.Home.filePath(QStringLiteral("ziven"));
    scene.UI = std::make_unique<ziven::TWidgetServices>();
    scene.Shared = std::make_unique<ziven::TDataModShared>(
        QStringList{program, QStringLiteral("/standalone"), QStringLiteral("/datafolder=") + scene.Home.path() + u'/'},
        program, QStringLiteral("4.0.0.1"), scene.UI.get());
    scene.Shared->Settings().SkinEnabled = true;
    scene.Shared->Settings().SkinName = QStringLiteral("Air");
    scene.Shared->UpdateSkin();
    ziven::TFormMainServices services;
    services.Settings = &scene.Shared->Settings();
    services.Commands = &scene.Shared->CommandList();
    services.ObServer = &scene.Shared->ObServer();
    services.ToDoList = &scene.Shared->ToDoList();
    services.ShowTray = false;
    scene.Main = std::make_unique<ziven::TFormMain>(services);
    scene.Main->show();
    QFile text(ziven::TSmartPadFile::GetContentFile());
    text.open(QIODevice::WriteOnly);
    for (int i = 0; i < 10000; ++i)
        text.write("Zeile " + QByteArray::number(i) + " des SmartPads mit etwas Text darin\n");
    text.close();
    scene.SmartPad = new ziven::TFormSmartPad(nullptr);
    scene.SmartPad->LoadContent();
    scene.SmartPad->show();
    scene.Settings = std::make_unique<ziven::TFormSettings>(*scene.Shared);
    scene.Settings->show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    return scene;
}

// Until the queue is idle and the repaints are done.
void Settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Times each step until all is repainted and the queue is idle; median_ms is the median step.
void TimeSteps(benchmark::State &state, const std::function<void(int step)> &step)
{
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        step(++i);
        Settle();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
}

int Hue(int step)
{
    return (step * 37) % 256;
}

void BM_HuePreview(benchmark::State &state)
{
    TScene &scene = Scene();
    TimeSteps(state, [&scene](int step) { scene.Settings->tbrHueOffset->setValue(Hue(step)); });
}
BENCHMARK(BM_HuePreview)->Iterations(Steps)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same steps without the dialog: the skin engine and the windows' own reaction to it.
void BM_UpdateSkin(benchmark::State &state)
{
    TScene &scene = Scene();
    TimeSteps(state, [&scene](int step) {
        scene.Shared->Settings().HueOffset = Hue(step);
        scene.Shared->UpdateSkin();
    });
}
BENCHMARK(BM_UpdateSkin)->Iterations(Steps)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SetPalette(benchmark::State &state)
{
    Scene();
    std::vector<QPalette> palettes;
    for (int i = 1; i <= Steps; ++i)
        palettes.push_back(ziven::TSkinManager::Palette(QStringLiteral("Air"), Hue(i), 0));
    TimeSteps(state, [&palettes](int step) { QApplication::setPalette(palettes[size_t(step - 1) % palettes.size()]); });
}
BENCHMARK(BM_SetPalette)->Iterations(Steps)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
