#pragma once

#include <QEvent>
#include <QList>
#include <QString>

#include <cstdint>

class QObject;

namespace korvel {

/// A top-level window of the desktop: its X11 window id (a 32-bit XID); 0 means none.
using TKVWindow = std::uint32_t;

struct TKVWindowInfo
{
    TKVWindow Window = 0;
    QString Title;
    QString ClassName;
    bool Visible = false;
    bool Task = false; ///< shown on a task bar: a normal managed window not marked to skip it
};

/// What SendMessage and PostMessage of the script interface can ask of another program's window.
enum TKVWindowRequest : int { wrClose, wrMinimize, wrMaximize, wrRestore };

/// Posted to the receiver of a global hotkey each time its combination is pressed.
class TKVHotKeyEvent : public QEvent
{
public:
    explicit TKVHotKeyEvent(int id);

    /// The event type, registered with Qt on first use.
    static QEvent::Type Type();
    int Id() const { return FId; }

private:
    int FId;
};

/// What the environment services need of the desktop: keys, hotkeys, windows and the cursor.
///
/// The helper library knows no window system. The desktop layer implements this interface and
/// registers it with SetDesktop() at start-up; until then (and in programs without a desktop,
/// such as the headless macro runner) every desktop operation of TKVEnvironment answers False,
/// 0 or an empty list. All members are called on the GUI thread.
class IKVDesktop
{
public:
    /// Shows (true) or restores (false) the wait cursor for the whole application.
    virtual void SetWaitCursor(bool on) = 0;

    /// True when every key of the set is held down. Bits of keys: 1 << index, index as in
    /// TKVEnvironment::TKeyIndex.
    virtual bool IsKeyDown(unsigned keys) = 0;

    /// Types text into the window that has the keyboard focus. False when nothing was typed.
    virtual bool SimulateKeys(const QString &text) = 0;

    /// Grabs the combination desktop-wide; each press posts TKVHotKeyEvent(id) to receiver.
    /// modifiers: 1 Alt, 2 Ctrl, 4 Shift, 8 Win; virtualKey: the stored virtual-key code.
    /// False, with nothing grabbed, when another client holds the combination.
    virtual bool RegisterHotKey(QObject *receiver, int id, unsigned modifiers, unsigned virtualKey) = 0;

    /// Releases the grab of id; false when id was not registered.
    virtual bool UnregisterHotKey(int id) = 0;

    /// Activates window; true when it is the active window afterwards.
    virtual bool ForceForeground(TKVWindow window) = 0;

    /// The active window, or 0.
    virtual TKVWindow ActiveWindow() = 0;

    /// Every top-level window, topmost first. ok (when given) is false when the list could
    /// not be read.
    virtual QList<TKVWindowInfo> TopLevelWindows(bool *ok = nullptr) = 0;

    /// Asks the window manager to close, minimise, maximise or restore window; false when the
    /// request could not be sent.
    virtual bool WindowRequest(TKVWindow window, TKVWindowRequest request)
    {
        (void)window;
        (void)request;
        return false;
    }

    /// Sends window a synthetic key press or release: of the stored virtual-key code, or (when
    /// virtualKey is 0) of the key that types character. False when no key fits.
    virtual bool SendKey(TKVWindow window, unsigned virtualKey, char32_t character, bool press)
    {
        (void)window;
        (void)virtualKey;
        (void)character;
        (void)press;
        return false;
    }

    /// Waits until the display server has handled every request sent so far.
    virtual void Sync() {}

protected:
    ~IKVDesktop() = default;
};

/// Registers the desktop (nullptr unregisters). The registrant keeps ownership and must
/// unregister before it is destroyed.
void SetDesktop(IKVDesktop *desktop);

/// The registered desktop or nullptr.
IKVDesktop *Desktop();

} // namespace korvel
