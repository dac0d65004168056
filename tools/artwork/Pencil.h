// SPDX-License-Identifier: AGPL-3.0-or-later
// Pencil drawing: jittered strokes of varying pressure and hand lettering from a font.
#pragma once

#include "tools/artwork/Raster.h"

#include <string>

namespace tavelo::tools::artwork
{

/** Collects graphite on a sheet, stroke by stroke, then rubs it into a picture. */
class Pencil
{
public:
    Pencil (int width, int height, uint64_t seed);
    ~Pencil();

    struct Style
    {
        double width = 1.8;    // lead width at full pressure, px
        double pressure = 0.8; // 0..1
        double wobble = 0.8;   // hand tremor, px
        double taperIn = 10.0; // length of the light start, px
        double taperOut = 16.0;
    };

    /** Draws one stroke along a polyline. */
    void stroke (const std::vector<Pt>& path, const Style& style);
    /** Draws the line twice with small offsets, as a quick sketch does. */
    void sketch (const std::vector<Pt>& path, const Style& style, double spread = 0.9);

    /** Letters text into the box (x0, y0)-(x1, y1), centred, its ink fitted to the box's width. */
    void letter (const std::string& fontPath, const std::string& text, double x0, double y0, double x1, double y1,
                 double pressure, double tilt);

    /** Darkens the picture with the graphite, textured by the paper's tooth. */
    void rubInto (Image& image, Rgb graphite, double opacity) const;

    const Layer& graphite() const { return dark; }

private:
    void stamp (double x, double y, double radius, double amount);
    void commit();

    Layer dark, wet;
    int bx0, by0, bx1, by1;
    Rng rng;
    uint32_t seed;
};

/** Path helpers. */
std::vector<Pt> bezier (Pt a, Pt b, Pt c, Pt d, int steps = 64);
std::vector<Pt> ellipseArc (Pt centre, double rx, double ry, double from, double to, double rotation = 0.0,
                            int steps = 96);
std::vector<Pt> wobbleRadius (std::vector<Pt> path, Pt centre, double amount, double detail, uint32_t seed);

} // namespace tavelo::tools::artwork
