// The baseline of the start-up and memory benchmarks (run.sh): the least a Qt tray program does
// before its first hotkey. One hidden window with its native window created, a tray icon, and
// Ctrl+Alt+Space grabbed on the root window.

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>

#define XK_LATIN1
#include <X11/keysymdef.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        std::fprintf(stderr, "mintray: no X11 display\n");
        return 1;
    }
    QWidget window;
    window.winId();

    xcb_connection_t *conn = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(conn);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, XK_space);
    if (codes) {
        xcb_grab_key(conn, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, codes[0], XCB_GRAB_MODE_ASYNC,
                     XCB_GRAB_MODE_ASYNC);
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    xcb_flush(conn);

    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    return app.exec();
}
