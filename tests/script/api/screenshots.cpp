// Writes the README's screenshot of a macro's Confirm box:
//   QT_QPA_PLATFORM=offscreen scriptapi_screenshots OUTPUT_FOLDER
// Not a test; run by hand when the box changes.

#include <script/host/scriptglobals.h>
#include <ui/widgets/widgetservices.h>

#include <support/macrorunner.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

using namespace ziven;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // What a desktop session sets (the offscreen platform knows no icon folders).
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/local/share/icons"), QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    TWidgetServices ui;
    TDialogServices dialogs;
    dialogs.MessageBox = [&ui](const QString &caption, const QString &text, TMessageKind kind) {
        return ui.MessageBox(caption, text, kind);
    };
    TScriptGlobals globals({}, {}, dialogs);
    zvtest::TMacroRunner runner(globals);
    bool saved = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer.stop();
        saved = box->grab().save(out + QStringLiteral("/macroconfirm.png"));
        box->reject();
    });
    timer.start(50);
    runner.Run(QStringLiteral("if ZVDialog.ConfirmFmt('Sollen die %d markierten Dateien'#13'in den Papierkorb verschoben werden?',"
                              " [3]) then WriteLn('ja');"));
    if (!saved) {
        std::fprintf(stderr, "no screenshot written\n");
        return 1;
    }
    return 0;
}
