#pragma once

// Another X client with a connection of its own, as a second program or the user would have:
// presses keys and moves and clicks the pointer through XTest (the server's own events, not
// Qt's synthetic ones) and reads what the screen shows. Link xcb, xcb-keysyms and xcb-xtest
// (the target ZV_XTEST of tests/CMakeLists.txt).

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QThread>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace zvtest {

class TXTestClient
{
public:
    TXTestClient() : FConnection(xcb_connect(nullptr, nullptr)), FSymbols(xcb_key_symbols_alloc(FConnection))
    {
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    }
    ~TXTestClient()
    {
        xcb_key_symbols_free(FSymbols);
        xcb_disconnect(FConnection);
    }
    TXTestClient(const TXTestClient &) = delete;
    TXTestClient &operator=(const TXTestClient &) = delete;

    bool Ok() const { return !xcb_connection_has_error(FConnection); }
    xcb_keycode_t Code(xcb_keysym_t keysym)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(FSymbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    void Key(xcb_keysym_t keysym, bool press)
    {
        xcb_test_fake_input(FConnection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, Code(keysym), XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
    }
    /// Presses the keys in order and releases them backwards; returns once the server has them.
    void Press(std::initializer_list<xcb_keysym_t> keys)
    {
        for (const xcb_keysym_t k : keys)
            Key(k, true);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            Key(*it, false);
        Sync();
    }
    /// Types plain ASCII letters, digits and blanks.
    void Type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            Press({xcb_keysym_t(*c == ' ' ? XK_space : *c)});
    }

    /// Moves the pointer to a screen position.
    void MoveTo(const QPoint &at)
    {
        xcb_test_fake_input(FConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, int16_t(at.x()),
                            int16_t(at.y()), 0);
        Sync();
    }
    void Button(int button, bool press)
    {
        xcb_test_fake_input(FConnection, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, uint8_t(button),
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Sync();
    }
    /// Moves there and clicks `count` times (2: a double click) with `button` (1 left, 3 right).
    void Click(const QPoint &at, int count = 1, int button = 1)
    {
        MoveTo(at);
        QThread::msleep(50);
        for (int i = 0; i < count; ++i) {
            Button(button, true);
            Button(button, false);
            if (i + 1 < count)
                QThread::msleep(40);
        }
    }
    /// Drags with the left button from one screen position to another in a few steps.
    void Drag(const QPoint &from, const QPoint &to)
    {
        MoveTo(from);
        QThread::msleep(50);
        Button(1, true);
        for (int step = 1; step <= 4; ++step) {
            MoveTo(from + (to - from) * step / 4);
            QThread::msleep(30);
        }
        Button(1, false);
    }

    /// What the screen shows in `area` (root coordinates).
    QImage Grab(const QRect &area)
    {
        auto *reply = xcb_get_image_reply(
            FConnection,
            xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, FRoot, int16_t(area.x()), int16_t(area.y()),
                          uint16_t(area.width()), uint16_t(area.height()), ~0u),
            nullptr);
        QImage out;
        // 24-bit depth as 32 bits a pixel: the layout of QImage::Format_RGB32.
        if (reply && reply->depth == 24
            && xcb_get_image_data_length(reply) == area.width() * area.height() * 4) {
            out = QImage(area.size(), QImage::Format_RGB32);
            for (int y = 0; y < area.height(); ++y)
                std::memcpy(out.scanLine(y), xcb_get_image_data(reply) + y * area.width() * 4, size_t(area.width()) * 4);
        }
        std::free(reply);
        return out;
    }
    QRect ScreenRect() const
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
        return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    }

    /// A round trip: the server has handled every request sent so far.
    void Sync() { std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr)); }

protected:
    xcb_connection_t *FConnection;
    xcb_key_symbols_t *FSymbols;
    xcb_window_t FRoot = 0;
};

} // namespace zvtest
