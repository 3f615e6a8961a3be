/*
 * Builds the about dialog: program name, version and build, the hotkey that opens the command
 * line, a table of the command line's special keys, and a footer with an optional website link.
 * TAboutInfo::FromProgram reads the version and file date from the running executable. Execute
 * shows one shared dialog and creates it only when none exists, so the info passed to later calls
 * is ignored while that window lives. Sizes pass through ScaleSize, and the final size is the
 * larger of the scaled design size and the layout's hint.
 */
#include "formabout.h"

#include <app/scaling.h>
#include <app/settings.h>
#include <korvel/kvenvironment.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace ziven {

namespace {

// A guarded pointer that becomes null when the dialog is deleted, so Instance then returns null
// and Execute builds a fresh dialog.
QPointer<TFormAbout> GAbout;

// One row of the key table, both texts UTF-8 literals; a group's unused rows are zero-filled, so a
// null Key ends the group.
struct TKeyHelp
{
    const char *Key;
    const char *Meaning;
};

// The command line's special keys, in three groups.
const TKeyHelp KeyGroups[3][8] = {
    {{"[EINGABE]", "Befehl ausführen bzw. Parameter anfordern"},
     {"[SHIFT] + [EINGABE]", "Befehl ausführen und Parameter überspringen"},
     {"[STRG] + [EINGABE]", "Neuen Befehl erstellen (Eingabe dient als Vorlage)"},
     {"[STRG] + [SPACE]", "Schnellauswahl öffnen (wenn Einträge vorhanden)"},
     {"[ESC]", "Kompletten Text in der Befehlszeile markieren"},
     {"[SHIFT] + [ESC]", "Nur den Text hinter dem Befehl markieren"},
     {"[ALT] + [1]..[9]", "Erkannte Befehle direkt ausführen (Schnellwahl)"},
     {"[ALT] + [F1]", "Befehls-Notizen aufrufen, wenn vorhanden"}},
    {{"[STRG] + [ALT] + [INS]", "Eingegebenen Text ins SmartPad übernehmen"},
     {"[STRG] + [ALT] + [PAD +]", "Eingegebenen Text in Großbuchstaben wandeln"},
     {"[STRG] + [ALT] + [PAD -]", "Eingegebenen Text in Kleinbuchstaben wandeln"}},
    {{"[STRG] + [PAD +]", "Eingegebenen Farbe aufhellen"},
     {"[STRG] + [PAD -]", "Eingegebenen Farbe abdunkeln"},
     {"[STRG] + [PAD x]", "Eingegebenen Farbe invertieren"}},
};

QFrame *Line(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *RichLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

} // namespace

// Both values come from the executable's file: the version text from its version information, the
// date from its last modification.
TAboutInfo TAboutInfo::FromProgram(const QString &caption, const QString &website)
{
    TAboutInfo info;
    info.Caption = caption;
    info.Version = korvel::TKVEnvironment::GetVersionInfo(QCoreApplication::applicationFilePath(), 0);
    info.FileDate = QFileInfo(QCoreApplication::applicationFilePath()).lastModified().date();
    info.Website = website;
    return info;
}

// Modifier bits 4, 2 and 1 mean Shift, Ctrl and Alt and are listed in that order. The key name
// comes from the first CustomKeys entry with that code, else codes 65-90 become the letter, and
// any other code leaves only the modifiers: 3 with 90 gives "[STRG] + [ALT] + [Z]" when no custom
// entry matches.
QString TFormAbout::ShortcutLabel(int modifier, int virtualKey)
{
    QStringList parts;
    if (modifier & 4)
        parts << QStringLiteral("[SHIFT]");
    if (modifier & 2)
        parts << QStringLiteral("[STRG]");
    if (modifier & 1)
        parts << QStringLiteral("[ALT]");
    QString key;
    for (const TCustomKey &custom : CustomKeys()) {
        if (custom.Code == virtualKey) {
            key = custom.Key;
            break;
        }
    }
    if (key.isEmpty() && virtualKey >= 65 && virtualKey <= 90)
        key = QChar(virtualKey);
    if (!key.isEmpty())
        parts << u'[' + key + u']';
    return parts.join(QStringLiteral(" + "));
}

TFormAbout *TFormAbout::Instance()
{
    return GAbout.data();
}

bool TFormAbout::Execute(const TAboutInfo &info, QWidget *parent)
{
    // The info is used only when a dialog is built; an existing one is just brought to the front.
    // The result is always true.
    if (!GAbout)
        GAbout = new TFormAbout(info, parent);
    GAbout->show();
    GAbout->raise();
    GAbout->activateWindow();
    return true;
}

TFormAbout::TFormAbout(const TAboutInfo &info, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // Texts are computed here once: a window that stays alive keeps them.
    const qsizetype lastDot = info.Version.lastIndexOf(u'.');
    const QString version = lastDot < 0 ? info.Version : info.Version.left(lastDot);
    const QString build = lastDot < 0 ? QString() : info.Version.mid(lastDot + 1).trimmed();
    setWindowTitle(QStringLiteral("Über %1...").arg(info.Caption));

    auto *header = new QFrame(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    header->setFixedHeight(ScaleSize(53));
    auto *logo = new QLabel(header);
    logo->setPixmap(QApplication::windowIcon().pixmap(ScaleSize(41), ScaleSize(43)));
    logo->setFixedSize(ScaleSize(41), ScaleSize(43));
    lblTitle = new QLabel(QStringLiteral("%1 - Version %2").arg(info.Caption, version), header);
    QFont titleFont = lblTitle->font();
    titleFont.setPixelSize(ScaleSize(19));
    lblTitle->setFont(titleFont);
    lblVersion = new QLabel(
        QStringLiteral("Build %1 vom %2").arg(build, info.FileDate.toString(QStringLiteral("dd.MM.yyyy"))), header);
    QFont versionFont = lblVersion->font();
    versionFont.setPixelSize(ScaleSize(13));
    lblVersion->setFont(versionFont);
    auto *headerText = new QVBoxLayout;
    headerText->setSpacing(0);
    headerText->addWidget(lblTitle);
    headerText->addWidget(lblVersion);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->addWidget(logo);
    headerLayout->addLayout(headerText, 1);

    auto *body = new QVBoxLayout;
    body->addWidget(new QLabel(QStringLiteral("Die Befehlszeile mit folgender Tasten-Kombination öffnen:"), this));
    lblShortcut01 = RichLabel(
        QStringLiteral("<b>%1</b>").arg(ShortcutLabel(info.HotKeyModifier, info.HotKeyVirtualKey).toHtmlEscaped()), this);
    lblShortcut01->setIndent(ScaleSize(16));
    body->addWidget(lblShortcut01);
    body->addWidget(RichLabel(QStringLiteral("Diese Kombination zweimal drücken, um das <b>SmartPad</b> zu öffnen!"), this));
    body->addSpacing(ScaleSize(6));
    body->addWidget(new QLabel(QStringLiteral("Folgende Sondertasten sind in der Befehlszeile u.a. möglich:"), this));
    auto *keys = new QGridLayout;
    keys->setHorizontalSpacing(ScaleSize(12));
    keys->setVerticalSpacing(ScaleSize(2));
    int row = 0;
    for (int group = 0; group < 3; ++group) {
        // A sunken line spanning both columns separates the groups.
        if (group > 0)
            keys->addWidget(Line(this), row++, 0, 1, 2);
        for (const TKeyHelp &help : KeyGroups[group]) {
            if (!help.Key)
                break;
            keys->addWidget(RichLabel(QStringLiteral("<b>%1</b>").arg(QString::fromUtf8(help.Key)), this), row, 0);
            keys->addWidget(new QLabel(QString::fromUtf8(help.Meaning), this), row++, 1);
        }
    }
    keys->setColumnStretch(1, 1);
    body->addLayout(keys);
    body->addStretch(1);

    auto *footer = new QFrame(this);
    footer->setAutoFillBackground(true);
    footer->setBackgroundRole(QPalette::AlternateBase);
    footer->setMinimumHeight(ScaleSize(41));
    // The year shown is the current date's, not the file date's.
    QString notice = QStringLiteral("Copyright © %1 %2").arg(QDate::currentDate().year()).arg(QStringLiteral("Tessarin"));
    if (!info.Website.isEmpty()) {
        // The website is escaped for both the link target and the visible text; a click opens it
        // with the desktop's handler through linkActivated.
        notice += QStringLiteral("<br><a href=\"%1\">%2</a>").arg(info.Website.toHtmlEscaped(), info.Website.toHtmlEscaped());
    }
    lblFooter = RichLabel(notice, footer);
    if (!info.Website.isEmpty()) {
        lblFooter->setToolTip(QStringLiteral("Webseite aufrufen"));
        lblFooter->setCursor(Qt::PointingHandCursor);
        lblFooter->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(lblFooter, &QLabel::linkActivated, this, [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });
    }
    btnClose = new QPushButton(QStringLiteral("&Schließen"), footer);
    btnClose->setDefault(true);
    // Closing rejects the dialog, which hides it without deleting it, so GAbout keeps pointing to
    // it.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(ScaleSize(8), ScaleSize(4), ScaleSize(8), ScaleSize(4));
    footerLayout->addWidget(lblFooter, 1);
    footerLayout->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    auto *bodyMargin = new QVBoxLayout;
    bodyMargin->setContentsMargins(ScaleSize(12), ScaleSize(8), ScaleSize(12), ScaleSize(8));
    bodyMargin->addLayout(body);
    layout->addLayout(bodyMargin, 1);
    layout->addWidget(footer);

    // The desktop's font may be wider than the one the sizes were made for: never cut a text.
    setFixedSize(std::max(ScaleSize(465), sizeHint().width()), std::max(ScaleSize(496), sizeHint().height()));
    // Centres the window on the primary screen's available area; without a screen the window keeps
    // the position the system gives it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFormAbout::~TFormAbout() = default;

} // namespace ziven
