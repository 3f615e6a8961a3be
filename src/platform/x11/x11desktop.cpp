#include "x11desktop.h"

#include "x11keyhold.h"
#include "x11keys.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <poll.h>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::detail {

namespace {

// A property of 32-bit items (windows, atoms) as a list.
QList<std::uint32_t> Words32(const QByteArray &data)
{
    QList<std::uint32_t> words;
    for (qsizetype at = 0; at + 4 <= data.size(); at += 4) {
        std::uint32_t w;
        std::memcpy(&w, data.constData() + at, 4);
        words.append(w);
    }
    return words;
}

template<typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
TReply<T> Reply(T *reply)
{
    return TReply<T>(reply, &std::free);
}

constexpr std::uint16_t HotKeyModifierMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Stored modifier bits: 1 Alt, 2 Ctrl, 4 Shift, 8 Win.
std::uint16_t ModifiersToMask(unsigned modifiers)
{
    std::uint16_t mask = 0;
    if (modifiers & 1)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & 2)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & 4)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & 8)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

TX11Desktop::TX11Desktop(xcb_connection_t *connection) : FConnection(connection)
{
    const xcb_setup_t *setup = xcb_get_setup(FConnection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    FRoot = screens.data ? screens.data->root : 0;
    FKeySymbols = xcb_key_symbols_alloc(FConnection);
    if (FRoot != 0)
        FKeyHold = std::make_unique<TX11KeyHold>(FConnection, FRoot);
    FRestoreTimer.setSingleShot(true);
    FRestoreTimer.setInterval(1000);
    FRestoreTimer.callOnTimeout([this] { RestoreKeyCodes(); });
}

TX11Desktop::~TX11Desktop()
{
    RestoreKeyCodes();
    FKeyHold.reset();
    for (const THotKey &hotKey : std::as_const(FHotKeys))
        Ungrab(hotKey);
    xcb_flush(FConnection);
    if (FKeySymbols)
        xcb_key_symbols_free(FKeySymbols);
    if (FTimeConnection)
        xcb_disconnect(FTimeConnection);
}

xcb_atom_t TX11Desktop::Atom(const char *name)
{
    const QByteArray key(name);
    const auto found = FAtoms.constFind(key);
    if (found != FAtoms.constEnd())
        return found.value();
    auto reply = Reply(xcb_intern_atom_reply(
        FConnection, xcb_intern_atom(FConnection, 0, static_cast<std::uint16_t>(key.size()), key.constData()), nullptr));
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (atom != XCB_ATOM_NONE)
        FAtoms.insert(key, atom);
    return atom;
}

QByteArray TX11Desktop::Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, bool *exists)
{
    if (exists)
        *exists = false;
    // A window gone meanwhile is an answer (no property), not an error for the event queue.
    xcb_generic_error_t *error = nullptr;
    auto reply = Reply(xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, window, property, type, 0, 1 << 20), &error));
    std::free(error);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    if (exists)
        *exists = true;
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

QList<xcb_window_t> TX11Desktop::WindowProperty(xcb_window_t window, const char *name, bool *exists)
{
    return Words32(Property(window, Atom(name), XCB_ATOM_WINDOW, exists));
}

void TX11Desktop::Sync()
{
    std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
}

// --- wait cursor ----------------------------------------------------------------------------------

