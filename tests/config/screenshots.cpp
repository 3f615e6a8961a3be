// Writes the README's screenshots of the command manager, the macro library, the about window and
// the settings:
//   QT_QPA_PLATFORM=offscreen config_screenshots OUTPUT_FOLDER
// Not a test; run by hand when the windows change.

#include <config/formabout.h>
#include <config/formapplications.h>
#include <config/formcommands.h>
#include <config/formmacrolib.h>
#include <config/formsettings.h>
#include <script/host/datamodscript.h>

#include <app/datamodshared.h>
#include <ui/widgets/widgetservices.h>

#include "../support/httptestserver.h"

#include <commands/commandlist.h>
#include <korvel/formatsettings.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

using namespace ziven;

int main(int argc, char **argv)
{
    // HOME is pointed at a temporary folder and Qt's test mode is switched on, so the windows
    // neither read nor write the settings of whoever runs the tool; everything created below lives
    // in that folder and is removed at exit.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    // The argument is checked only after QApplication exists; a missing output folder ends the
    // program with exit code 2.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // German format, as in the tests, so the pictures show the German texts.
    korvel::SetLanguageFormat(korvel::lfGerman);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QApplication::setWindowIcon(QIcon(QStringLiteral(ZIVEN_SOURCE_DIR "/resources/icons/ziven-64.png")));

    // Each row holds shortcut, description, command line and aliases, in that order.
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
        // Only lines that contain the {1} placeholder get cfClipboardParam: the ping row gets it,
        // while the Text-Editor and Terminal rows get 0.
        item.Flags = item.Execute.contains(QLatin1String("{1}")) ? std::uint32_t(cfClipboardParam) : 0u;
        commands.Add(item);
    }
    {
        // An empty file name is passed; the form is never accepted, only grabbed, and it is
        // destroyed at the end of this block.
        TFormCommands form(commands, QString());
        form.Prepare(QStringLiteral("g"));
        form.resize(820, 480);
        form.show();
        // The short wait lets the window lay itself out and paint before grab renders it.
        QTest::qWait(200);
        form.grab().save(out + QStringLiteral("/commandmanager.png"));
    }
    {
        // A macro server on this machine, and two of its macros installed: one current, one old.
        TScriptHostServices script;
        script.DataFolder = home.path();
        TDataModScript::SetServices(script);
        // The macro files go into Macros under the script data folder, the layout the command
        // manager tests also expect for new macros.
        QDir().mkpath(home.filePath(QStringLiteral("Macros")));
        for (const auto &[name, version] : {std::pair{"wetter.zvm", "1.2.0.0"}, std::pair{"kurse.zvm", "1.0.0.0"}}) {
            QFile file(home.filePath(QStringLiteral("Macros/") + QLatin1String(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray("// @VERSION: ") + version + "\nbegin end.\n");
        }
        TCommandItem kurse;
        kurse.ShortCut = QStringLiteral("ku");
        kurse.Execute = QStringLiteral("kurse.zvm {1}");
        // The shortcut ku matches the one the index names for kurse.zvm, so the list already holds
        // that macro.
        commands.Add(kurse);
        TTestHttpServer server;
        // Every request gets the same index of four macros, whatever its path; qr.zvm carries no
        // version attribute.
        server.SetResponder([](const QByteArray &) {
            TTestReply reply;
            reply.Body = "<macros>"
                         "<m name=\"wetter.zvm\" title=\"Wetter abrufen\" shortcut=\"wetter\" version=\"1.2.0.0\">"
                         "Zeigt das Wetter eines Ortes in einem Hinweis an.\nQuelle: \\~wetter.example\\~</m>"
                         "<m name=\"kurse.zvm\" title=\"Wechselkurse\" shortcut=\"ku\" version=\"1.1.0.0\">"
                         "Rechnet Beträge in andere Währungen um.</m>"
                         "<m name=\"uhr.zvm\" title=\"Weltzeituhr\" shortcut=\"uhr\" version=\"2.0.1.0\">"
                         "Die Uhrzeit in anderen Zeitzonen.</m>"
                         "<m name=\"qr.zvm\" title=\"QR-Code erzeugen\" shortcut=\"qr\">"
                         "Macht aus einem Text einen QR-Code.</m>"
                         "</macros>";
            return reply;
        });
        TFormMacroLib library(commands, server.Url(QString()));
        library.show();
        // The index arrives asynchronously: the picture is taken once Updating turns false or
        // after 8 seconds, and in the second case a note goes to stderr and the picture is saved
        // anyway.
        if (!QTest::qWaitFor([&] { return !library.Updating(); }, 8000))
            std::fprintf(stderr, "the macro library got no index\n");
        QTest::qWait(200);
        library.grab().save(out + QStringLiteral("/macrolibrary.png"));
        // The script services are cleared before the next window is built.
        TDataModScript::SetServices({});
    }
    {
        // A few desktop entries as a fresh system has them.
        const QString folder = home.filePath(QStringLiteral("share/applications"));
        // The folder lies under the temporary HOME and is also handed to the applications form
        // directly.
        QDir().mkpath(folder);
        // Each entry holds file name, Name and "comment|Exec"; the third field is split at the bar
        // into the Comment[de] and Exec keys.
        const char *const entries[][3] = {
            {"firefox-esr", "Firefox ESR", "Im Internet surfen|firefox-esr %u"},
            {"org.gnome.Calculator", "Taschenrechner", "Rechnen, auch wissenschaftlich|gnome-calculator"},
            {"org.gnome.TextEditor", "Texteditor", "Textdateien bearbeiten|gnome-text-editor %U"},
            {"libreoffice-writer", "LibreOffice Writer", "Texte und Briefe schreiben|libreoffice --writer %U"},
            {"gimp", "GNU Image Manipulation Program", "Bilder bearbeiten|gimp-2.10 %U"},
            {"htop", "Htop", "Prozesse anzeigen|htop"},
            {"org.gnome.Nautilus", "Dateien", "Auf Dateien zugreifen und sie verwalten|nautilus --new-window %U"},
            {"vlc", "VLC media player", "Medien abspielen|/usr/bin/vlc --started-from-file %U"},
        };
        for (const auto &entry : entries) {
            const QStringList parts = QString::fromUtf8(entry[2]).split(u'|');
            QFile file(folder + u'/' + QLatin1String(entry[0]) + QStringLiteral(".desktop"));
            // Only one entry, the console program, gets the extra Terminal=true line; every other
            // entry gets an empty string in its place.
            if (file.open(QIODevice::WriteOnly))
                file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nComment[de]=%2\nExec=%3\n%4")
                               .arg(QString::fromUtf8(entry[1]), parts[0], parts[1],
                                    QLatin1String(entry[0]) == QLatin1String("htop") ? QStringLiteral("Terminal=true\n")
                                                                                  : QString())
                               .toUtf8());
        }
        TFormApplications form(commands, {folder});
        form.show();
        // The form reads the entries asynchronously; Loaded is polled for up to 8 seconds, and the
        // picture is saved even if it never turns true.
        if (!QTest::qWaitFor([&] { return form.Loaded(); }, 8000))
            std::fprintf(stderr, "the applications were not read\n");
        // Three rows are checked so the picture shows both states; the null check skips any row
        // index beyond the list.
        for (int row : {1, 5, 6})
            if (QTreeWidgetItem *item = form.lvApplications->topLevelItem(row))
                item->setCheckState(TFormApplications::colName, Qt::Checked);
        QTest::qWait(200);
        form.grab().save(out + QStringLiteral("/applications.png"));
    }
    {
        TAboutInfo info;
        info.Version = QStringLiteral("4.0.0.1");
        // The current date is used, so the build line shows the day the pictures were made.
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
        // The program path and the /datafolder= argument both point at folders under the temporary
        // HOME.
        TDataModShared shared({program, QStringLiteral("/datafolder=") + data}, program, QStringLiteral("4.0.0.1"), &ui);
        // The settings are changed in memory and UpdateSkin is called before the window is built,
        // so it opens with the skin on and the hot key fields filled.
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
