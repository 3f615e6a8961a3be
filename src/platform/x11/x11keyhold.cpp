#include "x11keyhold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include <cstdlib>
#include <optional>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::detail {

Q_LOGGING_CATEGORY(lcKeyHold, "ziven.platform.keyhold")

namespace {

// Posted behind the hotkey event: runs once the receiver has handled the press.
QEvent::Type CheckType()
{
    static const int type = QEvent::registerEventType();
    return QEvent::Type(type);
}

} // namespace

void ThawKeyboard(xcb_connection_t *connection)
{
    xcb_allow_events(connection, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

TX11KeyHold::TX11KeyHold(xcb_connection_t *connection, xcb_window_t root) : FConnection(connection), FRoot(root)
{
    FLimit.setSingleShot(true);
    FLimit.setInterval(HoldLimit);
    FLimit.callOnTimeout(this, [this] { Release("limit"); });

    FWatchConnection = xcb_connect(nullptr, nullptr);
    FStopFd = eventfd(0, EFD_CLOEXEC);
    if (xcb_connection_has_error(FWatchConnection) || FStopFd < 0) {
        qCWarning(lcKeyHold) << "no watchdog for the hotkey keyboard hold; the GUI thread's limit stays";
        return;
    }
    const xcb_window_t watchRoot = xcb_setup_roots_iterator(xcb_get_setup(FWatchConnection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(FWatchConnection, watchRoot, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(FWatchConnection);
    FWatchdog = std::thread([this] { Watch(); });
}

TX11KeyHold::~TX11KeyHold()
{
    if (FWatchdog.joinable()) {
        const std::uint64_t one = 1;
        if (write(FStopFd, &one, sizeof one) < 0)
            qCWarning(lcKeyHold) << "could not stop the watchdog";
        FWatchdog.join();
    }
    if (FWatchConnection)
        xcb_disconnect(FWatchConnection);
    if (FStopFd >= 0)
        close(FStopFd);
    ThawKeyboard(FConnection);
}

// A keyboard grab on the root window that becomes active shows as focus events with mode
// "grab" on the root, sent before the key that activated it; its end as mode "ungrab". From
// the first, the keyboard may be frozen by us: thaw it at the limit unless the grab ended.
// Grabs of other programs start the clock too; thawing then does nothing.
void TX11KeyHold::Watch()
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    pollfd fds[2] = {{xcb_get_file_descriptor(FWatchConnection), POLLIN, 0}, {FStopFd, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(FWatchConnection)) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
                const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
                if (focus->mode == XCB_NOTIFY_MODE_GRAB && !deadline)
                    deadline = Clock::now() + HoldLimit;
                else if (focus->mode == XCB_NOTIFY_MODE_UNGRAB)
                    deadline.reset();
            }
            std::free(event);
        }
        if (xcb_connection_has_error(FWatchConnection)) {
            // The display is gone; the GUI thread's limit is all that is left.
            return;
        }
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                ThawKeyboard(FConnection);
                deadline.reset();
                continue;
            }
            timeout = int(left);
        }
        fds[0].revents = fds[1].revents = 0;
        if (poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN))
            return;
    }
}

void TX11KeyHold::Begin()
{
    FHolding = true;
    FSince.start();
    FShownBefore = VisibleWindows();
    FLimit.start();
    QCoreApplication::postEvent(this, new QEvent(CheckType()));
}

bool TX11KeyHold::event(QEvent *e)
{
    if (e->type() != CheckType())
        return QObject::event(e);
    if (!FHolding)
        return true;
    // A window shown for the hotkey is about to take the focus (also from another window of
    // ours); without one, no focus is coming that the keys could wait for.
    const QSet<xcb_window_t> visible = VisibleWindows();
    for (const xcb_window_t window : visible) {
        if (!FShownBefore.contains(window))
            return true;
    }
    Release("no new window");
    return true;
}

void TX11KeyHold::Event(const xcb_generic_event_t *event)
{
    if (!FHolding || (event->response_type & 0x7F) != XCB_FOCUS_IN)
        return;
    const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
    // Focus events of the grab itself, and those that only follow the pointer, bring no focus.
    if (focus->event == FRoot || focus->mode == XCB_NOTIFY_MODE_GRAB || focus->mode == XCB_NOTIFY_MODE_UNGRAB
        || focus->detail >= XCB_NOTIFY_DETAIL_POINTER)
        return;
    Release("focus");
}

void TX11KeyHold::Release(const char *why)
{
    if (FHolding)
        qCDebug(lcKeyHold) << "keys held" << FSince.elapsed() << "ms, let go on:" << why;
    FHolding = false;
    FLimit.stop();
    ThawKeyboard(FConnection);
}

QSet<xcb_window_t> TX11KeyHold::VisibleWindows() const
{
    QSet<xcb_window_t> windows;
    for (const QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->handle() && window->isVisible())
            windows.insert(xcb_window_t(window->winId()));
    }
    return windows;
}

} // namespace platform::detail
