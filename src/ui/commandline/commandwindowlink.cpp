/*
 * Serves a macro's view of the main window. The text and title accessors pass straight to the
 * form, which is held through a QPointer; once the form is gone they return empty strings and
 * ignore writes. While this object lives, it is the registered command window. The tray animation
 * runs on a 120 ms timer that repaints a rotated copy of the saved tray icon, and stopping it puts
 * the saved icon back.
 */
#include "commandwindowlink.h"

#include "formmain.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTransform>

namespace ziven {

namespace {

constexpr int FrameCount = 8;
constexpr int FrameInterval = 120; // ms

} // namespace

TCommandWindowLink::TCommandWindowLink(TFormMain *form, QObject *parent) : QObject(parent), FForm(form)
{
    FAnimation.setInterval(FrameInterval);
    FAnimation.callOnTimeout(this, &TCommandWindowLink::NextFrame);
    SetCommandWindow(this);
}

TCommandWindowLink::~TCommandWindowLink()
{
    SetTrayAnimation(false);
    // Unregisters only while still the registered one, so a newer link is left in place.
    if (CommandWindow() == this)
        SetCommandWindow(nullptr);
}

QString TCommandWindowLink::CommandText() const
{
    return FForm ? FForm->GetCommandText() : QString();
}

void TCommandWindowLink::SetCommandText(const QString &text)
{
    if (FForm)
        FForm->UpdateCommandText(text);
}

QString TCommandWindowLink::InfoText() const
{
    return FForm ? FForm->GetInfoText() : QString();
}

void TCommandWindowLink::SetInfoText(const QString &text)
{
    if (FForm)
        FForm->UpdateCommandInfo(text);
}

QString TCommandWindowLink::Title() const
{
    return FForm ? FForm->GetTitle() : QString();
}

void TCommandWindowLink::SetTitle(const QString &text)
{
    if (FForm)
        FForm->UpdateTitle(text);
}

void TCommandWindowLink::SetTrayAnimation(bool on)
{
    QSystemTrayIcon *tray = FForm ? FForm->TrayIcon() : nullptr;
    if (on) {
        // Starting while already running is ignored, so the saved image is never one of the
        // rotated frames.
        if (!tray || FAnimation.isActive())
            return;
        FFirstImage = tray->icon();
        FFrame = 0;
        FAnimation.start();
        return;
    }
    if (!FAnimation.isActive())
        return;
    FAnimation.stop();
    if (tray)
        tray->setIcon(FFirstImage);
}

// The icon turning in eighth turns: the program has one icon image, not a strip.
void TCommandWindowLink::NextFrame()
{
    QSystemTrayIcon *tray = FForm ? FForm->TrayIcon() : nullptr;
    if (!tray) {
        // With the tray gone, the timer stops itself and there is no icon to restore.
        FAnimation.stop();
        return;
    }
    // The frames step by 45 degrees each: frame 3 is drawn turned by 135 degrees, and after frame
    // 7 the count wraps to 0, the upright icon.
    FFrame = (FFrame + 1) % FrameCount;
    const QPixmap source = FFirstImage.pixmap(64, 64);
    QPixmap frame(source.size());
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(frame.width() / 2.0, frame.height() / 2.0);
    painter.rotate(360.0 * FFrame / FrameCount);
    painter.translate(-frame.width() / 2.0, -frame.height() / 2.0);
    painter.drawPixmap(0, 0, source);
    painter.end();
    tray->setIcon(QIcon(frame));
}

void TCommandWindowLink::TrayMessage(const QString &text)
{
    if (QSystemTrayIcon *tray = FForm ? FForm->TrayIcon() : nullptr)
        tray->showMessage(QStringLiteral("Ziven!"), text, QSystemTrayIcon::Information);
}

void TCommandWindowLink::SetTrayHint(const QString &text)
{
    if (QSystemTrayIcon *tray = FForm ? FForm->TrayIcon() : nullptr)
        tray->setToolTip(text);
}

} // namespace ziven
