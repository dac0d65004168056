// Crumpled paper: surface shading, torn edges with a pale fibrous fringe, cut-out sheets.
#pragma once

#include "Raster.h"

#include <functional>

namespace art
{

/** Light and shade of a crumpled sheet: long folds, faceted crumples, soft dents and grain. */
class Crumple
{
public:
    struct Settings
    {
        int folds = 10;          // creases across the whole sheet
        double foldDepth = 0.09; // slope of a fold's faces
        double facetCell = 70.0; // size of the large crumple facets
        double facetTilt = 0.08; // tilt of a large facet
        double fineCell = 24.0;  // size of the small crumple facets
        double fineTilt = 0.04;  // tilt of a small facet
        double dent = 0.05;      // soft undulation
        double grain = 0.03;     // paper tooth and fibres
    };

    Crumple (uint64_t seed, int width, int height, Settings settings);

    /** Brightness factor at a point, averaging about 1 over the sheet. */
    double shade (double x, double y) const;

private:
    struct Fold
    {
        double nx, ny, c, a, e;
    };

    void addFacets (double x, double y, double cell, double tilt, uint32_t salt, double& gx, double& gy,
                    double& crease) const;
    double rawShade (double x, double y) const;

    std::vector<Fold> folds;
    Settings s;
    uint32_t seed;
    double norm = 1.0;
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

} // namespace art