void TX11Desktop::SetWaitCursor(bool on)
{
    if (on)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else if (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// --- keys ------------------------------------------------------------------------------------------

std::vector<xcb_keycode_t> TX11Desktop::KeyCodes(std::uint32_t keysym)
{
    std::vector<xcb_keycode_t> codes;
    if (!FKeySymbols || keysym == 0)
        return codes;
    xcb_keycode_t *list = xcb_key_symbols_get_keycode(FKeySymbols, keysym);
    for (xcb_keycode_t *p = list; p && *p != XCB_NO_SYMBOL; ++p)
        codes.push_back(*p);
    std::free(list);
    return codes;
}

std::uint16_t TX11Desktop::LockMasks()
{
    // NumLock sits on whichever modifier the server maps it to (usually Mod2).
    std::uint16_t numLock = 0;
    const std::vector<xcb_keycode_t> numCodes = KeyCodes(XK_Num_Lock);
    auto reply = Reply(xcb_get_modifier_mapping_reply(FConnection, xcb_get_modifier_mapping(FConnection), nullptr));
    if (reply) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[mod * perModifier + i];
                for (const xcb_keycode_t num : numCodes) {
                    if (code != 0 && code == num)
                        numLock = static_cast<std::uint16_t>(1u << mod);
                }
            }
        }
    }
    return static_cast<std::uint16_t>(numLock | XCB_MOD_MASK_LOCK);
}

bool TX11Desktop::IsKeyDown(unsigned keys)
{
    auto reply = Reply(xcb_query_keymap_reply(FConnection, xcb_query_keymap(FConnection), nullptr));
    if (!reply)
        return false;
    auto down = [&](std::initializer_list<std::uint32_t> keysyms) {
        for (const std::uint32_t keysym : keysyms) {
            for (const xcb_keycode_t code : KeyCodes(keysym)) {
                if (reply->keys[code / 8] & (1u << (code % 8)))
                    return true;
            }
        }
        return false;
    };
    // ORDER KEY-INDEX: TKVEnvironment::TKeyIndex
    const std::initializer_list<std::uint32_t> table[] = {
        {XK_Shift_L, XK_Shift_R}, {XK_Control_L, XK_Control_R}, {XK_Shift_L}, {XK_Control_L},
        {XK_Alt_L},               {XK_Alt_R, XK_ISO_Level3_Shift}, {XK_Control_R}, {XK_Shift_R},
    };
    for (unsigned index = 0; index < 8; ++index) {
        if ((keys & (1u << index)) && !down(table[index]))
            return false;
    }
    return true;
}

