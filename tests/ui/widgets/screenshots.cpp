// Writes the README's screenshot of the update's download window:
//   QT_QPA_PLATFORM=offscreen widgets_screenshots OUTPUT_FOLDER
// Not a test; run by hand when the window changes.

#include <ui/widgets/formupdate.h>

#include <korvel/formatsettings.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <cstdio>

using namespace ziven;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Ziven!"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    korvel::SetLanguageFormat(korvel::lfGerman);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QBuffer target;
    // Its download of nothing ends at once; the window is then drawn as it looks mid-way.
    TFormUpdate form(QString(), &target, 0);
    form.show();
    QTest::qWait(300);
    form.lblProgress->setText(TFormUpdate::ProgressText(1310720));
    return form.grab().toImage().save(out + QStringLiteral("/update.png")) ? 0 : 1;
}
