// SPDX-License-Identifier: AGPL-3.0-or-later
// The paper cut-outs of the iris: the eye with its lids and lashes, the pupil and the blades.
#include "tools/artwork/Paper.h"
#include "tools/artwork/Pictures.h"

#include <cmath>

namespace tavelo::tools::artwork
{
namespace
{
/** Distance from a point to segment ab. */
double segmentDistance (Pt p, Pt a, Pt b, double& t)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    t = clamp01 (((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy));
    return std::hypot (p.x - a.x - t * dx, p.y - a.y - t * dy);
}

/** Signed distance to a closed polygon, negative inside. */
double polygonDistance (Pt p, const std::vector<Pt>& poly)
{
    double best = 1e18;
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
    {
        double t;
        best = std::fmin (best, segmentDistance (p, poly[j], poly[i], t));
        const Pt a = poly[j], b = poly[i];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside ? -best : best;
}

/** A tapering strip along a polyline: the lashes. */
struct Strip
{
    std::vector<Pt> spine;
    double rootWidth, tipWidth;

    double distance (Pt p) const
    {
        double best = 1e18;
        const double n = double (spine.size() - 1);
        for (size_t i = 1; i < spine.size(); ++i)
        {
            double t;
            const double d = segmentDistance (p, spine[i - 1], spine[i], t);
            const double u = (double (i - 1) + t) / n;
            best = std::fmin (best, d - 0.5 * lerp (rootWidth, tipWidth, u));
        }
        return best;
    }
};

// ---------------------------------------------------------------- eye
// The almond: corners on y = 277, each lid's curve a rounded arch that meets the other at a point.
struct Almond
{
    double left, right, upper, lower; // corners' x; half-heights above and below the corner line
    double cornerLine = 277.0;

    double profile (double x) const
    {
        const double t = (x - left) / (right - left);
        const double tip = 3.7 * std::fmin (t, 1.0 - t); // straight near the corners, so they stay pointed
        if (t <= 0.0 || t >= 1.0)
            return tip;
        const double arch = std::pow (4.0 * t * (1.0 - t), 0.56);
        const double k = 0.08; // soft minimum of arch and tip
        const double h = clamp01 (0.5 + 0.5 * (tip - arch) / k);
        return lerp (tip, arch, h) - k * h * (1.0 - h);
    }

    /** Signed distance estimate: vertical distance to the nearer lid curve, corrected for its slope. */
    double distance (Pt p) const
    {
        auto side = [&] (double halfHeight, double dir)
        {
            const double f0 = profile (p.x - 0.5), f1 = profile (p.x + 0.5);
            const double edge = cornerLine - dir * halfHeight * 0.5 * (f0 + f1);
            const double slope = halfHeight * (f1 - f0);
            return dir * (edge - p.y) / std::sqrt (1.0 + slope * slope);
        };
        return std::fmax (side (upper, 1.0), side (lower, -1.0));
    }
};

const Almond eyeOuter{21.0, 1002.0, 196.0, 190.0};
const Almond eyeWhite{88.0, 936.0, 131.0, 129.0};
const Pt holeCentre{512.1, 276.6};

double holeRadius (double angle)
{
    return 137.9 + 0.35 * std::fmax (-1.0, std::fmin (1.0, ringNoise (angle, 9.0, 2, 4242u)));
}

// The iris circle the editor clips the pupil and blades to, in this picture's pixels.
const Pt irisCentre{512.0, 279.38};
const double irisRadius = 140.84;

/** Distance from the hole's centre to the iris circle's edge in a direction. */
double irisReach (double angle)
{
    const double ux = std::cos (angle), uy = std::sin (angle);
    const double cx = irisCentre.x - holeCentre.x, cy = irisCentre.y - holeCentre.y;
    const double along = ux * cx + uy * cy;
    return along + std::sqrt (irisRadius * irisRadius - (cx * cx + cy * cy) + along * along);
}

std::vector<Strip> makeLashes()
{
    std::vector<Strip> lashes;
    Rng rng (707);
    auto add = [&] (double x, bool upper, double length, double lean)
    {
        const double dir = upper ? 1.0 : -1.0;
        const double half = upper ? eyeOuter.upper : eyeOuter.lower;
        const double f0 = eyeOuter.profile (x - 0.5), f1 = eyeOuter.profile (x + 0.5);
        const double y = eyeOuter.cornerLine - dir * half * 0.5 * (f0 + f1);
        const double slope = -dir * half * (f1 - f0);
        // Outward normal of the lid, turned towards the nearer corner.
        double nx = slope, ny = -1.0;
        if (!upper)
        {
            nx = -slope;
            ny = 1.0;
        }
        const double nl = std::hypot (nx, ny);
        nx /= nl;
        ny /= nl;
        const double ca = std::cos (lean), sa = std::sin (lean);
        const double dx = nx * ca - ny * sa, dy = nx * sa + ny * ca;
        const double bend = rng.symmetric (0.12) + 0.5 * lean;
        Strip s;
        s.rootWidth = rng.range (21.0, 25.0);
        s.tipWidth = rng.range (6.0, 8.0);
        const Pt root{x - dx * 8.0, y - dy * 8.0}; // tucked under the lid
        for (int i = 0; i <= 8; ++i)
        {
            const double u = i / 8.0;
            const double a = bend * u * u;
            const double ex = dx * std::cos (a) - dy * std::sin (a), ey = dx * std::sin (a) + dy * std::cos (a);
            s.spine.push_back ({root.x + ex * (length + 8.0) * u, root.y + ey * (length + 8.0) * u});
        }
        lashes.push_back (s);
    };
    const double upperX[] = {75, 168, 262, 407, 647, 811, 921};
    const double upperLen[] = {34, 46, 56, 66, 66, 52, 36};
    for (int i = 0; i < 7; ++i)
    {
        const double lean = (upperX[i] < 512.0 ? -1.0 : 1.0) * (0.15 + 0.35 * std::fabs (upperX[i] - 512.0) / 490.0);
        add (upperX[i], true, upperLen[i], lean);
    }
    const double lowerX[] = {77, 141, 876, 947};
    const double lowerLen[] = {30, 38, 38, 30};
    for (int i = 0; i < 4; ++i)
    {
        const double lean = (lowerX[i] < 512.0 ? 1.0 : -1.0) * 0.35;
        add (lowerX[i], false, lowerLen[i], lean);
    }
    return lashes;
}
} // namespace

Image makeEye()
{
    Image img (1024, 512);
    const Rgb lid = hex (0x373331), white = hex (0xDFD6CB);

    Crumple::Settings dark;
    dark.longCreases = 6.0;
    dark.longDepth = 0.3;
    dark.mediumDepth = 0.24;
    dark.shortDepth = 0.15;
    dark.dent = 0.08;
    dark.grain = 0.07;

    // Lashes first: their roots go under the lid paper.
    const auto lashes = makeLashes();
    const Crumple lashPaper (811, img.w, img.h, dark);
    Sheet lashSheet;
    lashSheet.distance = [&] (double x, double y)
    {
        double d = 1e9;
        for (const auto& s : lashes)
            d = std::fmin (d, s.distance ({x, y}));
        return d;
    };
    lashSheet.colour = [&] (double, double) { return lid; };
    lashSheet.fringeColour = hex (0x8E8780);
    lashSheet.fringeMix = 0.4;
    lashSheet.tear.jag = 1.2;
    lashSheet.tear.jagScale = 20.0;
    lashSheet.tear.fringeMin = 1.0;
    lashSheet.tear.fringeMax = 2.5;
    lashSheet.seed = 812;
    paintSheet (img, lashSheet, lashPaper);
    calibrateMean (
        img, [&] (int x, int y) { return img.at (x, y)[3] > 0.5f; }, hex (0x312D2B));

    // The lids and the white are one sheet: dark paper with the white laid into its middle.
    const Crumple lidPaper (821, img.w, img.h, dark);
    Crumple::Settings pale;
    pale.longCreases = 5.0;
    pale.longDepth = 0.1;
    pale.mediumDepth = 0.1;
    pale.mediumCreases = 75.0;
    pale.shortCreases = 520.0;
    pale.shortDepth = 0.06;
    pale.dent = 0.025;
    pale.grain = 0.03;
    pale.focusX0 = 0.25;
    pale.focusX1 = 0.75;
    pale.focusY0 = 0.35;
    pale.focusY1 = 0.75;
    const Crumple whitePaper (822, img.w, img.h, pale);

    Sheet whiteSheet;
    whiteSheet.distance = [] (double x, double y) { return eyeWhite.distance ({x, y}); };
    whiteSheet.seed = 823;
    whiteSheet.tear.jag = 1.6;
    whiteSheet.tear.jagScale = 30.0;

    Sheet eye;
    eye.distance = [] (double x, double y) { return eyeOuter.distance ({x, y}); };
    eye.colour = [&] (double x, double y)
    {
        // The dark lid's torn inner edge shows its pale core where it meets the white.
        const double td = tornDistance (whiteSheet, x, y);
        if (td < -0.5)
            return mix (white, white, 0.0);
        const double sw = whitePaper.shade (x, y) / lidPaper.shade (x, y);
        Rgb w{white.r * sw, white.g * sw, white.b * sw};
        const double fringe = 1.0 - smoothstep (0.5, 3.0 + 2.5 * (0.5 + 0.5 * noise (x / 9.0, y / 9.0, 830u)), td);
        return mix (lid, mix (w, hex (0x9A938B), 0.5), fringe * 0.85);
    };
    eye.fringeColour = hex (0x8E8780);
    eye.fringeMix = 0.55;
    eye.tear.jag = 2.0;
    eye.tear.fringeMax = 4.5;
    eye.seed = 824;
    paintSheet (img, eye, lidPaper);

    // The white is shaded by its own paper: redo its shading where it shows.
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
        {
            float* p = img.at (x, y);
            if (p[3] <= 0.0f || tornDistance (whiteSheet, x, y) >= -0.5)
                continue;
            const double sw = whitePaper.shade (x, y) / lidPaper.shade (x, y);
            p[0] = float (clamp01 (p[0] * sw));
            p[1] = float (clamp01 (p[1] * sw));
            p[2] = float (clamp01 (p[2] * sw));
        }

    auto isWhite = [&] (int x, int y) { return img.at (x, y)[3] > 0.0f && tornDistance (whiteSheet, x, y) < -6.0; };
    auto isLid = [&] (int x, int y)
    {
        return img.at (x, y)[3] > 0.0f && tornDistance (whiteSheet, x, y) > 6.0 &&
               eyeOuter.distance ({double (x), double (y)}) < -6.0;
    };
    calibrateMean (img, isWhite, white);
    calibrateMean (img, isLid, lid);

    // The round hole is punched cleanly: a narrow, even ramp. The hole's centre sits a little
    // above the iris circle's, so near the top its edge would reach the circle's: there the paper
    // is whole a margin inside the circle (enough for the circle clip's soft edge once the picture
    // is drawn at half size) and the ramp a little steeper, so no background shows at the rim.
    const double margin = 1.25, shortestRamp = 2.2;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
        {
            const double dx = x - holeCentre.x, dy = y - holeCentre.y;
            const double r = std::sqrt (dx * dx + dy * dy);
            if (r > 145.0)
                continue;
            const double angle = std::atan2 (dy, dx);
            const double whole = std::fmin (holeRadius (angle) + 1.5, irisReach (angle) - margin);
            const double clear = std::fmin (std::fmax (whole - 3.0, 135.5), whole - shortestRamp);
            img.at (x, y)[3] *= float (clamp01 ((r - clear) / (whole - clear)));
        }
    return img;
}

// ---------------------------------------------------------------- pupil

Image makePupil()
{
    Image img (512, 512);
    const Pt centre{257.7, 257.0};
    Crumple::Settings black;
    black.longCreases = 6.0;
    black.longDepth = 0.3;
    black.mediumDepth = 0.24;
    black.shortDepth = 0.15;
    black.dent = 0.12;
    black.grain = 0.12;
    const Crumple paper (901, img.w, img.h, black);

    Sheet disk;
    disk.distance = [&] (double x, double y)
    {
        const double dx = x - centre.x, dy = y - centre.y;
        return std::sqrt (dx * dx + dy * dy) - (197.0 + 3.6 * ringNoise (std::atan2 (dy, dx), 5.0, 2, 902u));
    };
    disk.colour = [] (double, double) { return hex (0x262423); };
    disk.fringeColour = hex (0x77716B);
    disk.fringeMix = 0.5;
    disk.tear.jag = 1.0;
    disk.tear.tooth = 0.6;
    disk.tear.fringeMax = 3.5;
    disk.seed = 903;
    paintSheet (img, disk, paper);
    const double r0 = 185.0;
    calibrateMean (
        img, [&] (int x, int y) { return std::hypot (x - centre.x, y - centre.y) < r0 && (x > 220 || y > 220); },
        hex (0x262423));

    // The highlight: a torn scrap of pale paper stuck on, with a faint shadow under its lower right.
    const std::vector<Pt> scrap{{141, 132}, {179, 125}, {208, 143}, {203, 161},
                                {207, 184}, {187, 204}, {154, 200}, {137, 171}};
    Sheet piece;
    piece.distance = [&] (double x, double y) { return polygonDistance ({x, y}, scrap); };
    piece.colour = [] (double, double) { return hex (0xD6CAB9); };
    piece.fringeColour = hex (0xF2ECE2);
    piece.fringeMix = 0.6;
    piece.tear.jag = 1.6;
    piece.tear.jagScale = 22.0;
    piece.tear.fringeMax = 4.0;
    piece.seed = 905;
    for (int y = 110; y < 215; ++y)
        for (int x = 125; x < 220; ++x)
        {
            const double d = tornDistance (piece, x - 2.5, y - 3.0);
            const double s = 0.45 * (1.0 - smoothstep (-1.0, 3.0, d));
            float* p = img.at (x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = float (p[c] * (1.0 - s));
        }
    Crumple::Settings light;
    light.longCreases = 3.0;
    light.longDepth = 0.07;
    light.mediumCreases = 120.0;
    light.mediumDepth = 0.05;
    light.shortCreases = 900.0;
    light.shortDepth = 0.035;
    light.focusX0 = 125.0 / 512.0;
    light.focusX1 = 220.0 / 512.0;
    light.focusY0 = 110.0 / 512.0;
    light.focusY1 = 215.0 / 512.0;
    light.focusAll = true;
    light.scale = 0.45;
    const Crumple scrapPaper (906, img.w, img.h, light);
    Image layer (img.w, img.h);
    paintSheet (layer, piece, scrapPaper);
    calibrateMean (
        layer, [&] (int x, int y) { return tornDistance (piece, x, y) < -5.0; }, hex (0xD6CAB9));
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
        {
            const float* q = layer.at (x, y);
            if (q[3] <= 0.0f)
                continue;
            // Stuck onto the disk: its colour over the disk, the sheet's alpha unchanged.
            float* p = img.at (x, y);
            const double a = q[3] / disk.alpha;
            for (int c = 0; c < 3; ++c)
                p[c] = float (lerp (p[c], q[c], clamp01 (a)));
        }
    return img;
}

// ---------------------------------------------------------------- blades
namespace
{
// The crescent: a swept disc along a curve from the broad upper right to the point at the lower
// left, with a round bite taken out of its left side.
struct Crescent
{
    std::vector<Pt> spine;
    std::vector<double> radius;

    Crescent()
    {
        const Pt a{430, 150}, b{555, 300}, c{360, 530}, d{58, 572};
        const auto curve = [&] (double t)
        {
            const double u = 1.0 - t;
            return Pt{u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                      u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y};
        };
        for (int i = 0; i <= 160; ++i)
        {
            const double t = i / 160.0;
            spine.push_back (curve (t));
            radius.push_back (122.0 * std::pow (1.0 - t, 0.7) + 1.0);
        }
    }

    double distance (Pt p) const
    {
        double best = 1e18;
        for (size_t i = 0; i < spine.size(); ++i)
            best = std::fmin (best, std::hypot (p.x - spine[i].x, p.y - spine[i].y) - radius[i]);
        const double bite = 150.0 - std::hypot (p.x - 170.0, p.y - 240.0);
        return std::fmax (best, bite);
    }
};
} // namespace

Image makeBlade (Rgb colour, uint64_t seed)
{
    static const Crescent crescent;
    static Layer shape = []
    {
        Layer l (600, 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x)
                l.at (x, y) = float (crescent.distance ({double (x), double (y)}));
        return l;
    }();

    Image img (600, 600);
    // Each blade is its own sheet: the seed gives it creases of its own. The long ones cross the
    // part of the picture the iris shows (x 383-513, y 234-366).
    Crumple::Settings s;
    s.longCreases = 5.0;
    s.longDepth = 0.16;
    s.mediumCreases = 70.0;
    s.mediumDepth = 0.16;
    s.shortCreases = 420.0;
    s.shortDepth = 0.09;
    s.grain = 0.04;
    s.focusX0 = 370.0 / 600.0;
    s.focusX1 = 530.0 / 600.0;
    s.focusY0 = 225.0 / 600.0;
    s.focusY1 = 375.0 / 600.0;
    s.contrast = 0.075;
    const Crumple paper (seed, img.w, img.h, s);
    Sheet blade;
    blade.distance = [&] (double x, double y) { return shape.sample (x, y); };
    blade.colour = [&] (double, double) { return colour; };
    blade.fringeColour = mix (colour, hex (0xF6F0E6), 0.8);
    blade.fringeMix = 0.85;
    blade.tear.jag = 3.0;
    blade.tear.fringeMax = 7.0;
    blade.seed = 1200; // the same outline for every colour
    paintSheet (img, blade, paper);
    calibrateMean (
        img, [&] (int x, int y) { return img.at (x, y)[3] > 0.0f; }, colour);
    return img;
}

} // namespace tavelo::tools::artwork
