// Writes the README's screenshot of the command line with three matches and the suggestion list:
//   QT_QPA_PLATFORM=offscreen commandline_screenshots OUTPUT_FOLDER
// Not a test; run by hand when the window changes.

#include <ui/commandline/formmain.h>
#include <ui/commandline/formlookup.h>

#include <app/settings.h>
#include <korvel/formatsettings.h>
#include <korvel/kvenvironment.h>
#include <tools/toolservices.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace ziven;

// The temporary folder serves as HOME and as the data folder. Standard-path test mode is switched
// on before QApplication is built, so the run does not write into the user's own settings.
int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // The German language format and the flag are set before any window is built, so the form
    // reads them when it is constructed.
    korvel::SetLanguageFormat(korvel::lfGerman);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    korvel::TKVEnvironment::SetFlag(QStringLiteral("CommandListValidated"), true);

    // There is no settings file in the new folder yet, so Load leaves the defaults, as on a first
    // start.
    TSettings settings(home.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1"));
    settings.Load();
    ToolServices().DataFolder = home.path();
    ToolServices().Settings = &settings;
    TCommandList commands;
    // Three of the five shortcuts start with "g" (g, gimp, git), so typing "g" below gives the
    // three matches the picture shows.
    const struct
    {
        const char *ShortCut, *Description, *Execute;
    } samples[] = {
        {"g", "Suche im Web", "https://www.example.org/search?q={1}"},
        {"gimp", "Bildbearbeitung", "gimp"},
        {"git", "Git-Status im Terminal", "x-terminal-emulator -e git status"},
        {"calc", "Taschenrechner", "gnome-calculator"},
        {"term", "Terminal", "x-terminal-emulator"},
    };
    for (const auto &s : samples) {
        TCommandItem item;
        item.ShortCut = QString::fromUtf8(s.ShortCut);
        item.Description = QString::fromUtf8(s.Description);
        item.Execute = QString::fromUtf8(s.Execute);
        commands.Add(item);
    }
    TFormMainServices services;
    services.Settings = &settings;
    services.Commands = &commands;
    services.ShowTray = false;
    TFormMain form(services);
    form.show();
    form.activateWindow();
    // If the window never becomes active, the program exits with 1 and writes no image.
    if (!QTest::qWaitForWindowActive(&form))
        return 1;
    form.Entry()->setFocus();
    QTest::keyClicks(form.Entry(), QStringLiteral("g"));
    // No waiting: the offscreen platform activates every window it shows, and a deactivated
    // command window hides its list.
    TFormLookup *lookup = TFormLookup::Instance();
    const QImage window = form.grab().toImage();
    const QImage list = lookup ? lookup->grab().toImage() : QImage();
    // This is the list's offset from the form's top-left corner; it is the zero point when there
    // is no list.
    const QPoint listAt = lookup ? lookup->pos() - form.pos() : QPoint();
    // The canvas is made big enough for both windows. For example, a 400×60 form with a 400×64
    // list at (0, 60) gives a 400×124 image. The ARGB32 format and the transparent fill leave any
    // part covered by neither window transparent.
    QImage shot(qMax(window.width(), listAt.x() + list.width()), qMax(window.height(), listAt.y() + list.height()),
                QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    QPainter painter(&shot);
    painter.drawImage(0, 0, window);
    if (lookup)
        painter.drawImage(listAt, list);
    painter.end();
    shot.save(out + QStringLiteral("/commandline.png"));
    std::printf("%s/commandline.png\n", qPrintable(out));
    // The list is hidden and the services are reset before `settings` goes out of scope, so
    // nothing keeps a pointer to it after main returns.
    TFormLookup::Hide();
    ToolServices() = TToolServices();
    return 0;
}
