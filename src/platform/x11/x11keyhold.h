#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform::detail {

/// Holds the keys typed right after a hotkey until a window of this program has the focus.
///
/// The hotkeys are grabbed with the keyboard frozen on the press: the X server queues every
/// key event that follows, in order, until the grabbing client lets it go on. Without that,
/// what the user types while the window appears goes to the window that had the focus before,
/// or nowhere. After a hotkey press the keyboard is let go on:
///   - when a window of this program gets the focus (the queued keys then reach it);
///   - when the hotkey's receiver has handled the press without showing a new window (no focus
///     is coming that the keys could wait for: Scroll Lock, or a window of ours that was on the
///     screen already and was activated on the spot);
///   - at the latest HoldLimit after the press, by a watchdog thread that needs nothing of the
///     GUI thread, so the keyboard never stays frozen longer, also while the GUI thread is busy
///     and has not even read the press. The watchdog learns of the press from the focus events
///     the server sends to the root window when a keyboard grab there becomes active;
///   - when the hold object goes (unregistering all hotkeys, the desktop layer's end).
/// Letting go while the keyboard is not frozen by us does nothing, so every path may do it.
///
/// GUI thread, except the watchdog, which only issues AllowEvents on the shared connection
/// (libxcb is thread-safe).
class TX11KeyHold : public QObject
{
public:
    static constexpr std::chrono::milliseconds HoldLimit{500};

    TX11KeyHold(xcb_connection_t *connection, xcb_window_t root);
    ~TX11KeyHold() override;

    TX11KeyHold(const TX11KeyHold &) = delete;
    TX11KeyHold &operator=(const TX11KeyHold &) = delete;

    /// A grabbed hotkey was pressed and the keyboard is frozen. Call right after posting the
    /// hotkey event: the check whether a window of ours is coming runs after that event.
    void Begin();
    /// The connection's events (native event filter): focus arriving at one of our windows
    /// ends the hold.
    void Event(const xcb_generic_event_t *event);
    /// Lets the queued keys go on, to the window that has the focus now; why goes to the log.
    void Release(const char *why = "end");
    bool Holding() const { return FHolding; }

protected:
    bool event(QEvent *event) override;

private:
    QSet<xcb_window_t> VisibleWindows() const;
    void Watch();

    xcb_connection_t *FConnection;
    xcb_window_t FRoot;
    bool FHolding = false;
    QElapsedTimer FSince;
    QTimer FLimit; // the same limit on the GUI thread, for a server that sends no grab focus events
    // Windows of ours on the screen at the press: a window shown since is one the focus is
    // about to come to.
    QSet<xcb_window_t> FShownBefore;

    // The watchdog's own connection (events of Qt's connection are Qt's to read) and the
    // descriptor that wakes it to stop.
    xcb_connection_t *FWatchConnection = nullptr;
    int FStopFd = -1;
    std::thread FWatchdog;
};

/// Lets a keyboard frozen by connection's grab go on; nothing when it is not frozen.
void ThawKeyboard(xcb_connection_t *connection);

} // namespace platform::detail
