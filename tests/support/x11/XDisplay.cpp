// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/support/x11/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tavelo::test::x11
{

// JUCE looks some window-manager atoms up without creating them when it first connects. On a
// bare X server (Xvfb, no window manager) they do not exist yet, JUCE then sets window
// properties on atom 0 and the server rejects that fatally. A window manager would have
// created them; before JUCE starts, the tests do. The connection stays open: an X server
// that loses its last client resets and forgets its atoms.
static const bool windowManagerAtomsExist = []
{
    // A null name means the display in the DISPLAY environment variable. With no server there, the
    // initialiser just yields false.
    if (auto* d = XOpenDisplay (nullptr))
    {
        const char* const names[] = {"WM_PROTOCOLS",        "WM_TAKE_FOCUS",   "WM_DELETE_WINDOW",
                                     "_NET_WM_PING",        "WM_CHANGE_STATE", "WM_STATE",
                                     "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",   "_NET_WM_STATE_HIDDEN"};
        // False for only_if_exists makes the server create a missing atom; one that exists is
        // simply looked up.
        for (const char* name : names)
            XInternAtom (d, name, False);
        XSync (d, False);
        return true;
    }
    return false;
}();

// The handler is process-wide, so it covers JUCE's connections as well as these helpers' own.
// Fatal I/O errors, such as a lost server, go through a separate Xlib handler and still end the
// process.
void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

ServerShift::ServerShift()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;

    // Stored before the XTest check, so that the destructor closes the connection even when the
    // extension is missing and held stays false.
    display = d;
    int eventBase, errorBase, major, minor;
    if (!XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor))
        return;

    // XTest takes keycodes, hence the lookup from the keysym. CurrentTime is 0, here a delay of no
    // milliseconds. XSync waits until the server has handled the press, so other connections see
    // it once held is true.
    XTestFakeKeyEvent (d, XKeysymToKeycode (d, XK_Shift_L), True, CurrentTime);
    XSync (d, False);
    held = true;
}

ServerShift::~ServerShift()
{
    auto* d = static_cast<Display*> (display);
    if (d == nullptr)
        return;

    // The release needs the connection, so it comes before the close.
    if (held)
    {
        XTestFakeKeyEvent (d, XKeysymToKeycode (d, XK_Shift_L), False, CurrentTime);
        XSync (d, False);
    }
    XCloseDisplay (d);
}

ServerPointer::ServerPointer()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;

    display = d;
    int eventBase, errorBase, major, minor;
    // Without XTest, moveTo, press and release do nothing, while the queries and wake still work,
    // as they need only the connection.
    available = XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor);
}

ServerPointer::~ServerPointer()
{
    auto* d = static_cast<Display*> (display);
    if (d == nullptr)
        return;

    if (held)
        release();
    XCloseDisplay (d);
}

void ServerPointer::moveTo (int x, int y)
{
    auto* d = static_cast<Display*> (display);
    // Enough to guard d too: available becomes true only after a connection has opened.
    if (!available)
        return;
    XTestFakeMotionEvent (d, DefaultScreen (d), x, y, CurrentTime);
    XSync (d, False);
}

void ServerPointer::press()
{
    auto* d = static_cast<Display*> (display);
    if (!available)
        return;
    XTestFakeButtonEvent (d, Button1, True, CurrentTime);
    XSync (d, False);
    held = true;
}

void ServerPointer::release()
{
    auto* d = static_cast<Display*> (display);
    if (!available)
        return;
    XTestFakeButtonEvent (d, Button1, False, CurrentTime);
    XSync (d, False);
    held = false;
}

bool ServerPointer::isButtonDown() const
{
    auto* d = static_cast<Display*> (display);
    if (d == nullptr)
        return false;
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int mask = 0;
    // Asks the server instead of reading held, so a press made through another connection counts
    // as well.
    XQueryPointer (d, DefaultRootWindow (d), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return (mask & Button1Mask) != 0;
}

bool ServerPointer::isViewable (unsigned long window) const
{
    auto* d = static_cast<Display*> (display);
    XWindowAttributes attributes{};
    // A window that is gone also raises an X error, which Xlib's default handler turns into an
    // exit, so ignoreXErrors() matters here. IsViewable requires mapped ancestors too.
    return d != nullptr && XGetWindowAttributes (d, (Window)window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

void ServerPointer::wake (unsigned long window)
{
    auto* d = static_cast<Display*> (display);
    if (d == nullptr)
        return;
    const Atom atom = XInternAtom (d, "TAVELO_TEST_WAKE", False);
    // Xlib reads format 32 data as an array of long, even where long has 64 bits.
    const long value = 0;
    XChangeProperty (d, (Window)window, atom, XA_INTEGER, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&value), 1);
    XFlush (d);
}

ServerButton::ServerButton()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    // The last pixel is size minus one: 1279, 799 on a 1280 by 800 screen. Moving before pressing
    // makes the press land there.
    const int right = DisplayWidth (d, DefaultScreen (d)) - 1, bottom = DisplayHeight (d, DefaultScreen (d)) - 1;
    XCloseDisplay (d);
    pointer.moveTo (right, bottom);
    pointer.press();
}

} // namespace tavelo::test::x11
