// Time from the main hotkey (pressed through XTest by another client) to the command window
// being mapped and holding the input focus, 50 times, beside the cold start of `dmenu` and
// `rofi -dmenu` to their mapped window on the same display. Runs itself under `xvfb-run -a` with
// openbox when no display is set.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Timed rounds per measurement; the hotkey loop runs one more round as warm-up.
constexpr int Rounds = 50;

// Forks and execs argv[0], looked up on PATH, with standard output and error sent to /dev/null,
// and standard input too unless nullInput is false. Returns the child's pid at once without
// waiting; a failed exec makes the child exit with 127.
pid_t Spawn(const std::vector<std::string> &argv, bool nullInput = true)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (nullInput) {
            const int fd = open("/dev/null", O_RDONLY);
            dup2(fd, 0);
        }
        const int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Ends a child started by Spawn with SIGTERM and reaps it so no zombie remains. A pid of zero or
// below is ignored.
void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// One connection to the display named by DISPLAY, used for every X query and for the faked input.
// Symbols maps keysyms to keycodes for that connection.
class TDisplay
{
public:
    TDisplay() : C(xcb_connect(nullptr, nullptr)), Symbols(xcb_key_symbols_alloc(C))
    {
        Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
    }
    ~TDisplay()
    {
        xcb_key_symbols_free(Symbols);
        xcb_disconnect(C);
    }
    // Returns the first keycode bound to the keysym, or 0 when none is mapped.
    xcb_keycode_t Code(xcb_keysym_t sym)
    {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(Symbols, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    // Presses the keys in the given order and releases them in reverse. E.g. {Control_L, Alt_L,
    // space} gives Control down, Alt down, space down, space up, Alt up, Control up. The flush
    // sends all six requests together.
    void Press(std::initializer_list<xcb_keysym_t> keys)
    {
        for (const xcb_keysym_t k : keys)
            xcb_test_fake_input(C, XCB_KEY_PRESS, Code(k), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            xcb_test_fake_input(C, XCB_KEY_RELEASE, Code(*it), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(C);
    }
    // only_if_exists is 0, so the server creates the atom if it lacks it. A failed reply gives 0.
    xcb_atom_t Atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }
    // Reads up to 256 four-byte units (1,024 bytes) of the property as raw bytes. Returns an empty
    // string when the window or property is missing or the property has another type.
    std::string Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
    {
        auto *reply = xcb_get_property_reply(C, xcb_get_property(C, 0, w, property, type, 0, 256), nullptr);
        std::string value;
        if (reply)
            value.assign(static_cast<const char *>(xcb_get_property_value(reply)), size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }
    // A WINDOW property holds one 32-bit id, so only a 4-byte value is accepted; any other length
    // gives 0.
    xcb_window_t Window(xcb_window_t w, xcb_atom_t property)
    {
        const std::string v = Property(w, property, XCB_ATOM_WINDOW);
        xcb_window_t result = 0;
        if (v.size() == 4)
            std::memcpy(&result, v.data(), 4);
        return result;
    }
    // Viewable means the window is mapped and so are all its ancestors.
    bool Viewable(xcb_window_t w)
    {
        auto *reply = xcb_get_window_attributes_reply(C, xcb_get_window_attributes(C, w), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }
    // Returns the window holding the input focus, or 0 if the query fails.
    xcb_window_t Focus()
    {
        auto *reply = xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr);
        const xcb_window_t w = reply ? reply->focus : 0;
        std::free(reply);
        return w;
    }
    // A viewable top-level window (or a child of the window manager's frame) whose class
    // contains text.
    xcb_window_t FindByClass(const char *text)
    {
        // Searches depth first, down to two levels below the root, and stops at the first viewable
        // window whose WM_CLASS bytes contain text. A child that fails the test is searched below
        // in turn. WM_CLASS holds both the instance and class strings, so "ofi" matches "rofi" or
        // "Rofi".
        std::function<xcb_window_t(xcb_window_t, int)> walk = [&](xcb_window_t parent, int depth) -> xcb_window_t {
            auto *tree = xcb_query_tree_reply(C, xcb_query_tree(C, parent), nullptr);
            if (!tree)
                return 0;
            const xcb_window_t *children = xcb_query_tree_children(tree);
            xcb_window_t found = 0;
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
                const std::string cls = Property(children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
                if (cls.find(text) != std::string::npos && Viewable(children[i]))
                    found = children[i];
                else if (depth < 2)
                    found = walk(children[i], depth + 1);
            }
            std::free(tree);
            return found;
        };
        return walk(Root, 0);
    }
    // Tests whether another client holds the grab: a checked grab on the root returns an error
    // when someone else has it. When the grab succeeds it is released at once, so the test leaves
    // no grab behind.
    bool KeyTaken(xcb_keysym_t sym, uint16_t mask)
    {
        auto *error = xcb_request_check(C, xcb_grab_key_checked(C, 1, Root, mask, Code(sym), XCB_GRAB_MODE_ASYNC,
                                                                XCB_GRAB_MODE_ASYNC));
        const bool taken = error != nullptr;
        std::free(error);
        if (!taken)
            xcb_ungrab_key(C, Code(sym), Root, mask);
        xcb_flush(C);
        return taken;
    }

    xcb_connection_t *C;
    xcb_key_symbols_t *Symbols;
    xcb_window_t Root = 0;
};

// Polls done every 200 µs until it returns true or the time runs out, then checks once more, so a
// condition met right at the deadline still counts.
bool WaitFor(const std::function<bool()> &done, int milliseconds)
{
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

// Sorts a copy; at(q) takes index q·(n−1)+0.5 rounded down, clamped to the last index. E.g. n=50
// and q=0.9 gives int(44.1+0.5)=44.
void Report(const char *name, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%-28s no samples\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
    std::printf("%-28s n=%2zu  median %7.2f ms  p10 %7.2f  p90 %7.2f  min %7.2f  max %7.2f\n", name, ms.size(),
                at(0.5), at(0.1), at(0.9), ms.front(), ms.back());
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts the program fresh each round and times from the spawn until its window is viewable; a
// round longer than 5 s adds no sample. After the stop it waits up to 2 s for the window to go, so
// the next round can't find the old one.
std::vector<double> ColdStart(TDisplay &d, const std::vector<std::string> &argv, const char *windowClass)
{
    std::vector<double> samples;
    for (int i = 0; i < Rounds; ++i) {
        const auto start = Clock::now();
        const pid_t pid = Spawn(argv);
        if (WaitFor([&] { return d.FindByClass(windowClass) != 0; }, 5000))
            samples.push_back(Since(start));
        Stop(pid);
        WaitFor([&] { return d.FindByClass(windowClass) == 0; }, 2000);
    }
    return samples;
}

} // namespace

int main(int argc, char **argv)
{
    // Without a display, reruns this program under xvfb-run -a with the same arguments. execvp
    // replaces the process, so the lines after it run only when xvfb-run cannot be started.
    if (!std::getenv("DISPLAY")) {
        std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), argv[0]};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    TDisplay d;
    // Focus and _NET_ACTIVE_WINDOW depend on a window manager. Its readiness is taken from
    // _NET_SUPPORTING_WM_CHECK on the root, waited for up to 20 s.
    const pid_t wm = Spawn({"openbox", "--sm-disable"});
    WaitFor([&] { return d.Window(d.Root, d.Atom("_NET_SUPPORTING_WM_CHECK")) != 0; }, 20000);

    // A fresh home and runtime directory for the program under test. mkdtemp replaces the XXXXXX
    // in place.
    char home[] = "/tmp/zv-bench-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    setenv("HOME", home, 1);
    setenv("XDG_RUNTIME_DIR", home, 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const pid_t ziven = Spawn({ZIVEN_EXE, "/standalone", "/noupdates"});
    const uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    // The program counts as ready once Ctrl+Alt+Space is grabbed on the root, which KeyTaken sees
    // as a failed grab of its own.
    if (!WaitFor([&] { return d.KeyTaken(XK_space, ctrlAlt); }, 20000)) {
        std::fprintf(stderr, "the program did not grab its hotkey\n");
        Stop(ziven);
        Stop(wm);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const xcb_atom_t activeAtom = d.Atom("_NET_ACTIVE_WINDOW");
    const xcb_atom_t nameAtom = d.Atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = d.Atom("UTF8_STRING");
    // The command window counts as shown only if it is the active window, its _NET_WM_NAME starts
    // with "Ziven!" (rfind at 0 is a prefix test), it is viewable and it holds the input focus.
    // Otherwise the result is 0.
    auto commandWindow = [&]() -> xcb_window_t {
        const xcb_window_t active = d.Window(d.Root, activeAtom);
        if (!active || d.Property(active, nameAtom, utf8).rfind("Ziven!", 0) != 0 || !d.Viewable(active))
            return 0;
        return d.Focus() == active ? active : 0;
    };
    std::vector<double> ours;
    for (int i = 0; i < Rounds + 1; ++i) {
        const auto start = Clock::now();
        d.Press({XK_Control_L, XK_Alt_L, XK_space});
        const bool shown = WaitFor([&] { return commandWindow() != 0; }, 5000);
        if (shown && i > 0) // the first round maps the window for the first time: warm-up
            ours.push_back(Since(start));
        // Escape hides the window again. Waiting for it to go, then a 30 ms pause, keeps one round
        // from running into the next.
        d.Press({XK_Escape});
        WaitFor([&] { return commandWindow() == 0; }, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Stopped before the cold starts, which then run alone on the same display and window manager.
    Stop(ziven);

    std::printf("Hotkey to mapped and focused window (%d rounds each):\n", Rounds);
    Report("ziven (resident, hotkey)", ours);
    Report("dmenu (cold start)", ColdStart(d, {"dmenu"}, "dmenu"));
    Report("rofi -dmenu (cold start)", ColdStart(d, {"rofi", "-dmenu"}, "ofi"));
    Stop(wm);
    return 0;
}
