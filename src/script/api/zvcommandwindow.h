#pragma once

#include <QString>

namespace ziven {

/// What macros reach of the command window and its tray icon (ZVApp.Title, ZVApp.CommandLine,
/// ZVApp.TrayIcon). The window layer implements it and registers it with SetCommandWindow once
/// the window exists; without one (the headless runner, tests) texts read empty and every
/// change goes nowhere. GUI thread only.
class IZVCommandWindow
{
public:
    virtual QString CommandText() const = 0;
    virtual void SetCommandText(const QString &text) = 0;
    virtual QString InfoText() const = 0;
    virtual void SetInfoText(const QString &text) = 0;
    /// The text added to the window's caption.
    virtual QString Title() const = 0;
    virtual void SetTitle(const QString &text) = 0;

    /// Starts (true) or stops the tray icon's busy animation; stopping shows the first image.
    virtual void SetTrayAnimation(bool on) = 0;
    /// A balloon message at the tray icon, titled with the window's caption.
    virtual void TrayMessage(const QString &text) = 0;
    /// The tray icon's tooltip, as given.
    virtual void SetTrayHint(const QString &text) = 0;

protected:
    ~IZVCommandWindow() = default;
};

/// Registers the command window (nullptr unregisters); the registrant keeps ownership and
/// unregisters before it is destroyed.
void SetCommandWindow(IZVCommandWindow *window);
IZVCommandWindow *CommandWindow();

} // namespace ziven
