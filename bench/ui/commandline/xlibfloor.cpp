// The floor of the hotkey path on this stack: a bare Xlib program that grabs Ctrl+Alt+Space,
// keeps one window created but unmapped, and on the hotkey maps it and gives it the focus; Escape
// unmaps it again. Prints "ready" once the key is grabbed. Timed by hotkeylatency beside the
// program, so the distance between the two is what our stack adds.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>

namespace {

int GrabFailed = 0;

int OnError(Display *display, XErrorEvent *error)
{
    static_cast<void>(display);
    if (error->request_code == 33) // X_GrabKey
        GrabFailed = 1;
    return 0;
}

} // namespace

int main()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        fprintf(stderr, "xlibfloor: no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    const Window window = XCreateWindow(display, root, 400, 400, 480, 86, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWEventMask, &attributes);
    char name[] = "xlibfloor";
    XClassHint hint = {name, name};
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, "xlibfloor");
    XWMHints wmHints;
    memset(&wmHints, 0, sizeof wmHints);
    wmHints.flags = InputHint;
    wmHints.input = True;
    XSetWMHints(display, window, &wmHints);

    // The hotkey with and without Caps Lock and Num Lock, as a launcher grabs it.
    XSetErrorHandler(OnError);
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    const unsigned base = ControlMask | Mod1Mask;
    const unsigned locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    for (unsigned i = 0; i < sizeof locks / sizeof locks[0]; ++i)
        XGrabKey(display, space, base | locks[i], root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (GrabFailed) {
        fprintf(stderr, "xlibfloor: Ctrl+Alt+Space is taken\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    int mapped = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress && event.xkey.window == root && event.xkey.keycode == space) {
            if (!mapped)
                XMapRaised(display, window);
            // Ask the window manager for the focus as a client must.
            XEvent message;
            memset(&message, 0, sizeof message);
            message.xclient.type = ClientMessage;
            message.xclient.window = window;
            message.xclient.message_type = activeWindow;
            message.xclient.format = 32;
            message.xclient.data.l[0] = 2; // from a pager: the user asked for it
            message.xclient.data.l[1] = long(event.xkey.time);
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
            XFlush(display);
        } else if (event.type == MapNotify && event.xmap.window == window) {
            mapped = 1;
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XFlush(display);
        } else if (event.type == UnmapNotify && event.xunmap.window == window) {
            mapped = 0;
        } else if (event.type == KeyPress && event.xkey.window == window
                   && XLookupKeysym(&event.xkey, 0) == XK_Escape) {
            XUnmapWindow(display, window);
            XFlush(display);
        }
    }
}
