#pragma once

#include <korvel/kvdesktop.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <vector>

struct _XCBKeySymbols;

namespace platform::detail {

class TX11KeyHold;

/// The desktop on X11: global hotkeys grabbed on the root window over Qt's own connection and
/// read in a native event filter; key state, typing through XTest; windows through EWMH. A press
/// of a hotkey freezes the keyboard until the window it brings up has the focus (TX11KeyHold),
/// so nothing typed right after the hotkey is lost.
class TX11Desktop final : public korvel::IKVDesktop, public QAbstractNativeEventFilter
{
public:
    explicit TX11Desktop(xcb_connection_t *connection);
    ~TX11Desktop();

    TX11Desktop(const TX11Desktop &) = delete;
    TX11Desktop &operator=(const TX11Desktop &) = delete;

    void SetWaitCursor(bool on) override;
    bool IsKeyDown(unsigned keys) override;
    bool SimulateKeys(const QString &text) override;
    bool RegisterHotKey(QObject *receiver, int id, unsigned modifiers, unsigned virtualKey) override;
    bool UnregisterHotKey(int id) override;
    bool ForceForeground(korvel::TKVWindow window) override;
    korvel::TKVWindow ActiveWindow() override;
    QList<korvel::TKVWindowInfo> TopLevelWindows(bool *ok = nullptr) override;
    bool WindowRequest(korvel::TKVWindow window, korvel::TKVWindowRequest request) override;
    bool SendKey(korvel::TKVWindow window, unsigned virtualKey, char32_t character, bool press) override;
    void Sync() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct THotKey
    {
        QPointer<QObject> Receiver;
        xcb_keycode_t KeyCode = 0;
        std::uint16_t Modifiers = 0;
    };

    xcb_atom_t Atom(const char *name);
    QByteArray Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, bool *exists = nullptr);
    QList<xcb_window_t> WindowProperty(xcb_window_t window, const char *name, bool *exists);
    std::uint16_t LockMasks();
    std::vector<xcb_keycode_t> KeyCodes(std::uint32_t keysym);
    void Ungrab(const THotKey &hotKey);
    xcb_timestamp_t ServerTime();
    bool HasWindowManager();
    void SendToRoot(xcb_window_t window, const char *type, std::uint32_t d0, std::uint32_t d1 = 0,
                    std::uint32_t d2 = 0, std::uint32_t d3 = 0);
    void FakeKey(xcb_keycode_t code, bool press);
    void RestoreKeyCodes();

    xcb_connection_t *FConnection;
    xcb_window_t FRoot = 0;
    _XCBKeySymbols *FKeySymbols = nullptr;
    QHash<QByteArray, xcb_atom_t> FAtoms;
    QHash<int, THotKey> FHotKeys;
    std::unique_ptr<TX11KeyHold> FKeyHold;
    // Spare keycodes lent to characters the layout lacks; given back once receivers had time
    // to read the key with that mapping (they fetch the keymap when they see the change).
    std::vector<xcb_keycode_t> FLentKeyCodes;
    int FKeySymsPerCode = 0;
    QTimer FRestoreTimer;
    // A connection of our own for the server-time round trip; Qt's event reader would take
    // the PropertyNotify from its connection.
    xcb_connection_t *FTimeConnection = nullptr;
    bool OpenTimeConnection();
    // On the time connection: a PropertyNotify of `atom` (any with XCB_ATOM_NONE) on `window`.
    bool WaitForPropertyNotify(xcb_window_t window, xcb_atom_t atom, int milliseconds, xcb_timestamp_t *time);
    xcb_window_t FTimeWindow = 0;
};

} // namespace platform::detail
