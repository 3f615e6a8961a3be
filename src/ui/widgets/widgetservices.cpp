/*
 * Implements the program's user-interface services with Qt widgets: message, question, text, file,
 * folder, colour and name/value dialogs, the clipboard, skins and font scaling. Dialogs take
 * whatever window is active as parent through Owner. Message and text dialogs run through
 * ExecInFront so they come up in front with the focus. Texts pass through LineFeeds before
 * display, and MessageBox also cuts oversized texts with FittingText so the box fits the screen.
 */
#include "widgetservices.h"

#include "colordialog.h"
#include "formupdate.h"
#include "infobox.h"

#include <ui/widgets/questionbox.h>
#include <korvel/dialogs/kvdialog.h>
#include <tools/image/scriptimage.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace ziven {

namespace {

// Dialogs stay over whatever window is active, as the program has no owner window of its own.
QWidget *Owner()
{
    // Null when no window of the program is active; the dialogs then have no parent.
    return QApplication::activeWindow();
}

// Qt breaks lines at LF only.
QString LineFeeds(const QString &text)
{
    QString out = text;
    // CRLF is replaced first, so "\r\n" turns into one line feed, not two; lone CRs follow.
    return out.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// A text the box can show within the screen's work area. The label wraps at blanks only, so
// a text that would outgrow the screen (a megabyte, 100,000 lines, an endless word) is cut
// into rows of a width that fits, as many as fit, then an ellipsis.
QString FittingText(const QString &text, const QFontMetrics &metrics)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024 by 768 area is assumed.
    const QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    // Half the work area's width in average characters, at least 20: 1920 pixels with 8-pixel
    // characters give 120 columns.
    const qsizetype columns = std::max(20, area.width() / 2 / std::max(1, metrics.averageCharWidth()));
    // Room for the title bar and the buttons; the label's own wrapping may add rows.
    const qsizetype maxRows = std::max(3, (area.height() - 200) / std::max(1, metrics.lineSpacing()) / 2);
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype rows = 0;
    // A text fits when its rows, each line counted as ceil(length / columns) and an empty line as
    // one, stay within maxRows and no run of non-blanks is longer than columns; too many lines
    // alone skips the loop.
    bool fits = lines.size() <= maxRows;
    for (qsizetype i = 0; fits && i < lines.size(); ++i) {
        rows += std::max<qsizetype>(1, (lines[i].size() + columns - 1) / columns);
        qsizetype run = 0;
        for (const QChar ch : lines[i]) {
            run = ch.isSpace() ? 0 : run + 1;
            fits = fits && run <= columns;
        }
        fits = fits && rows <= maxRows;
    }
    if (fits)
        return text;
    // Otherwise every line is cut into columns-wide pieces, an empty line kept as one empty piece,
    // until one row short of maxRows, where an ellipsis takes the last row: maxRows 3 gives two
    // pieces and the ellipsis.
    QStringList out;
    for (const QString &line : lines) {
        for (qsizetype at = 0; at < std::max<qsizetype>(1, line.size()); at += columns) {
            if (out.size() + 1 >= maxRows) {
                out << QString(QChar(0x2026));
                return out.join(QLatin1Char('\n'));
            }
            out << line.mid(at, columns);
        }
    }
    // Reached when the cut text fits, as when only an overlong word made the original fail.
    return out.join(QLatin1Char('\n'));
}

// Runs a modal dialog in front with the focus, also when no window of ours is active (a macro
// started from the tray); events keep flowing meanwhile.
int ExecInFront(QDialog &dialog)
{
    // Application modality blocks every window of the program, which matters when the parent is
    // null.
    dialog.setWindowModality(Qt::ApplicationModal);
    // The zero-delay timer fires once exec's loop runs and the dialog is shown, so raise and
    // activateWindow act on a visible window.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        dialog.activateWindow();
    });
    return dialog.exec();
}

} // namespace

QSize TWidgetServices::ScreenSize() const
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry().size();
    // Full screen geometry, not the work area; without a primary screen the size falls back to
    // 1920 by 1080.
    return QSize(1920, 1080);
}

void TWidgetServices::ShowWarning(const QString &caption, const QString &text)
{
    QMessageBox::warning(Owner(), caption, LineFeeds(text));
}

void TWidgetServices::ApplyCustomColors(const QStringList &colors)
{
    TColorDialog::SetCustomColorsText(DelimitedText(colors));
}

void TWidgetServices::ApplySkin(const QString &realName, int hueOffset, int brightness, bool enabled)
{
    // The four settings are made between BeginUpdate and EndUpdate; an empty name keeps the
    // current skin while hue, brightness and active state still change.
    FSkinManager.BeginUpdate();
    if (!realName.isEmpty())
        FSkinManager.SetSkinName(realName);
    FSkinManager.SetHueOffset(hueOffset);
    FSkinManager.SetBrightness(brightness);
    FSkinManager.SetActive(enabled);
    FSkinManager.EndUpdate();
}

