#include "ui/WindowManagerAtoms.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
/** The connection that keeps the atoms alive, closed at the program's normal
    end (after main() returns, once every window is gone), so that nothing Xlib
    allocated for it is left behind. */
struct AtomsConnection
{
    ~AtomsConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

AtomsConnection& atomsConnection()
{
    static AtomsConnection connection;
    return connection;
}
} // namespace

void makeSureWindowManagerAtomsExist()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
        return;

    auto& connection = atomsConnection();
    if (connection.display != nullptr)
        return; // already made, and still held

    Display* display = XOpenDisplay (name);
    if (display == nullptr)
        return;
    connection.display = display;

    // The atoms the windowing layer only looks up (the others it creates itself).
    char* atomNames[] = { const_cast<char*> ("WM_PROTOCOLS"),        const_cast<char*> ("WM_TAKE_FOCUS"),
                          const_cast<char*> ("WM_DELETE_WINDOW"),    const_cast<char*> ("_NET_WM_PING"),
                          const_cast<char*> ("WM_CHANGE_STATE"),     const_cast<char*> ("WM_STATE"),
                          const_cast<char*> ("_NET_WM_WINDOW_TYPE"), const_cast<char*> ("_NET_WM_STATE"),
                          const_cast<char*> ("_NET_WM_STATE_HIDDEN") };
    constexpr int count = (int) (sizeof (atomNames) / sizeof (atomNames[0]));
    Atom atoms[count] = {};
    XInternAtoms (display, atomNames, count, False, atoms);

    // The connection stays open while the program runs: an X server with no
    // other client (no window manager) resets when its last client leaves, and
    // a reset forgets the atoms again before the windowing layer looks them up.
    // It is closed at the program's end (see AtomsConnection).
}

unsigned long windowManagerActiveWindow()
{
    Display* display = atomsConnection().display;
    if (display == nullptr)
        return 0;

    const Atom activeAtom = XInternAtom (display, "_NET_ACTIVE_WINDOW", True);
    if (activeAtom == None)
        return 0;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty (display, DefaultRootWindow (display), activeAtom, 0, 1, False, XA_WINDOW, &type, &format,
                            &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (type == XA_WINDOW && format == 32 && count == 1)
            window = (unsigned long) *reinterpret_cast<const long*> (data);
        XFree (data);
    }
    return window;
}

void giveKeyboardFocusTo (unsigned long window)
{
    Display* display = atomsConnection().display;
    if (display == nullptr || window == 0)
        return;

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, (Window) window, &attributes) == 0 || attributes.map_state != IsViewable)
        return;
    // CurrentTime: the server takes the request whenever it comes, unlike one
    // stamped with the window's last user action, which a window activated after
    // that action makes too old.
    XSetInputFocus (display, (Window) window, RevertToParent, CurrentTime);
    XFlush (display);
}
