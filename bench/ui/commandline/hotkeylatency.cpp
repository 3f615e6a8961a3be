// Measures how fast a launcher window is ready for typing on an X display.
//
//   hotkeylatency hotkey --class NAME [--runs N] [--type TEXT] [--type-delay MS] [--hide-escapes K]
//       A resident program (already running) owns Ctrl+Alt+Space. Each run presses the hotkey
//       through XTest and times the press until a window whose WM_CLASS contains NAME is mapped
//       and holds the input focus. With --type, TEXT (lower-case letters) is typed right after
//       the press (after MS milliseconds, default 0), and the run counts as complete when the
//       focused window's title ends with TEXT (the program under test mirrors its entry there).
//       The window is then hidden again with Escape.
//   hotkeylatency cold [--runs N] [--input FILE] -- PROGRAM ARGS...
//       Each run starts PROGRAM (stdin from FILE) and times the start until a new window is
//       mapped and either holds the input focus or has the keyboard grabbed; then the program
//       is ended.
//   hotkeylatency tray [--runs N] [--tray-class NAME] -- PROGRAM ARGS...
//       Each run starts PROGRAM and times the start until one of its windows is embedded in the
//       system tray (whose WM_CLASS contains NAME, default "trayer") and Ctrl+Alt+Space is
//       grabbed by another client; then the program is ended.
//
// Prints one line of figures in milliseconds: median, 10th and 90th percentile, min, max,
// mean and standard deviation, plus the failures.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct TX
{
    xcb_connection_t *Conn = nullptr;
    xcb_window_t Root = 0;
    xcb_key_symbols_t *Syms = nullptr;
    xcb_atom_t NetWmName = 0;
    xcb_atom_t Utf8String = 0;
};

