#pragma once

/** Sets up Xlib in the test programs as JUCE does at an application's start.
    JUCE does so only for a program started as a JUCE application, which the test
    programs are not: without it, Xlib has no locking for the controller
    plug-ins' own windowing code, and its default error handler ends the whole
    test program on the first X error, such as a request about a window that was
    closed a moment before (which the program itself only logs). Call first in
    main(), before anything opens a display. */
void setUpXlibAsTheProgramDoes();
