// Writes the README's screenshots of the command manager, the about window and the settings:
//   QT_QPA_PLATFORM=offscreen config_screenshots OUTPUT_FOLDER
// Not a test; run by hand when the windows change.

#include <config/formabout.h>
#include <config/formcommands.h>
#include <config/formsettings.h>

#include <app/datamodshared.h>
#include <ui/widgets/widgetservices.h>

#include <commands/commandlist.h>
#include <korvel/formatsettings.h>

#include <QApplication>
#include <QDate>
#include <QIcon>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace ziven;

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
    korvel::SetLanguageFormat(korvel::lfGerman);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QApplication::setWindowIcon(QIcon(QStringLiteral(ZIVEN_SOURCE_DIR "/resources/icons/ziven-64.png")));

    TCommandList commands;
    const char *const rows[][4] = {
        {"g", "Google-Suche", "https://www.google.de/search?q={1}", "goo, such"},
        {"wp", "Wikipedia", "https://de.wikipedia.org/wiki/{1}", "wiki"},
        {"ed", "Text-Editor", "/usr/bin/gedit", ""},
        {"term", "Terminal", "/usr/bin/xterm", "konsole"},
        {"ping", "Ping an einen Rechner", "/bin/ping -c 4 {1}", ""},
        {"wetter", "Wetter abrufen", "wetter.zvm {1}", "wt"},
        {"doku", "Projekt-Handbuch", "~/Dokumente/handbuch.pdf", ""},
    };
    for (const auto &row : rows) {
        TCommandItem item;
        item.ShortCut = QString::fromUtf8(row[0]);
        item.Description = QString::fromUtf8(row[1]);
        item.Execute = QString::fromUtf8(row[2]);
        item.Aliases = QString::fromUtf8(row[3]);
        item.Flags = item.Execute.contains(QLatin1String("{1}")) ? std::uint32_t(cfClipboardParam) : 0u;
        commands.Add(item);
    }
    {
        TFormCommands form(commands, QString());
        form.Prepare(QStringLiteral("g"));
        form.resize(820, 480);
        form.show();
        QTest::qWait(200);
        form.grab().save(out + QStringLiteral("/commandmanager.png"));
    }
    {
        TAboutInfo info;
        info.Version = QStringLiteral("4.0.0.1");
        info.FileDate = QDate::currentDate();
        info.Website = QStringLiteral("https://ziven.example");
        TFormAbout about(info);
        about.show();
        QTest::qWait(200);
        about.grab().save(out + QStringLiteral("/about.png"));
    }
    {
        TWidgetServices ui;
        const QString data = home.filePath(QStringLiteral("daten"));
        const QString program = home.filePath(QStringLiteral("ziven"));
        TDataModShared shared({program, QStringLiteral("/datafolder=") + data}, program, QStringLiteral("4.0.0.1"), &ui);
        shared.Settings().SkinEnabled = true;
        shared.Settings().SkinName = QStringLiteral("Cardwell");
        shared.Settings().SmartPad().HotKey = true;
        shared.Settings().SmartPad().HotKeyModifier = 3;
        shared.Settings().SmartPad().HotKeyVirtualKey = 'Q';
        shared.Settings().AutoClipboard = true;
        shared.Settings().HighlightActiveLine = true;
        shared.UpdateSkin();
        TFormSettings settings(shared);
        settings.show();
        QTest::qWait(200);
        settings.grab().save(out + QStringLiteral("/settings.png"));
    }
    return 0;
}
