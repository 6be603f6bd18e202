/*
 * Watches X focus changes from a second Xlib connection on a background thread, to explain what
 * happened in GUI tests whose window never gets keyboard focus. The constructor opens the display
 * and starts run(). run() polls the connection, subscribes each newly created window to focus
 * events, and appends one line per FocusIn or FocusOut. watch() gives a window a name for the log,
 * nameOf() turns window ids into text, and text() reports the lines along with the current focus.
 * The display is used under XLockDisplay, and the lines and names under the mutex.
 */
#include "support/FocusTrace.h"

#include <X11/Xlib.h>

#include <poll.h>

namespace
{
// Gives short names for the mode and detail fields of a focus event; any other value shows as "?".
const char* modeName (int mode)
{
    switch (mode)
    {
        case NotifyNormal:
            return "normal";
        case NotifyGrab:
            return "grab";
        case NotifyUngrab:
            return "ungrab";
        case NotifyWhileGrabbed:
            return "while-grabbed";
        default:
            return "?";
    }
}

const char* detailName (int detail)
{
    switch (detail)
    {
        case NotifyAncestor:
            return "ancestor";
        case NotifyVirtual:
            return "virtual";
        case NotifyInferior:
            return "inferior";
        case NotifyNonlinear:
            return "nonlinear";
        case NotifyNonlinearVirtual:
            return "nonlinear-virtual";
        case NotifyPointer:
            return "pointer";
        case NotifyPointerRoot:
            return "pointer-root";
        case NotifyDetailNone:
            return "none";
        default:
            return "?";
    }
}
} // namespace

FocusTrace::FocusTrace()
{
    display = XOpenDisplay (nullptr);
    // Without a display no thread runs: watch does nothing, and text reports no events and an
    // unknown focus.
    if (display == nullptr)
        return;
    // Every window made from now on is watched: the program's top-level
    // windows are made as children of the root before the window manager
    // frames them.
    auto* d = static_cast<Display*> (display);
    XSelectInput (d, DefaultRootWindow (d), SubstructureNotifyMask);
    XFlush (d);
    // The thread starts only once the display is open, so run can use it without checking for
    // null.
    thread = std::thread ([this] { run(); });
}

FocusTrace::~FocusTrace()
{
    // run checks this flag after each poll of at most 50 ms, so the join does not wait long.
    stopping = true;
    if (thread.joinable())
        thread.join();
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void FocusTrace::watch (unsigned long window, const juce::String& name)
{
    // A zero handle is ignored, since it names no window.
    if (display == nullptr || window == 0)
        return;
    {
        std::lock_guard<std::mutex> guard (lock);
        names.set ((juce::int64) window, name);
    }
    auto* d = static_cast<Display*> (display);
    XLockDisplay (d);
    // Selecting here also covers windows made before the trace started, which the CreateNotify
    // path in run never saw.
    XSelectInput (d, (Window) window, FocusChangeMask);
    XFlush (d);
    XUnlockDisplay (d);
}

juce::String FocusTrace::nameOf (unsigned long window) const
{
    // These are the two special focus values X reports instead of a window.
    if (window == PointerRoot)
        return "pointer-root";
    if (window == None)
        return "none";
    {
        std::lock_guard<std::mutex> guard (lock);
        if (names.contains ((juce::int64) window))
            return names[(juce::int64) window];
    }
    // An unnamed window prints as its hex id, followed by its title when it has one.
    juce::String name = "0x" + juce::String::toHexString ((juce::int64) window);
    char* title = nullptr;
    if (XFetchName (static_cast<Display*> (display), (Window) window, &title) != 0 && title != nullptr)
    {
        name << " '" << title << "'";
        XFree (title);
    }
    return name;
}

void FocusTrace::run()
{
    auto* d = static_cast<Display*> (display);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (! stopping)
    {
        pollfd fd { ConnectionNumber (d), POLLIN, 0 };
        ::poll (&fd, 1, 50);
        XLockDisplay (d);
        while (XPending (d) > 0)
        {
            XEvent event;
            XNextEvent (d, &event);
            if (event.type == CreateNotify)
            {
                // New windows are subscribed to focus events at once, before they can receive
                // focus; they show as hex ids until watch gives them a name.
                XSelectInput (d, event.xcreatewindow.window, FocusChangeMask);
                continue;
            }
            if (event.type != FocusIn && event.type != FocusOut)
                continue;
            Window focus = None;
            int revert = 0;
            // The focus is queried as each event is handled, so it shows the state at that moment,
            // which may already include events still waiting in the queue.
            XGetInputFocus (d, &focus, &revert);
            const auto& f = event.xfocus;
            const auto line = juce::String (juce::Time::getMillisecondCounterHiRes() - start, 0) + " ms "
                              + (event.type == FocusIn ? "in  " : "out ") + nameOf (f.window) + " (" + modeName (f.mode)
                              + ", " + detailName (f.detail) + "); focus now " + nameOf (focus);
            std::lock_guard<std::mutex> guard (lock);
            lines.add (line);
        }
        XUnlockDisplay (d);
    }
}

juce::String FocusTrace::text() const
{
    juce::String focusNow = "unknown";
    if (display != nullptr)
    {
        auto* d = static_cast<Display*> (display);
        Window focus = None;
        int revert = 0;
        XLockDisplay (d);
        XGetInputFocus (d, &focus, &revert);
        XUnlockDisplay (d);
        focusNow = nameOf (focus);
    }
    std::lock_guard<std::mutex> guard (lock);
    return "focus events:\n  " + lines.joinIntoString ("\n  ") + "\ninput focus now: " + focusNow;
}