void TWidgetServices::ApplyScaling(double factor)
{
    // Without a QApplication there is no widget font to scale, so nothing happens.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // The first call's application font is the base each later factor multiplies, so factors do
    // not compound: 1.5 then 1.25 gives base × 1.25.
    if (!FHaveBaseFont) {
        FHaveBaseFont = true;
        FBaseFont = QApplication::font();
    }
    QFont font = FBaseFont;
    // A font holds either a point or a pixel size, the other reading -1; whichever is set is
    // scaled, pixel sizes rounded.
    if (FBaseFont.pointSizeF() > 0)
        font.setPointSizeF(FBaseFont.pointSizeF() * factor);
    else if (FBaseFont.pixelSize() > 0)
        font.setPixelSize(qRound(FBaseFont.pixelSize() * factor));
    QApplication::setFont(font);
}

std::uint32_t TWidgetServices::HighlightColor() const
{
    return korvel::KVColorValue(QApplication::palette().color(QPalette::Active, QPalette::Highlight));
}

namespace {

void SetUpFileDialog(QFileDialog &dialog, QFileDialog::AcceptMode mode, const QStringList &filters,
                     const QString &defaultSuffix, const QString &fileName)
{
    const bool open = mode == QFileDialog::AcceptOpen;
    dialog.setObjectName(open ? QStringLiteral("OpenDialog") : QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(mode);
    // An open dialog accepts only an existing file, a save dialog any name; an empty fileName
    // selects nothing, so the dialog starts in folder.
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(defaultSuffix);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
}

} // namespace

bool TWidgetServices::OpenFileDialog(const QString &title, const QStringList &filters, const QString &defaultSuffix,
                                     const QString &folder, QString &fileName)
{
    QFileDialog dialog(Owner(), title, folder);
    SetUpFileDialog(dialog, QFileDialog::AcceptOpen, filters, defaultSuffix, fileName);
    // Cancel or an empty selection returns false with fileName unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

bool TWidgetServices::SaveFileDialog(const QString &title, const QStringList &filters, const QString &defaultSuffix,
                                     const QString &folder, QString &fileName)
{
    QFileDialog dialog(Owner(), title, folder);
    SetUpFileDialog(dialog, QFileDialog::AcceptSave, filters, defaultSuffix, fileName);
    // Qt's own question would be English: ours asks.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Loops until a new name is accepted, replacing an existing file is confirmed, or the dialog
    // is cancelled.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        const QString chosen = dialog.selectedFiles().constFirst();
        if (QFileInfo::exists(chosen)) {
            if (!AskYesNo(dialog.isVisible() ? &dialog : Owner(), title,
                          QStringLiteral("%1 existiert bereits.\nMöchten Sie die Datei ersetzen?")
                              .arg(QFileInfo(chosen).fileName()),
                          QMessageBox::Warning)) {
                // On Nein the chosen name is selected again and the dialog shown anew.
                dialog.selectFile(chosen);
                continue;
            }
        }
        fileName = chosen;
        return true;
    }
}

bool TWidgetServices::FolderDialog(const QString &title, QString &folder)
{
    // An empty result means cancel; folder then stays as given.
    const QString chosen = QFileDialog::getExistingDirectory(Owner(), title, folder);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

bool TWidgetServices::ColorDialog(std::uint32_t &color, QStringList &customColors)
{
    quint32 value = color;
    const bool ok = TColorDialog::Execute(value, Owner());
    // The custom colours are copied back even on cancel; the colour changes only on OK.
    customColors = FromDelimitedText(TColorDialog::CustomColorsText());
    if (ok)
        color = value;
    return ok;
}

bool TWidgetServices::MessageBox(const QString &caption, const QString &text, TMessageKind kind)
{
    // kind indexes this table directly, so it must be one of its five positions.
    static const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Warning,
                                              QMessageBox::Critical, QMessageBox::Question};
    QMessageBox box(Owner());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowTitle(caption);
    box.setIcon(icons[kind]);
    // Plain text, so markup in the text shows as written.
    box.setTextFormat(Qt::PlainText);
    box.setText(FittingText(LineFeeds(text), box.fontMetrics()));
    // Every kind but question has a single OK button and returns true however the box is closed.
    if (kind != mkQuestion) {
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        ExecInFront(box);
        return true;
    }
    QPushButton *yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    // No as default and escape button makes Enter, Escape and closing the window all give false;
    // only a click on Ja returns true.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    ExecInFront(box);
    return box.clickedButton() == yes;
}

bool TWidgetServices::QueryText(const QString &caption, const QString &prompt, QString &value)
{
    QInputDialog dialog(Owner());
    dialog.setObjectName(QStringLiteral("QueryText"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(LineFeeds(prompt));
    dialog.setTextValue(value);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Abbrechen"));
    // Cancel or closing the dialog leaves value unchanged.
    if (ExecInFront(dialog) != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

void TWidgetServices::InfoBox(const QString &caption, const QStringList &labels)
{
    TInfoBox::Execute(caption, labels, Owner());
}

QString TWidgetServices::ClipboardText() const
{
    return QGuiApplication::clipboard()->text();
}

void TWidgetServices::SetClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void TWidgetServices::SetClipboardImage(const QImage &image)
{
    QGuiApplication::clipboard()->setMimeData(ImageClipboardData(image));
}

bool TWidgetServices::UpdateDownload(const QString &url, QIODevice *target, qint64 maxBytes)
{
    return TFormUpdate::Execute(url, target, maxBytes);
}

} // namespace ziven
