// desktopentryread FOLDER...: reads the applications of the folders twice in a fresh process
// and prints both times: the first read parses every file, the second is the cache's answer.
#include <korvel/desktopentry.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList folders = app.arguments().mid(1);
    const QStringList desktops = korvel::desktopentry::CurrentDesktops();
    QElapsedTimer timer;
    timer.start();
    const auto first = korvel::desktopentry::ReadApplications(folders, desktops);
    const double cold = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const auto second = korvel::desktopentry::ReadApplications(folders, desktops);
    const double warm = double(timer.nsecsElapsed()) / 1e6;
    std::printf("entries=%lld cold=%.3f warm=%.3f\n", static_cast<long long>(first.size()), cold, warm);
    return first.size() == second.size() ? 0 : 1;
}
