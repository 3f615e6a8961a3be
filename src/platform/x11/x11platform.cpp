/*
 * Keeps one X11 desktop for the process. Install builds it on Qt's own XCB connection, adds it to
 * the application's native event filters and registers it with korvel. Uninstall undoes this in
 * reverse order. Install returns false without an X11 application, and true at once when already
 * installed.
 */
#include <platform/platform.h>

#include "x11desktop.h"

#include <korvel/kvdesktop.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>

namespace platform {

namespace {

std::unique_ptr<detail::TX11Desktop> GDesktop;

} // namespace

bool Install()
{
    if (GDesktop)
        return true;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    GDesktop = std::make_unique<detail::TX11Desktop>(x11->connection());
    QCoreApplication::instance()->installNativeEventFilter(GDesktop.get());
    korvel::SetDesktop(GDesktop.get());
    return true;
}

void Uninstall()
{
    if (!GDesktop)
        return;
    korvel::SetDesktop(nullptr);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(GDesktop.get());
    GDesktop.reset();
}

bool IsInstalled()
{
    return GDesktop != nullptr;
}

} // namespace platform