void TX11Desktop::FakeKey(xcb_keycode_t code, bool press)
{
    xcb_test_fake_input(FConnection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

bool TX11Desktop::SimulateKeys(const QString &text)
{
    const xcb_setup_t *setup = xcb_get_setup(FConnection);
    const xcb_keycode_t minCode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto mapping = Reply(xcb_get_keyboard_mapping_reply(
        FConnection, xcb_get_keyboard_mapping(FConnection, minCode, static_cast<std::uint8_t>(count)), nullptr));
    if (!mapping)
        return false;
    const int perCode = mapping->keysyms_per_keycode;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const std::vector<xcb_keycode_t> shift = KeyCodes(XK_Shift_L);
    const std::vector<xcb_keycode_t> level3 = KeyCodes(XK_ISO_Level3_Shift);

    // Keycodes without any symbol can carry characters the layout lacks.
    std::vector<xcb_keycode_t> spares;
    for (int i = count - 1; i >= 0; --i) {
        bool empty = true;
        for (int c = 0; c < perCode && empty; ++c)
            empty = syms[i * perCode + c] == XCB_NO_SYMBOL;
        if (empty)
            spares.push_back(static_cast<xcb_keycode_t>(minCode + i));
    }
    std::vector<std::pair<xcb_keysym_t, xcb_keycode_t>> lentNow;
    FKeySymsPerCode = perCode;

    bool typed = false;
    for (const char32_t ch : text.toUcs4()) {
        const std::uint32_t keysym = CharacterToKeysym(ch);
        if (keysym == 0)
            continue;
        // Group 1: columns 0 and 1 are levels 1 and 2, columns 4 and 5 levels 3 and 4.
        xcb_keycode_t code = 0;
        int column = -1;
        for (const int c : {0, 1, 4, 5}) {
            if (c >= perCode)
                continue;
            for (int i = 0; i < count && code == 0; ++i) {
                if (syms[i * perCode + c] == keysym) {
                    code = static_cast<xcb_keycode_t>(minCode + i);
                    column = c;
                }
            }
            if (code != 0)
                break;
        }
        for (const auto &lent : lentNow) {
            if (code == 0 && lent.first == keysym) {
                code = lent.second;
                column = 0;
            }
        }
        if (code == 0 && !spares.empty()) {
            code = spares.back();
            spares.pop_back();
            column = 0;
            std::vector<xcb_keysym_t> row(static_cast<size_t>(perCode), XCB_NO_SYMBOL);
            row[0] = keysym;
            if (perCode > 1)
                row[1] = keysym;
            xcb_change_keyboard_mapping(FConnection, 1, code, static_cast<std::uint8_t>(perCode), row.data());
            Sync();
            lentNow.emplace_back(keysym, code);
            if (std::find(FLentKeyCodes.begin(), FLentKeyCodes.end(), code) == FLentKeyCodes.end())
                FLentKeyCodes.push_back(code);
        }
        if (code == 0)
            continue;
        const bool needShift = (column == 1 || column == 5) && !shift.empty();
        const bool needLevel3 = (column == 4 || column == 5) && !level3.empty();
        if (needShift)
            FakeKey(shift.front(), true);
        if (needLevel3)
            FakeKey(level3.front(), true);
        FakeKey(code, true);
        FakeKey(code, false);
        if (needLevel3)
            FakeKey(level3.front(), false);
        if (needShift)
            FakeKey(shift.front(), false);
        typed = true;
    }
    Sync();
    if (!FLentKeyCodes.empty())
        FRestoreTimer.start();
    return typed;
}

void TX11Desktop::RestoreKeyCodes()
{
    if (FLentKeyCodes.empty() || FKeySymsPerCode <= 0)
        return;
    const std::vector<xcb_keysym_t> row(static_cast<size_t>(FKeySymsPerCode), XCB_NO_SYMBOL);
    for (const xcb_keycode_t code : FLentKeyCodes)
        xcb_change_keyboard_mapping(FConnection, 1, code, static_cast<std::uint8_t>(FKeySymsPerCode), row.data());
    FLentKeyCodes.clear();
    xcb_flush(FConnection);
}

// --- hotkeys ----------------------------------------------------------------------------------------

bool TX11Desktop::RegisterHotKey(QObject *receiver, int id, unsigned modifiers, unsigned virtualKey)
{
    if (!receiver || FRoot == 0 || FHotKeys.contains(id))
        return false;
    const std::vector<xcb_keycode_t> codes = KeyCodes(VirtualKeyToKeysym(virtualKey));
    if (codes.empty())
        return false;
    THotKey hotKey;
    hotKey.Receiver = receiver;
    hotKey.KeyCode = codes.front();
    hotKey.Modifiers = ModifiersToMask(modifiers);
    const std::uint16_t locks = LockMasks();
    const std::uint16_t numLock = locks & ~XCB_MOD_MASK_LOCK;
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, numLock, locks};
    std::vector<std::uint16_t> done;
    for (const std::uint16_t variant : variants) {
        const std::uint16_t mask = hotKey.Modifiers | variant;
        if (std::find(done.begin(), done.end(), mask) != done.end())
            continue;
        // The keyboard freezes on the press (TX11KeyHold lets it go on).
        xcb_generic_error_t *error = xcb_request_check(
            FConnection, xcb_grab_key_checked(FConnection, 1, FRoot, mask, hotKey.KeyCode, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_SYNC));
        if (error) {
            // BadAccess: another client holds the combination. Take back what we grabbed.
            std::free(error);
            for (const std::uint16_t grabbed : done)
                xcb_ungrab_key(FConnection, hotKey.KeyCode, FRoot, grabbed);
            xcb_flush(FConnection);
            return false;
        }
        done.push_back(mask);
    }
    FHotKeys.insert(id, hotKey);
    return true;
}

void TX11Desktop::Ungrab(const THotKey &hotKey)
{
    const std::uint16_t locks = LockMasks();
    const std::uint16_t numLock = locks & ~XCB_MOD_MASK_LOCK;
    for (const std::uint16_t variant : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), numLock, locks})
        xcb_ungrab_key(FConnection, hotKey.KeyCode, FRoot, hotKey.Modifiers | variant);
}

