// SPDX-License-Identifier: AGPL-3.0-or-later
// Crumpled paper: surface shading, torn edges with a pale fibrous fringe, cut-out sheets.
#pragma once

#include "tools/artwork/Raster.h"

#include <functional>

namespace tavelo::tools::artwork
{

/** Light and shade of a sheet that was crumpled and smoothed out again: creases at three
    scales (a few long ones across the sheet, more of middle length, many short ones, the
    shorter ones often branching off the longer), each a soft ridge or valley that is lit on one
    side and shaded on the other and fades out towards both ends; soft dents and grain on top.
    The light comes from the upper left. */
class Crumple
{
public:
    struct Settings
    {
        // Counts are for a 600 x 600 sheet and scale with the sheet's area (long ones with its size).
        double longCreases = 5.0;
        double longDepth = 0.09; // slope of a long crease's faces
        double mediumCreases = 40.0;
        double mediumDepth = 0.06;
        double shortCreases = 260.0;
        double shortDepth = 0.04;
        double dent = 0.05;  // soft undulation
        double grain = 0.03; // paper tooth and fibres
        // Where the long creases cross, as fractions of the sheet (the part that will be seen).
        double focusX0 = 0.15, focusY0 = 0.15, focusX1 = 0.85, focusY1 = 0.85;
        // A small piece: the other creases start inside the focus too, their counts scale with its
        // area, and their lengths, softness and reach by the scale.
        bool focusAll = false;
        double scale = 1.0;
        // When above 0: light and shade are scaled so they vary by this much (standard deviation)
        // over the focus, so sheets cut from different seeds look equally crumpled where seen.
        double contrast = 0.0;
    };

    Crumple (uint64_t seed, int width, int height, Settings settings);

    /** Brightness factor at a point, averaging about 1 over the sheet. */
    double shade (double x, double y) const;

private:
    struct Crease
    {
        std::vector<Pt> points; // a gently bent polyline
        double depth;           // positive for a ridge, negative for a valley
        double width;           // softness of the fold line, px
        double reach;           // how far its faces slope, px
        double wobble;          // phase of the depth's slow change along its length
    };

    void addCrease (Rng& rng, Pt start, double angle, double length, double bend, double depth, double width,
                    double reach);
    void rasterise (const Crease& crease, Layer& gx, Layer& gy, Layer& line) const;

    std::vector<Crease> creases;
    Settings s;
    uint32_t seed;
    Layer field;
};

/** How an edge is torn: jagged outline, pale torn fringe and loose fibres. */
struct TearStyle
{
    double jag = 2.2;       // amplitude of the coarse wander of the tear, px
    double jagScale = 38.0; // wavelength of that wander, px
    double tooth = 0.9;     // fine jaggedness, px
    double fringeMin = 1.5; // width of the pale fringe, px
    double fringeMax = 6.0;
    double fibres = 0.35;     // fibres per pixel of edge
    double fibreLength = 5.0; // longest fibre, px
};

/** A cut-out: its signed distance (negative inside, px) and colour before shading. */
struct Sheet
{
    std::function<double (double, double)> distance;
    std::function<Rgb (double, double)> colour;
    Rgb fringeColour;
    double fringeMix = 0.75; // how far the fringe goes towards the fringe colour
    TearStyle tear;
    double alpha = 253.0 / 255.0;
    uint32_t seed = 1;
};

/** Torn outline distance: the shape's distance pushed around by noise. */
double tornDistance (const Sheet& sheet, double x, double y);

/** Composites a torn, crumpled sheet over the picture, fibres included. */
void paintSheet (Image& image, const Sheet& sheet, const Crumple& crumple);

/** Scales the colour of pixels selected by the mask so their alpha-weighted mean hits the target. */
void calibrateMean (Image& image, const std::function<bool (int, int)>& mask, Rgb target);

/** Alpha-weighted mean colour of the pixels a mask selects. */
Rgb meanColour (const Image& image, const std::function<bool (int, int)>& mask);

} // namespace tavelo::tools::artwork
