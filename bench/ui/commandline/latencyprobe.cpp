// A stand-in for the command window in the hotkey latency measurement: a resident program that
// registers Ctrl+Alt+Space through the program's own desktop layer and, on the hotkey, shows a
// one-line entry and brings it to the front the way the command line does. The window's title
// mirrors the entry's text, so the harness can tell which typed keys arrived; Escape clears the
// entry and hides the window.
//
// With --sync-grab the probe grabs the hotkey itself with the keyboard frozen on the press, and
// thaws it only once its entry has the focus: keys typed right after the hotkey then wait in the
// X server instead of going to whatever window had the focus before.

#include <korvel/kvdesktop.h>
#include <korvel/kvenvironment.h>
#include <platform/platform.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

class TProbeWindow : public QWidget
{
public:
    TProbeWindow()
    {
        setWindowTitle(QStringLiteral("latencyprobe"));
        auto *layout = new QVBoxLayout(this);
        FEntry = new QLineEdit(this);
        layout->addWidget(FEntry);
        resize(480, 86);
        connect(FEntry, &QLineEdit::textChanged, this, [this](const QString &text) {
            setWindowTitle(QStringLiteral("latencyprobe ") + text);
        });
        // Created but hidden, as the command window is at start.
        winId();
    }

    bool Register()
    {
        // Ctrl+Alt (2 | 1) and the virtual-key code of Space.
        return korvel::TKVEnvironment::RegisterHotKey(this, FHotKey, 2 | 1, 0x20);
    }

    void Summon()
    {
        show();
        korvel::TKVEnvironment::ForceForeground(korvel::TKVWindow(winId()));
        activateWindow();
        raise();
        FEntry->setFocus();
    }

    /// Called once the keyboard is frozen by the hotkey: thaw it when the entry has the focus,
    /// at the latest after half a second.
    void ThawWhenFocused(std::function<void()> thaw)
    {
        FThaw = std::move(thaw);
        QTimer::singleShot(500, this, [this] { Thaw(); });
        if (isActiveWindow())
            Thaw();
    }

protected:
    void Thaw()
    {
        if (FThaw) {
            auto thaw = std::move(FThaw);
            FThaw = nullptr;
            thaw();
        }
    }

    bool event(QEvent *e) override
    {
        if (e->type() == korvel::TKVHotKeyEvent::Type()) {
            Summon();
            return true;
        }
        if (e->type() == QEvent::WindowActivate)
            Thaw();
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            FEntry->clear();
            hide();
            return true;
        }
        return QWidget::event(e);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            FEntry->clear();
            hide();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    QLineEdit *FEntry = nullptr;
    int FHotKey = 0;
    std::function<void()> FThaw;
};

/// Ctrl+Alt+Space grabbed with the keyboard frozen on each press.
class TSyncHotKey : public QAbstractNativeEventFilter
{
public:
    explicit TSyncHotKey(TProbeWindow *window)
        : FWindow(window)
    {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        FConn = x11 ? x11->connection() : nullptr;
        if (!FConn)
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
        xcb_key_symbols_t *syms = xcb_key_symbols_alloc(FConn);
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms, 0x20)) {
            FKey = codes[0];
            std::free(codes);
        }
        xcb_key_symbols_free(syms);
    }

    bool Grab()
    {
        if (!FConn || !FKey)
            return false;
        const uint16_t base = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
        for (uint16_t extra : {uint16_t(0), uint16_t(XCB_MOD_MASK_2), uint16_t(XCB_MOD_MASK_LOCK),
                               uint16_t(XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK)}) {
            xcb_generic_error_t *error = xcb_request_check(
                FConn, xcb_grab_key_checked(FConn, 1, FRoot, base | extra, FKey, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_SYNC));
            if (error) {
                std::free(error);
                return false;
            }
        }
        qApp->installNativeEventFilter(this);
        return true;
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7F) != XCB_KEY_PRESS)
            return false;
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
        if (key->detail != FKey || key->event != FRoot)
            return false;
        FWindow->Summon();
        xcb_connection_t *conn = FConn;
        FWindow->ThawWhenFocused([conn] {
            xcb_allow_events(conn, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
            xcb_flush(conn);
        });
        return true;
    }

private:
    TProbeWindow *FWindow;
    xcb_connection_t *FConn = nullptr;
    xcb_window_t FRoot = 0;
    xcb_keycode_t FKey = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!platform::Install()) {
        std::fprintf(stderr, "latencyprobe: no X11 desktop\n");
        return 1;
    }
    int rc = 1;
    {
        TProbeWindow window;
        TSyncHotKey syncHotKey(&window);
        const bool sync = app.arguments().contains(QStringLiteral("--sync-grab"));
        if (sync ? !syncHotKey.Grab() : !window.Register()) {
            std::fprintf(stderr, "latencyprobe: Ctrl+Alt+Space is taken\n");
        } else {
            std::printf("ready\n");
            std::fflush(stdout);
            rc = app.exec();
        }
    }
    platform::Uninstall();
    return rc;
}
