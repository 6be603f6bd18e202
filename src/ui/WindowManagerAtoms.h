#pragma once

/** Makes sure the X atoms that windows announce to the window manager exist on
    the display named by DISPLAY, before any window is made.

    The windowing layer looks these atoms up without creating them and then uses
    them unconditionally; on a display where no window manager has created them
    yet (none running, or one still starting) it would send atom 0 and Xlib's
    default error handler would end the program. The atoms are created through a
    connection of our own, kept open while the program runs so that a server
    without other clients does not reset and forget them, and closed when the
    program ends normally (its static objects are destroyed). Does nothing when
    DISPLAY is unset or the display cannot be opened. Call once, early. */
void makeSureWindowManagerAtomsExist();

/** The window the window manager names active (_NET_ACTIVE_WINDOW on the root
    window), as a native window handle; 0 when unknown (no window manager, no
    display, or the connection above was not made). */
unsigned long windowManagerActiveWindow();

/** Gives the keyboard focus to a top-level window (given by its native handle)
    without raising it: a window in front of it stays there. Does nothing when
    the window is not on screen or without the connection above. */
void giveKeyboardFocusTo (unsigned long window);