bool TX11Desktop::UnregisterHotKey(int id)
{
    const auto found = FHotKeys.constFind(id);
    if (found == FHotKeys.constEnd())
        return false;
    Ungrab(found.value());
    xcb_flush(FConnection);
    FHotKeys.erase(found);
    if (FHotKeys.isEmpty() && FKeyHold && FKeyHold->Holding())
        FKeyHold->Release();
    return true;
}

bool TX11Desktop::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if (FKeyHold)
        FKeyHold->Event(event);
    if (FHotKeys.isEmpty())
        return false;
    const std::uint8_t type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = static_cast<const xcb_key_press_event_t *>(message);
    if (key->event != FRoot)
        return false;
    const std::uint16_t state = key->state & HotKeyModifierMask;
    for (auto it = FHotKeys.constBegin(); it != FHotKeys.constEnd(); ++it) {
        if (it->KeyCode != key->detail || it->Modifiers != state)
            continue;
        if (type == XCB_KEY_PRESS) {
            if (it->Receiver)
                QCoreApplication::postEvent(it->Receiver, new korvel::TKVHotKeyEvent(it.key()));
            if (FKeyHold)
                FKeyHold->Begin();
        }
        return true;
    }
    return false;
}

// --- windows ----------------------------------------------------------------------------------------

bool TX11Desktop::HasWindowManager()
{
    bool exists = false;
    const QList<xcb_window_t> check = WindowProperty(FRoot, "_NET_SUPPORTING_WM_CHECK", &exists);
    if (!exists || check.isEmpty() || check.first() == 0)
        return false;
    // A window manager that ended without cleaning up leaves the root's property behind; its
    // check window is then gone, and only a live one names itself.
    const QList<xcb_window_t> self = WindowProperty(check.first(), "_NET_SUPPORTING_WM_CHECK", &exists);
    return exists && !self.isEmpty() && self.first() == check.first();
}

korvel::TKVWindow TX11Desktop::ActiveWindow()
{
    bool exists = false;
    const QList<xcb_window_t> active = WindowProperty(FRoot, "_NET_ACTIVE_WINDOW", &exists);
    if (exists && !active.isEmpty())
        return active.first();
    auto focus = Reply(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    return focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? focus->focus : 0;
}

bool TX11Desktop::OpenTimeConnection()
{
    if (FTimeConnection)
        return true;
    FTimeConnection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(FTimeConnection)) {
        xcb_disconnect(FTimeConnection);
        FTimeConnection = nullptr;
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(FTimeConnection)).data;
    FTimeWindow = xcb_generate_id(FTimeConnection);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(FTimeConnection, XCB_COPY_FROM_PARENT, FTimeWindow, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return true;
}

bool TX11Desktop::WaitForPropertyNotify(xcb_window_t window, xcb_atom_t atom, int milliseconds,
                                        xcb_timestamp_t *time)
{
    // Sleeping in steps would add up to a step to every wait; the descriptor wakes us at once.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(FTimeConnection)) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            const bool match = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY && notify->window == window
                               && (atom == XCB_ATOM_NONE || notify->atom == atom);
            if (match && time)
                *time = notify->time;
            std::free(event);
            if (match)
                return true;
        }
        const qint64 left = milliseconds - timer.elapsed();
        if (left <= 0 || xcb_connection_has_error(FTimeConnection))
            return false;
        pollfd descriptor{xcb_get_file_descriptor(FTimeConnection), POLLIN, 0};
        ::poll(&descriptor, 1, int(left));
    }
}

