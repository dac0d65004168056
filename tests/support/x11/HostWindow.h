// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// X11 windows of the test host's own, kept behind this header so that Xlib's macros stay out
// of the tests.
#include <cstdint>
#include <string>
#include <vector>

namespace tavelo::test::x11
{

struct Rgb
{
    double r = 0, g = 0, b = 0;
};

double distance (Rgb a, Rgb b);
Rgb rgb (uint32_t hex);
std::string describe (Rgb c);

/** What the screen shows of a window, as 0xRRGGBB pixels. */
struct Capture
{
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at (int x, int y) const { return pixels[(size_t)(y * width + x)]; }

    /** Mean colour of the pixels for which `inside` holds. */
    template <class Predicate>
    Rgb mean (Predicate inside) const
    {
        Rgb sum;
        long n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (inside (x, y))
                {
                    const auto c = rgb (at (x, y));
                    sum.r += c.r, sum.g += c.g, sum.b += c.b;
                    ++n;
                }
        return n == 0 ? Rgb{} : Rgb{sum.r / (double)n, sum.g / (double)n, sum.b / (double)n};
    }

    /** Per-channel median over a rectangle: faint lines and grain do not move it. */
    Rgb median (int x0, int y0, int x1, int y1) const;

    /** Writes the capture as a binary PPM file, for a person to look at. */
    bool writePpm (const std::string& path) const;
};

/** The host's own connection to the X server. */
class HostDisplay
{
public:
    HostDisplay();
    ~HostDisplay();
    HostDisplay (const HostDisplay&) = delete;
    HostDisplay& operator= (const HostDisplay&) = delete;

    bool isOpen() const { return display != nullptr; }
    void sync();

private:
    friend class HostWindow;
    void* display = nullptr;
};

/** A mapped top-level window of the host's, into which a view is embedded. Its own background
    is `unpaintedColour`, so what a view has not drawn over shows. */
class HostWindow
{
public:
    static constexpr uint32_t unpaintedColour = 0xff00ff;

    HostWindow (HostDisplay& display, int width, int height);
    ~HostWindow();
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    /** The X window ID, as IPlugView::attached takes it for X11EmbedWindowID. */
    unsigned long id() const { return window; }
    /** The same, as juce::Component::addToDesktop takes a native parent. */
    void* nativeHandle() const { return reinterpret_cast<void*> (window); }

    void resize (int width, int height);
    /** Maps or unmaps the window, as a host shows or hides the window it embedded a view in. */
    void setMapped (bool mapped);

    struct Child
    {
        unsigned long id;
        int width, height;
        bool viewable;
    };
    std::vector<Child> children() const;

    Capture capture() const;

private:
    HostDisplay& display;
    unsigned long window = 0;
};

} // namespace tavelo::test::x11
