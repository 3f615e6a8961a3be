// The costs that recur while the small windows are open: the magnifier's frame (a 50 × 50 screen
// grab and the 200 × 200 lens painted from it, 33 times a second), building a message dialog,
// and the calculator's result text. The screen grab needs an X display (run under xvfb-run);
// without one the grab is skipped and the rest runs on the offscreen platform.

#include <korvel/dialogs/kvdialog.h>
#include <ui/widgets/calcengine.h>
#include <ui/widgets/magnifier.h>
#include <ui/widgets/screencolor.h>

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "bench_widgets";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

bool CanGrab()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void BM_MagnifierGrab(benchmark::State &state)
{
    App();
    if (!CanGrab()) {
        state.SkipWithError("needs an X display");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ziven::GrabScreenAround(QPoint(300, 300), QSize(50, 50)));
}
BENCHMARK(BM_MagnifierGrab)->Unit(benchmark::kMicrosecond);

void BM_MagnifierPaint(benchmark::State &state)
{
    App();
    ziven::TMagnifier lens;
    lens.Start(); // one refresh, so that there is a picture to magnify
    lens.Stop();
    QImage target(lens.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        lens.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_MagnifierPaint)->Unit(benchmark::kMicrosecond);

void BM_MessageDialogPrepare(benchmark::State &state)
{
    App();
    const QString text = QStringLiteral("Auf dem Datenträger \"/media/stick\" befindet sich nicht mehr genügend "
                                        "Platz,\rum die Datei vollständig abspeichern zu können!");
    for (auto _ : state) {
        auto dialog = korvel::TKVDialog::Prepare(korvel::dtQuestion, QStringLiteral("Datei kopieren"), text,
                                                 nullptr, {}, QStringLiteral("&Ok"), QStringLiteral("&Schließen"));
        benchmark::DoNotOptimize(dialog.get());
    }
}
BENCHMARK(BM_MessageDialogPrepare)->Unit(benchmark::kMicrosecond);

void BM_FormatCalcResult(benchmark::State &state)
{
    long double value = 3.14159L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ziven::FormatCalcResult(value));
        value += 1.001L;
    }
}
BENCHMARK(BM_FormatCalcResult);

} // namespace