xcb_timestamp_t TX11Desktop::ServerTime()
{
    if (!OpenTimeConnection())
        return XCB_CURRENT_TIME;
    xcb_change_property(FTimeConnection, XCB_PROP_MODE_APPEND, FTimeWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(FTimeConnection);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    WaitForPropertyNotify(FTimeWindow, XCB_ATOM_WM_NAME, 1000, &time);
    return time;
}

bool TX11Desktop::ForceForeground(korvel::TKVWindow window)
{
    if (window == 0)
        return false;
    if (ActiveWindow() == window)
        return true;
    // The window manager announces the change on the root's _NET_ACTIVE_WINDOW: listened to
    // only while waiting, so that the root's busy properties do not pile up unread meanwhile.
    // Without a window manager nothing is announced; the focus is then asked for again
    // every 10 ms.
    const xcb_atom_t activeAtom = Atom("_NET_ACTIVE_WINDOW");
    auto waitActive = [&](int milliseconds) {
        const bool listening = OpenTimeConnection();
        if (listening) {
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(FTimeConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
            std::free(xcb_get_input_focus_reply(FTimeConnection, xcb_get_input_focus(FTimeConnection), nullptr));
        }
        QElapsedTimer timer;
        timer.start();
        bool active = ActiveWindow() == window;
        while (!active && timer.elapsed() < milliseconds) {
            const int step = int(std::min<qint64>(10, milliseconds - timer.elapsed()));
            if (listening)
                WaitForPropertyNotify(FRoot, activeAtom, step, nullptr);
            else
                QThread::msleep(step);
            active = ActiveWindow() == window;
        }
        if (listening) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(FTimeConnection, FRoot, XCB_CW_EVENT_MASK, &none);
            xcb_flush(FTimeConnection);
        }
        return active;
    };
    if (HasWindowManager()) {
        // Source indication 2 (pager): the request comes on the user's behalf, so the window
        // manager's focus-stealing prevention lets it through.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = activeAtom;
        message.data.data32[0] = 2;
        message.data.data32[1] = ServerTime();
        message.data.data32[2] = ActiveWindow();
        xcb_send_event(FConnection, 0, FRoot,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(FConnection);
        if (waitActive(1000))
            return true;
    }
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(FConnection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    Sync();
    return waitActive(200);
}

QList<korvel::TKVWindowInfo> TX11Desktop::TopLevelWindows(bool *ok)
{
    if (ok)
        *ok = false;
    QList<korvel::TKVWindowInfo> list;
    if (FRoot == 0)
        return list;
    bool exists = false;
    QList<xcb_window_t> windows = WindowProperty(FRoot, "_NET_CLIENT_LIST_STACKING", &exists);
    if (!exists)
        windows = WindowProperty(FRoot, "_NET_CLIENT_LIST", &exists);
    // A window manager that has no client yet may have no list at all; only without one are
    // the root's children the top-level windows (with one, they are its frames, and a window
    // it is just taking over would be found in neither place).
    if (!exists && !HasWindowManager()) {
        auto tree = Reply(xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr));
        if (!tree)
            return list;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        windows.clear();
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            windows.append(children[i]);
    }
    // Stacking order is bottom first; the list is topmost first.
    std::reverse(windows.begin(), windows.end());

    const bool managed = exists;
    const xcb_atom_t utf8 = Atom("UTF8_STRING");
    const xcb_atom_t netName = Atom("_NET_WM_NAME");
    const xcb_atom_t netState = Atom("_NET_WM_STATE");
    const xcb_atom_t hidden = Atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t skipTaskbar = Atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t windowType = Atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normalType = Atom("_NET_WM_WINDOW_TYPE_NORMAL");
    for (const xcb_window_t window : windows) {
        korvel::TKVWindowInfo info;
        info.Window = window;
        bool hasName = false;
        const QByteArray netTitle = Property(window, netName, utf8, &hasName);
        if (hasName)
            info.Title = QString::fromUtf8(netTitle);
        else
            info.Title = QString::fromLatin1(Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY));
        const QByteArray wmClass = Property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        const qsizetype nul = wmClass.indexOf('\0');
        if (nul >= 0) {
            const QByteArray rest = wmClass.mid(nul + 1);
            info.ClassName = QString::fromLatin1(rest.left(rest.indexOf('\0') >= 0 ? rest.indexOf('\0') : rest.size()));
        }
        auto attributes = Reply(
            xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, window), nullptr));
        if (!attributes)
            continue; // gone meanwhile
        const QList<xcb_atom_t> state = Words32(Property(window, netState, XCB_ATOM_ATOM));
        const QList<xcb_atom_t> types = Words32(Property(window, windowType, XCB_ATOM_ATOM));
        info.Visible = attributes->map_state == XCB_MAP_STATE_VIEWABLE && !state.contains(hidden);
        // A minimised window keeps its task-bar button.
        info.Task = (managed || info.Visible) && !attributes->override_redirect
                    && (types.isEmpty() || types.first() == normalType) && !state.contains(skipTaskbar);
        list.append(info);
    }
    if (ok)
        *ok = true;
    return list;
}