template <typename T>
struct TFree
{
    void operator()(T *p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree<T>>;

xcb_atom_t Atom(TX &x, const char *name)
{
    TReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(x.Conn, xcb_intern_atom(x.Conn, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_keycode_t KeyCode(TX &x, xcb_keysym_t sym)
{
    TReply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(x.Syms, sym));
    return codes ? codes.get()[0] : 0;
}

void Fake(TX &x, xcb_keycode_t code, bool press)
{
    xcb_test_fake_input(x.Conn, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void Tap(TX &x, xcb_keycode_t code)
{
    Fake(x, code, true);
    Fake(x, code, false);
}

std::string Property(TX &x, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
{
    TReply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(x.Conn, xcb_get_property(x.Conn, 0, w, prop, type, 0, 1024), nullptr));
    if (!r || r->type == XCB_ATOM_NONE)
        return {};
    return std::string(static_cast<const char *>(xcb_get_property_value(r.get())),
                       size_t(xcb_get_property_value_length(r.get())));
}

xcb_window_t Parent(TX &x, xcb_window_t w)
{
    TReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(x.Conn, xcb_query_tree(x.Conn, w), nullptr));
    return r ? r->parent : xcb_window_t(XCB_WINDOW_NONE);
}

bool Viewable(TX &x, xcb_window_t w)
{
    TReply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(x.Conn, xcb_get_window_attributes(x.Conn, w), nullptr));
    return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

xcb_window_t Focus(TX &x)
{
    TReply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(x.Conn, xcb_get_input_focus(x.Conn), nullptr));
    return r ? r->focus : xcb_window_t(XCB_WINDOW_NONE);
}

/// The focused window or one of its ancestors whose WM_CLASS contains name; 0 when none.
xcb_window_t FocusedClient(TX &x, const std::string &name)
{
    for (xcb_window_t w = Focus(x); w > XCB_INPUT_FOCUS_POINTER_ROOT && w != x.Root; w = Parent(x, w)) {
        std::string cls = Property(x, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        std::replace(cls.begin(), cls.end(), '\0', ' ');
        std::string lower = cls;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        std::string want = name;
        std::transform(want.begin(), want.end(), want.begin(), ::tolower);
        if (!cls.empty())
            return lower.find(want) != std::string::npos && Viewable(x, w) ? w : 0;
    }
    return 0;
}

/// Whether some other client holds the keyboard grab.
bool KeyboardGrabbed(TX &x)
{
    TReply<xcb_grab_keyboard_reply_t> r(xcb_grab_keyboard_reply(
        x.Conn, xcb_grab_keyboard(x.Conn, 0, x.Root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    if (r && r->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(x.Conn, XCB_CURRENT_TIME);
        xcb_flush(x.Conn);
        return false;
    }
    return r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

/// Waits for X events for at most ms milliseconds; collects windows mapped meanwhile.
void WaitEvents(TX &x, int ms, std::set<xcb_window_t> *mapped = nullptr, std::set<xcb_window_t> *reparented = nullptr)
{
    pollfd p{xcb_get_file_descriptor(x.Conn), POLLIN, 0};
    poll(&p, 1, ms);
    while (xcb_generic_event_t *e = xcb_poll_for_event(x.Conn)) {
        if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY && mapped)
            mapped->insert(reinterpret_cast<xcb_map_notify_event_t *>(e)->window);
        if ((e->response_type & 0x7F) == XCB_REPARENT_NOTIFY && reparented)
            reparented->insert(reinterpret_cast<xcb_reparent_notify_event_t *>(e)->parent);
        std::free(e);
    }
}

/// Whether `w` or one of its ancestors has a WM_CLASS that contains `name`.
bool InsideClass(TX &x, xcb_window_t w, const std::string &name)
{
    for (; w != XCB_WINDOW_NONE && w != x.Root; w = Parent(x, w)) {
        std::string cls = Property(x, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        std::replace(cls.begin(), cls.end(), '\0', ' ');
        if (cls.find(name) != std::string::npos)
            return true;
    }
    return false;
}

/// Whether another client holds the passive grab of Ctrl+Alt+Space.
bool HotkeyTaken(TX &x)
{
    const xcb_keycode_t space = KeyCode(x, XK_space);
    const uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    xcb_generic_error_t *error = xcb_request_check(
        x.Conn, xcb_grab_key_checked(x.Conn, 0, x.Root, mods, space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (!error) {
        xcb_ungrab_key(x.Conn, space, x.Root, mods);
        xcb_flush(x.Conn);
        return false;
    }
    std::free(error);
    return true;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char *name, std::vector<double> v, int failures, const std::string &extra)
{
    if (v.empty()) {
        std::printf("%-22s no successful run (%d failed)%s\n", name, failures, extra.c_str());
        return;
    }
    std::sort(v.begin(), v.end());
    auto pct = [&v](double q) { return v[size_t(std::lround(q * double(v.size() - 1)))]; };
    double mean = 0;
    for (double d : v)
        mean += d;
    mean /= double(v.size());
    double var = 0;
    for (double d : v)
        var += (d - mean) * (d - mean);
    const double sd = v.size() > 1 ? std::sqrt(var / double(v.size() - 1)) : 0.0;
    std::printf("%-22s n=%zu median=%.2f p10=%.2f p90=%.2f min=%.2f max=%.2f mean=%.2f sd=%.2f failed=%d%s\n",
                name, v.size(), pct(0.5), pct(0.1), pct(0.9), v.front(), v.back(), mean, sd, failures,
                extra.c_str());
    std::fflush(stdout);
}

int Hotkey(TX &x, const std::string &cls, int runs, const std::string &type, int typeDelay, int escapes)
{
    const xcb_keycode_t ctrl = KeyCode(x, XK_Control_L), alt = KeyCode(x, XK_Alt_L),
                        space = KeyCode(x, XK_space), esc = KeyCode(x, XK_Escape);
    std::vector<xcb_keycode_t> typed;
    for (char c : type)
        typed.push_back(KeyCode(x, xcb_keysym_t(c)));
    std::vector<double> times;
    int failures = 0, complete = 0;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point t0 = Clock::now();
        Fake(x, ctrl, true);
        Fake(x, alt, true);
        Tap(x, space);
        Fake(x, alt, false);
        Fake(x, ctrl, false);
        if (typeDelay > 0) {
            xcb_flush(x.Conn);
            std::this_thread::sleep_for(std::chrono::milliseconds(typeDelay));
        }
        for (xcb_keycode_t k : typed)
            Tap(x, k);
        xcb_flush(x.Conn);
        xcb_window_t win = 0;
        while (!(win = FocusedClient(x, cls)) && Clock::now() - t0 < std::chrono::seconds(5))
            WaitEvents(x, 1);
        if (!win) {
            ++failures;
        } else {
            times.push_back(Ms(Clock::now() - t0));
            if (!type.empty()) {
                const Clock::time_point t1 = Clock::now();
                bool ok = false;
                while (!ok && Clock::now() - t1 < std::chrono::seconds(2)) {
                    const std::string title = Property(x, win, x.NetWmName, x.Utf8String);
                    ok = title.size() >= type.size() && title.compare(title.size() - type.size(), type.size(), type) == 0;
                    if (!ok)
                        WaitEvents(x, 2);
                }
                complete += ok;
            }
        }
        // Hide it again and let the desktop settle before the next press.
        for (int k = 0; k < escapes; ++k) {
            Tap(x, esc);
            xcb_flush(x.Conn);
            WaitEvents(x, 20);
        }
        const Clock::time_point t2 = Clock::now();
        while (FocusedClient(x, cls) && Clock::now() - t2 < std::chrono::seconds(2)) {
            Tap(x, esc);
            xcb_flush(x.Conn);
            WaitEvents(x, 50);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        WaitEvents(x, 0);
    }
    std::string extra;
    if (!type.empty())
        extra = " type-delay=" + std::to_string(typeDelay) + "ms typed-complete=" + std::to_string(complete)
            + "/" + std::to_string(times.size());
    Report(("hotkey " + cls).c_str(), times, failures, extra);
    return times.empty() ? 1 : 0;
}

// Starts PROGRAM `runs` times and times each start until `ready` holds.
template <typename TReady>
int Starts(TX &x, const char *mode, int runs, const std::string &input, char **argv, TReady &&ready)
{
    std::vector<double> times;
    int failures = 0;
    std::string name = argv[0];
    for (int i = 1; argv[i]; ++i)
        name += std::string(" ") + argv[i];
    for (int run = 0; run < runs; ++run) {
        WaitEvents(x, 0);
        const xcb_window_t before = Focus(x);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::set<xcb_window_t> mapped, reparented;
        const Clock::time_point t0 = Clock::now();
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(rc));
            return 1;
        }
        bool done = false;
        while (!done && Clock::now() - t0 < std::chrono::seconds(10)) {
            WaitEvents(x, 1, &mapped, &reparented);
            done = ready(before, mapped, reparented);
        }
        if (done)
            times.push_back(Ms(Clock::now() - t0));
        else
            ++failures;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        WaitEvents(x, 0);
    }
    Report((std::string(mode) + " " + name).c_str(), times, failures, "");
    return times.empty() ? 1 : 0;
}

int Cold(TX &x, int runs, const std::string &input, char **argv)
{
    return Starts(x, "cold", runs, input, argv,
                  [&x](xcb_window_t before, const std::set<xcb_window_t> &mapped, const std::set<xcb_window_t> &) {
                      if (mapped.empty())
                          return false;
                      const xcb_window_t f = Focus(x);
                      return (f != before && f > XCB_INPUT_FOCUS_POINTER_ROOT && Viewable(x, f)) || KeyboardGrabbed(x);
                  });
}

int Tray(TX &x, int runs, const std::string &trayClass, char **argv)
{
    return Starts(x, "tray", runs, std::string(), argv,
                  [&](xcb_window_t, const std::set<xcb_window_t> &, const std::set<xcb_window_t> &reparented) {
                      const bool embedded = std::any_of(reparented.begin(), reparented.end(), [&](xcb_window_t parent) {
                          return InsideClass(x, parent, trayClass);
                      });
                      return embedded && HotkeyTaken(x);
                  });
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: hotkeylatency hotkey --class NAME [--runs N] [--type TEXT] [--type-delay MS] [--hide-escapes K]\n"
                 "       hotkeylatency cold [--runs N] [--input FILE] -- PROGRAM ARGS...\n"
                 "       hotkeylatency tray [--runs N] [--tray-class NAME] -- PROGRAM ARGS...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage();
    const std::string mode = argv[1];
    std::string cls, type, input, trayClass = "trayer";
    int runs = 50, escapes = 1, typeDelay = 0, i = 2;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            return Usage();
        if (a == "--class")
            cls = argv[++i];
        else if (a == "--runs")
            runs = std::atoi(argv[++i]);
        else if (a == "--type")
            type = argv[++i];
        else if (a == "--type-delay")
            typeDelay = std::atoi(argv[++i]);
        else if (a == "--input")
            input = argv[++i];
        else if (a == "--tray-class")
            trayClass = argv[++i];
        else if (a == "--hide-escapes")
            escapes = std::atoi(argv[++i]);
        else
            return Usage();
    }
    for (char c : type)
        if (c < 'a' || c > 'z')
            return Usage();

    TX x;
    int screenNo = 0;
    x.Conn = xcb_connect(nullptr, &screenNo);
    if (xcb_connection_has_error(x.Conn)) {
        std::fprintf(stderr, "hotkeylatency: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x.Conn));
    for (int s = 0; s < screenNo; ++s)
        xcb_screen_next(&it);
    x.Root = it.data->root;
    x.Syms = xcb_key_symbols_alloc(x.Conn);
    x.NetWmName = Atom(x, "_NET_WM_NAME");
    x.Utf8String = Atom(x, "UTF8_STRING");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x.Conn, x.Root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.Conn);

    int rc = 2;
    if (mode == "hotkey" && !cls.empty())
        rc = Hotkey(x, cls, runs, type, typeDelay, escapes);
    else if (mode == "cold" && i < argc)
        rc = Cold(x, runs, input, argv + i);
    else if (mode == "tray" && i < argc)
        rc = Tray(x, runs, trayClass, argv + i);
    else
        rc = Usage();
    // A round trip before leaving, so that no faked key is lost with the connection.
    Focus(x);
    xcb_key_symbols_free(x.Syms);
    xcb_disconnect(x.Conn);
    return rc;
}
