#include "support/XlibSetup.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
/** Logs an X error and goes on, as the program does: a window may be gone by
    the time a request about it reaches the server. */
int logXError (Display* display, XErrorEvent* event)
{
    char text[128] = {};
    XGetErrorText (display, event->error_code, text, (int) sizeof (text));
    std::fprintf (stderr, "X error (ignored): %s, request %d.%d, resource 0x%lx\n", text, (int) event->request_code,
                  (int) event->minor_code, event->resourceid);
    return 0;
}
} // namespace

void setUpXlibAsTheProgramDoes()
{
    XInitThreads();
    XSetErrorHandler (logXError);
}
