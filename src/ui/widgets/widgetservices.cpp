#include "widgetservices.h"

#include "colordialog.h"
#include "infobox.h"

#include <korvel/dialogs/kvdialog.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace ziven {

namespace {

// Dialogs stay over whatever window is active, as the program has no owner window of its own.
QWidget *Owner()
{
    return QApplication::activeWindow();
}

} // namespace

QSize TWidgetServices::ScreenSize() const
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry().size();
    return QSize(1920, 1080);
}

void TWidgetServices::ShowWarning(const QString &caption, const QString &text)
{
    // Qt breaks lines at LF only.
    QString message = text;
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox::warning(Owner(), caption, message);
}

void TWidgetServices::ApplyCustomColors(const QStringList &colors)
{
    TColorDialog::SetCustomColorsText(DelimitedText(colors));
}

void TWidgetServices::ApplySkin(const QString &realName, int hueOffset, int brightness, bool enabled)
{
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
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (!FHaveBaseFont) {
        FHaveBaseFont = true;
        FBaseFont = QApplication::font();
    }
    QFont font = FBaseFont;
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
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        const QString chosen = dialog.selectedFiles().constFirst();
        if (QFileInfo::exists(chosen)) {
            QMessageBox box(QMessageBox::Warning, title,
                            QStringLiteral("%1 existiert bereits.\nMöchten Sie die Datei ersetzen?")
                                .arg(QFileInfo(chosen).fileName()),
                            QMessageBox::Yes | QMessageBox::No, dialog.isVisible() ? &dialog : Owner());
            box.button(QMessageBox::Yes)->setText(QStringLiteral("&Ja"));
            box.button(QMessageBox::No)->setText(QStringLiteral("&Nein"));
            box.setDefaultButton(QMessageBox::No);
            if (box.exec() != QMessageBox::Yes) {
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
    customColors = FromDelimitedText(TColorDialog::CustomColorsText());
    if (ok)
        color = value;
    return ok;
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

} // namespace ziven
