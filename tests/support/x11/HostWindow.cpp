// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/support/x11/HostWindow.h"
#include "tests/support/x11/XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavelo::test::x11
{

// Puts up a plain X11 window for a view to be embedded in and reads back its contents as colours.
// HostDisplay owns the connection and must be open before a HostWindow is made on it, and must
// outlive that window, whose destructor still uses it. Changes to the window end in XSync, so the
// server has processed them when the call returns. A capture holds 0xRRGGBB pixels, which the
// colour functions split into channels from 0 to 255.
double distance (Rgb a, Rgb b)
{
    return std::sqrt ((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
}

Rgb rgb (uint32_t hex)
{
    // 0xff8000 becomes (255, 128, 0); bits above the lowest 24 are ignored.
    return {double ((hex >> 16) & 255), double ((hex >> 8) & 255), double (hex & 255)};
}

std::string describe (Rgb c)
{
    char text[48];
    std::snprintf (text, sizeof (text), "(%.0f, %.0f, %.0f)", c.r, c.g, c.b);
    return text;
}

// The rectangle excludes x1 and y1 and must lie inside the capture, since at() does not check its
// bounds. An empty one gives black. Channels are handled separately, so the result may be a colour
// that no single pixel has.
Rgb Capture::median (int x0, int y0, int x1, int y1) const
{
    std::vector<double> channel[3];
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
        {
            const auto c = rgb (at (x, y));
            channel[0].push_back (c.r), channel[1].push_back (c.g), channel[2].push_back (c.b);
        }
    if (channel[0].empty())
        return {};
    double m[3];
    for (int i = 0; i < 3; ++i)
    {
        // For an even count this is the upper of the two middle values: 10, 20, 30, 40 gives 30.
        // nth_element puts that value in place without a full sort.
        const auto middle = channel[i].begin() + (long)channel[i].size() / 2;
        std::nth_element (channel[i].begin(), middle, channel[i].end());
        m[i] = *middle;
    }
    return {m[0], m[1], m[2]};
}

bool Capture::writePpm (const std::string& path) const
{
    auto* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fprintf (file, "P6\n%d %d\n255\n", width, height);
    for (auto p : pixels)
    {
        const unsigned char bytes[] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
        std::fwrite (bytes, 1, 3, file);
    }
    // Closing flushes what is still buffered, so a full disk can show up only here.
    return std::fclose (file) == 0;
}

//==============================================================================
namespace
{

Display* xDisplay (void* d)
{
    return static_cast<Display*> (d);
}

} // namespace

// A null name makes Xlib use the DISPLAY variable. Without a server the pointer stays null, which
// isOpen reports.
HostDisplay::HostDisplay()
    : display (XOpenDisplay (nullptr))
{
    // A window that the plug-in destroys while the host looks at it is not an error worth dying of.
    ignoreXErrors();
}

HostDisplay::~HostDisplay()
{
    if (display != nullptr)
        XCloseDisplay (xDisplay (display));
}

void HostDisplay::sync()
{
    // False keeps events that have arrived in the queue; True would discard them.
    XSync (xDisplay (display), False);
}

//==============================================================================
HostWindow::HostWindow (HostDisplay& d, int width, int height)
    : display (d)
{
    auto* x = xDisplay (display.display);
    // X rejects a window with a side of zero, so each side is at least 1.
    window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, (unsigned)std::max (1, width),
                                  (unsigned)std::max (1, height), 0, 0, unpaintedColour);

    // Rendered off-screen as well, so that windows of other tests sharing the display cannot
    // cover what a capture reads.
    int event = 0, error = 0;
    // Automatic redirection leaves the server to go on painting the window to the screen. Without
    // the extension the window still works, but is not kept off-screen.
    if (XCompositeQueryExtension (x, &event, &error))
        XCompositeRedirectWindow (x, window, CompositeRedirectAutomatic);

    XMapWindow (x, window);
    XSync (x, False);
}

HostWindow::~HostWindow()
{
    // The server destroys any windows still inside this one along with it.
    XDestroyWindow (xDisplay (display.display), window);
    XSync (xDisplay (display.display), False);
}

void HostWindow::resize (int width, int height)
{
    XResizeWindow (xDisplay (display.display), window, (unsigned)std::max (1, width), (unsigned)std::max (1, height));
    XSync (xDisplay (display.display), False);
}

void HostWindow::setMapped (bool mapped)
{
    if (mapped)
        XMapWindow (xDisplay (display.display), window);
    else
        XUnmapWindow (xDisplay (display.display), window);
    XSync (xDisplay (display.display), False);
}

std::vector<HostWindow::Child> HostWindow::children() const
{
    auto* x = xDisplay (display.display);
    XSync (x, False);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<Child> result;
    if (XQueryTree (x, window, &root, &parent, &list, &count) != 0)
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes{};
            // A child may vanish between the query and this call; it is then left out. IsViewable
            // also requires the ancestors to be mapped, so with the host window unmapped no child
            // counts as viewable.
            if (XGetWindowAttributes (x, list[i], &attributes) != 0)
                result.push_back ({list[i], attributes.width, attributes.height, attributes.map_state == IsViewable});
        }
    if (list != nullptr)
        XFree (list);
    return result;
}

Capture HostWindow::capture() const
{
    auto* x = xDisplay (display.display);
    XSync (x, False);
    XWindowAttributes attributes{};
    Capture result;
    if (XGetWindowAttributes (x, window, &attributes) == 0)
        return result;
    auto* image =
        XGetImage (x, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap);
    // The image is null when the request fails, as for an unmapped window. The capture then stays
    // 0 by 0, and at() must not be called on it.
    if (image == nullptr)
        return result;

    // Shifts the channel down to bit 0 and scales it to 0-255, so captures compare alike at
    // different colour depths. With mask 0xf800, pixel 0x8000 gives 16 of 31, which becomes 131. A
    // zero mask yields 0, the divisor being at least 1.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
            mask >>= 1, ++shift;
        return (uint32_t)(((pixel >> shift) & mask) * 255 / std::max (1ul, mask));
    };
    result.width = attributes.width;
    result.height = attributes.height;
    result.pixels.reserve ((size_t)(result.width * result.height));
    // Row by row from the top, the order on which at() relies for its index y * width + x.
    for (int y = 0; y < result.height; ++y)
        for (int px = 0; px < result.width; ++px)
        {
            const auto p = XGetPixel (image, px, y);
            result.pixels.push_back (channel (p, image->red_mask) << 16 | channel (p, image->green_mask) << 8 |
                                     channel (p, image->blue_mask));
        }
    XDestroyImage (image);
    return result;
}

} // namespace tavelo::test::x11