void TX11Desktop::SendToRoot(xcb_window_t window, const char *type, std::uint32_t d0, std::uint32_t d1,
                             std::uint32_t d2, std::uint32_t d3)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(type);
    message.data.data32[0] = d0;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    xcb_send_event(FConnection, 0, FRoot, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

bool TX11Desktop::WindowRequest(korvel::TKVWindow window, korvel::TKVWindowRequest request)
{
    if (window == 0 || FRoot == 0)
        return false;
    auto attributes =
        Reply(xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, window), nullptr));
    if (!attributes)
        return false;
    // Source indication 2: on the user's behalf, as a pager or task bar asks.
    constexpr std::uint32_t source = 2;
    switch (request) {
    case korvel::wrClose:
        if (HasWindowManager()) {
            SendToRoot(window, "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, source);
        } else {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = Atom("WM_PROTOCOLS");
            message.data.data32[0] = Atom("WM_DELETE_WINDOW");
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(FConnection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        }
        break;
    case korvel::wrMinimize:
        SendToRoot(window, "WM_CHANGE_STATE", 3 /* IconicState */);
        break;
    case korvel::wrMaximize:
    case korvel::wrRestore:
        SendToRoot(window, "_NET_WM_STATE", request == korvel::wrMaximize ? 1 : 0, Atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                   Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), source);
        // Mapping an iconic window makes it normal again.
        if (request == korvel::wrRestore)
            xcb_map_window(FConnection, window);
        break;
    }
    Sync();
    return true;
}

bool TX11Desktop::SendKey(korvel::TKVWindow window, unsigned virtualKey, char32_t character, bool press)
{
    if (window == 0)
        return false;
    const std::uint32_t keysym = virtualKey != 0 ? VirtualKeyToKeysym(virtualKey) : CharacterToKeysym(character);
    if (keysym == 0)
        return false;
    const std::vector<xcb_keycode_t> codes = KeyCodes(keysym);
    if (codes.empty())
        return false;
    xcb_key_press_event_t event{};
    event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = codes.front();
    event.time = XCB_CURRENT_TIME;
    event.root = FRoot;
    event.event = window;
    event.same_screen = 1;
    if (xcb_key_symbols_get_keysym(FKeySymbols, codes.front(), 0) != keysym
        && xcb_key_symbols_get_keysym(FKeySymbols, codes.front(), 1) == keysym)
        event.state = XCB_MOD_MASK_SHIFT;
    xcb_send_event(FConnection, 1, window, press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(FConnection);
    return true;
}

} // namespace platform::detail
