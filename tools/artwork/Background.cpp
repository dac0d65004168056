// SPDX-License-Identifier: AGPL-3.0-or-later
// Aged ruled paper with pencil sketches along its edges and hand lettering.
#include "tools/artwork/Paper.h"
#include "tools/artwork/Pencil.h"
#include "tools/artwork/Pictures.h"

#include <cmath>

namespace tavelo::tools::artwork
{
namespace
{
// Paints a 900 by 600 picture in layers. The paper comes first because it assigns every pixel, and
// the ruled lines then tint what is there. The sketches and lettering gather in one Pencil and
// reach the image in a single rubInto, after which the mean colour of the whole is calibrated. The
// drawing functions that take an Rng share one, so adding, removing or reordering a random draw
// changes the jitter of everything drawn from it afterwards; the paper, its spots and the cloud
// outlines have seeds of their own.
constexpr int width = 900, height = 600;

// The first pass assigns colour and full alpha; the spots and creases then multiply what they
// find, so they must follow it.
void paintPaper (Image& img)
{
    const Rgb centre = hex (0xE4C07E);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Both run from -1 to 1 across the sheet, so v is 0 in the centre, about 0.33 at the
            // middle of a side (0.5 to the power 1.6) and 1 in a corner. Its 0.30 weight below
            // darkens those places by about 10% and 30%.
            const double rx = (x - 450.0) / 450.0, ry = (y - 300.0) / 300.0;
            const double v = std::pow (0.5 * (rx * rx + ry * ry), 1.6);
            // Age: blotchy yellowing, mottling, a few foxing stains, darker towards the edges.
            const double blotch = fbm (x / 170.0, y / 170.0, 4, 11u);
            const double mottle = fbm (x / 28.0, y / 28.0, 3, 12u);
            const double grain = 0.6 * noise (x / 1.2, y / 1.2, 13u) + 0.4 * noise (x / 2.8, y / 2.6, 14u);
            // Unequal divisors stretch the noise: the first term gives streaks along x, the second
            // along y.
            const double fibre = noise (x / 10.0, y / 1.1, 15u) * 0.5 + noise (x / 1.2, y / 8.0, 16u) * 0.5;
            double k = 1.0 - 0.30 * v - 0.03 * blotch - 0.008 * mottle + 0.012 * grain + 0.008 * fibre;
            // Warmth takes most from blue and less from green, which moves the colour towards
            // brown. A negative blotch brightens the paper but leaves its hue alone.
            double warm = 0.03 * v + 0.02 * std::fmax (0.0, blotch);
            Rgb c{centre.r * k, centre.g * k * (1.0 - 0.4 * warm), centre.b * k * (1.0 - warm)};
            float* p = img.at (x, y);
            p[0] = float (c.r);
            p[1] = float (c.g);
            p[2] = float (c.b);
            p[3] = 1.0f;
        }

    // Foxing: small brown spots, more of them near the edges.
    Rng rng (21);
    for (int i = 0; i < 70; ++i)
    {
        double x = rng.range (0, width), y = rng.range (0, height);
        // 0 at a side of the sheet, 1 in its centre. Candidates beyond 0.3 are dropped four times
        // in five, so fewer than 70 spots usually remain.
        const double edge = std::fmin (std::fmin (x, width - x) / 450.0, std::fmin (y, height - y) / 300.0);
        if (edge > 0.3 && rng.uniform() < 0.8)
            continue;
        const double r = rng.range (1.0, 6.0), strength = rng.range (0.03, 0.12);
        // The box reaches two radii out, where d is 2 before noise; the stain has faded to nothing
        // at 1.2, so the box does not show as a square edge.
        for (int py = int (y - r * 2); py <= int (y + r * 2); ++py)
            for (int px = int (x - r * 2); px <= int (x + r * 2); ++px)
            {
                // Centres may lie right at the border, so part of the box can fall outside the
                // image.
                if (px < 0 || py < 0 || px >= width || py >= height)
                    continue;
                // Noise added to the distance makes the outline ragged, and i in the seed gives
                // each spot an outline of its own.
                const double d = std::hypot (px - x, py - y) / r + 0.4 * noise (px / 2.0, py / 2.0, 23u + uint32_t (i));
                const double s = strength * (1.0 - smoothstep (0.3, 1.2, d));
                float* p = img.at (px, py);
                // Blue loses most and red least, which turns the paper brown. At the top strength
                // of 0.12 the factors are 0.928, 0.892 and 0.844.
                p[0] = float (p[0] * (1.0 - 0.6 * s));
                p[1] = float (p[1] * (1.0 - 0.9 * s));
                p[2] = float (p[2] * (1.0 - 1.3 * s));
            }
    }

    // The sheet was folded once and handled for years: a few creases, barely there.
    Crumple::Settings flat;
    flat.longCreases = 2.0;
    flat.longDepth = 0.012;
    flat.mediumCreases = 8.0;
    flat.mediumDepth = 0.007;
    flat.shortCreases = 20.0;
    flat.shortDepth = 0.005;
    flat.dent = 0.012;
    flat.grain = 0.012;
    const Crumple crumple (31, width, height, flat);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // One factor for all three channels keeps the hue. Running after the spots lets the
            // creases shade them too.
            const double s = crumple.shade (x, y);
            float* p = img.at (x, y);
            for (int c = 0; c < 3; ++c)
                p[c] = float (p[c] * s);
        }
}

void paintRules (Image& img)
{
    const Rgb ink = hex (0x7F8C96);
    for (int k = 0; k < 16; ++k)
    {
        // The lines run from 71 to 528.5. With two rows either side they stay inside the image, so
        // the loop below needs no bounds check.
        const double ly = 71.0 + 30.5 * k;
        for (int x = 0; x < width; ++x)
        {
            // Printed lines, faded unevenly with the paper.
            const double fade =
                clamp01 (0.55 + 0.45 * fbm (x / 60.0, k * 3.7, 3, 41u) + 0.15 * noise (x / 3.0, k * 5.1, 42u));
            for (int y = int (ly) - 2; y <= int (ly) + 2; ++y)
            {
                const double d = std::fabs (y - ly);
                // Soft coverage for lines between rows: at 101.5, rows 101 and 102 get 0.6 each;
                // at 71, row 71 gets 1 and its neighbours 0.1.
                const double cover = clamp01 (1.1 - d);
                const double a = 0.32 * cover * fade;
                if (a <= 0.0)
                    continue;
                float* p = img.at (x, y);
                // Blends towards the paper multiplied by the ink, not towards the ink itself, so
                // grain and stains show through the line.
                p[0] = float (lerp (p[0], p[0] * ink.r / 0.85, a));
                p[1] = float (lerp (p[1], p[1] * ink.g / 0.85, a));
                p[2] = float (lerp (p[2], p[2] * ink.b / 0.75, a));
            }
        }
    }
}

void drawSun (Pencil& pencil, Rng& rng)
{
    const Pt c{236.0, 86.0};
    Pencil::Style line;
    line.width = 2.0;
    line.pressure = 0.85;
    line.wobble = 0.9;
    // The disc: a little more than one turn, so the ends overlap the way a quick circle does.
    const double start = rng.range (0.0, 2.0 * pi);
    pencil.stroke (wobbleRadius (ellipseArc (c, 27.0, 26.0, start, start + 2.0 * pi + 0.5, 0.0, 120), c, 1.5, 4.0, 51u),
                   line);
    // A fainter second pass over the disc. It begins 1 radian later and overlaps itself by 0.2, so
    // its join falls clear of the first circle's.
    pencil.stroke (
        wobbleRadius (ellipseArc (c, 24.5, 25.0, start + 1.0, start + 2.0 * pi + 1.2, 0.0, 120), c, 1.2, 5.0, 52u),
        Pencil::Style{1.4, 0.45, 0.7, 10.0, 16.0});
    // Short rays.
    for (int i = 0; i < 14; ++i)
    {
        // Rays sit about 0.45 radians apart, so a jitter of 0.08 leaves them separate. They begin
        // at 33 or more, outside the disc's radius of 27.
        const double a = i * 2.0 * pi / 14.0 + rng.symmetric (0.08);
        const double r0 = 33.0 + rng.range (0.0, 3.0), r1 = r0 + rng.range (9.0, 15.0);
        const Pt p0{c.x + r0 * std::cos (a), c.y + r0 * std::sin (a)};
        const Pt p1{c.x + r1 * std::cos (a + 0.03), c.y + r1 * std::sin (a + 0.03)};
        pencil.stroke ({p0, {lerp (p0.x, p1.x, 0.5) + rng.symmetric (0.6), lerp (p0.y, p1.y, 0.5)}, p1},
                       Pencil::Style{1.8, rng.range (0.6, 0.85), 0.4, 3.0, 5.0});
    }
    // Scattered drop-shaped strokes, their points toward the sun.
    const Pt drops[] = {{180, 44}, {290, 40}, {184, 132}, {296, 128}, {204, 28}, {276, 138}, {174, 92}, {300, 84}};
    for (const Pt& d : drops)
    {
        const double size = rng.range (5.0, 7.5);
        const double toward = std::atan2 (c.y - d.y, c.x - d.x);
        std::vector<Pt> path;
        for (int i = 0; i <= 40; ++i)
        {
            // Starting at 0.3 puts the seam on the drop's flank, since the point is at t = 0,
            // where both sines vanish. There lx is -0.9 * size, and the subtraction below places
            // it that far from d in the sun's direction: 5.4 pixels for a size of 6.
            const double t = 2.0 * pi * i / 40.0 + 0.3;
            const double lx = size * (1.0 - std::cos (t)) * 0.9 - size * 0.9;
            const double ly = size * std::sin (t) * std::pow (std::fabs (std::sin (0.5 * t)), 1.0) * 0.75;
            path.push_back ({d.x - lx * std::cos (toward) + ly * std::sin (toward),
                             d.y - lx * std::sin (toward) - ly * std::cos (toward)});
        }
        pencil.stroke (path, Pencil::Style{1.5, rng.range (0.55, 0.8), 0.3, 3.0, 4.0});
    }
}

std::vector<Pt> cloudOutline (Pt c, double rx, double ry, int bumps, double rotation, uint32_t seed)
{
    // Scalloped top, flatter base; drawn as one closed loop with a small overshoot.
    Rng rng (seed);
    std::vector<Pt> path;
    const double phase = rng.range (0.0, 1.0);
    for (int i = 0; i <= 220; ++i)
    {
        // 220 steps of a 200-step turn give 1.1 turns, so the last tenth retraces the beginning.
        const double t = 2.0 * pi * i / 200.0;
        const double a = t + phase;
        const double base = 0.5 + 0.5 * std::sin (a); // 1 on the lower side
        // The absolute value gives exactly bumps scallops per turn, for odd counts too, so the
        // overshoot meets the start. The root narrows the notches between them.
        const double scallop = std::sqrt (std::fabs (std::sin (bumps * a * 0.5)));
        // On top the radius swings between 0.8 and 1, underneath only between 0.95 and 1. The
        // lower side is also squashed by 0.7: with ry 22 it reaches at most 15.4 below the centre.
        const double r = lerp (0.8 + 0.2 * scallop, 0.95 + 0.05 * scallop, base * base);
        const double x = rx * r * std::cos (a), y = ry * r * std::sin (a) * lerp (1.0, 0.7, base);
        path.push_back ({c.x + x * std::cos (rotation) - y * std::sin (rotation),
                         c.y + x * std::sin (rotation) + y * std::cos (rotation)});
    }
    return path;
}

void drawClouds (Pencil& pencil, Rng& rng)
{
    struct Cloud
    {
        Pt c;
        double rx, ry;
        int bumps;
        double rotation;
    };
    // Down the left edge, then along the bottom to the right of the badge.
    const Cloud clouds[] = {{{62, 186}, 46, 22, 8, 0.04}, {{44, 262}, 36, 18, 7, -0.05}, {{70, 335}, 42, 19, 7, 0.03},
                            {{255, 566}, 52, 22, 9, 0.0}, {{420, 578}, 44, 18, 8, 0.03}, {{590, 570}, 56, 22, 9, -0.02},
                            {{760, 577}, 46, 18, 8, 0.0}, {{865, 560}, 30, 16, 6, -0.1}};
    // Pre-incremented, so the clouds use 61 to 68 in table order. A cloud inserted in the middle
    // changes the outlines of those after it.
    uint32_t seed = 60;
    for (const Cloud& cl : clouds)
    {
        auto path = cloudOutline (cl.c, cl.rx, cl.ry, cl.bumps, cl.rotation, ++seed);
        pencil.sketch (path, Pencil::Style{1.7, rng.range (0.6, 0.8), 0.7, 8.0, 12.0}, 0.8);
        // A second, smaller inner curl on the bigger clouds.
        if (cl.rx > 40)
        {
            // Half a turn, set a little up and left of the cloud's centre. Its style draws nothing
            // from rng, so crossing the size limit does not disturb later strokes.
            auto curl = ellipseArc ({cl.c.x - cl.rx * 0.2, cl.c.y - cl.ry * 0.15}, cl.rx * 0.3, cl.ry * 0.35, pi * 0.9,
                                    pi * 1.9, cl.rotation, 30);
            pencil.stroke (curl, Pencil::Style{1.4, 0.45, 0.4, 5.0, 6.0});
        }
    }
}

void drawWind (Pencil& pencil, Rng& rng)
{
    // One long gust along the top edge ending in a curl, with two shorter companions.
    std::vector<Pt> gust;
    for (int i = 0; i <= 200; ++i)
    {
        const double t = double (i) / 200.0;
        gust.push_back ({lerp (330.0, 700.0, t), 42.0 - 6.0 * std::sin (t * 2.0 * pi * 1.3) + 6.0 * t});
    }
    // The curl: a shrinking turn that starts where the gust ends.
    const Pt end = gust.back();
    const double r0 = 19.0;
    for (int i = 1; i <= 110; ++i)
    {
        // The turn's centre lies r0 above the gust's end, so angle pi / 2 is that end itself; i
        // starts at 1 to avoid repeating it. The angle falls through 1.2 turns, carrying on
        // rightwards and then up, while the radius shrinks from 19 to 5.7.
        const double a = 0.5 * pi - i * (2.4 * pi / 110.0);
        const double r = r0 * (1.0 - 0.7 * i / 110.0);
        gust.push_back ({end.x + r * std::cos (a), end.y - r0 + r * std::sin (a)});
    }
    pencil.sketch (gust, Pencil::Style{1.9, 0.75, 1.0, 20.0, 10.0}, 0.7);
    std::vector<Pt> small1, small2;
    for (int i = 0; i <= 80; ++i)
    {
        const double t = double (i) / 80.0;
        small1.push_back ({lerp (395.0, 560.0, t), 22.0 - 4.0 * std::sin (t * 2.0 * pi * 0.9 + 0.5)});
        small2.push_back ({lerp (540.0, 660.0, t), 60.0 - 3.0 * std::sin (t * 2.0 * pi * 0.8 + 1.0)});
    }
    pencil.stroke (small1, Pencil::Style{1.5, rng.range (0.5, 0.65), 0.6, 15.0, 20.0});
    pencil.stroke (small2, Pencil::Style{1.4, rng.range (0.45, 0.6), 0.6, 15.0, 20.0});
}

void drawBird (Pencil& pencil, Rng& rng, Pt at, double size, double tilt)
{
    // A folded-paper bird facing left: body, raised wing, neck with beak, tail; straight creased edges.
    const Pt pts[] = {{-0.95, -0.42}, {-0.55, -0.18}, {-0.25, 0.22}, {0.25, 0.28},  {0.62, 0.05},
                      {0.95, -0.38},  {0.30, -0.02},  {0.05, -0.85}, {-0.10, 0.05}, {-0.78, -0.36}};
    // Scales, tilts and places corner i. Negative y is up: with size 58 and no tilt, corner 7, the
    // wing's tip, lands 2.9 right of and 49.3 above the given point.
    auto P = [&] (int i)
    {
        const double x = pts[i].x * size, y = pts[i].y * size;
        return Pt{at.x + x * std::cos (tilt) - y * std::sin (tilt), at.y + x * std::sin (tilt) + y * std::cos (tilt)};
    };
    // Pairs of indices into pts; the shading below also picks its corners by index, so reordering
    // pts breaks both.
    const int edges[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7},
                            {7, 8}, {8, 1}, {0, 9}, {9, 1}, {6, 3}, {8, 2}, {8, 6}};
    for (const auto& e : edges)
    {
        Pt a = P (e[0]), b = P (e[1]);
        // Overshoot the corners a little, as a ruler-free line does.
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot (dx, dy);
        // Dividing by the length turns pixels into a fraction of the edge: 3 pixels on an edge of
        // 40 is 0.075. A negative value stops the stroke short of the corner.
        const double o0 = rng.range (-1.0, 3.0) / len, o1 = rng.range (-1.0, 4.0) / len;
        a = {a.x - dx * o0, a.y - dy * o0};
        b = {b.x + dx * o1, b.y + dy * o1};
        pencil.stroke ({a, {lerp (a.x, b.x, 0.5) + rng.symmetric (0.7), lerp (a.y, b.y, 0.5) + rng.symmetric (0.7)}, b},
                       Pencil::Style{1.7, rng.range (0.6, 0.85), 0.5, 4.0, 6.0});
    }
    // Light shading on the far side of the wing.
    const Pt w0 = P (6), w1 = P (7), w2 = P (8);
    for (int i = 1; i < 7; ++i)
    {
        const double t = i / 7.0;
        // Both ends climb towards the tip w1, so the lines shorten as they rise. The factor 0.9
        // makes the second end lag, which slants them, and i skips 0 to stay off the wing's base.
        const Pt a{lerp (w2.x, w1.x, t), lerp (w2.y, w1.y, t)};
        const Pt b{lerp (w0.x, w1.x, t * 0.9), lerp (w0.y, w1.y, t * 0.9)};
        pencil.stroke ({a, b}, Pencil::Style{1.2, 0.3, 0.3, 2.0, 2.0});
    }
}

void drawCorner (Pencil& pencil, Rng& rng)
{
    // Loose strokes in the top-right corner: a few quick dashes and a hook.
    for (int i = 0; i < 6; ++i)
    {
        const Pt a{rng.range (770.0, 870.0), rng.range (12.0, 95.0)};
        const double ang = rng.range (-0.6, 0.2), len = rng.range (14.0, 34.0);
        const Pt b{a.x + len * std::cos (ang), a.y + len * std::sin (ang)};
        const Pt m{lerp (a.x, b.x, 0.5) + rng.symmetric (3.0), lerp (a.y, b.y, 0.5) + rng.symmetric (3.0)};
        // With m as both control points the curve passes three quarters of the way to it from the
        // straight line: an offset of 3 bends the dash by 2.25.
        pencil.stroke (bezier (a, m, m, b, 20), Pencil::Style{1.7, rng.range (0.65, 0.85), 0.4, 5.0, 8.0});
    }
    pencil.stroke (bezier ({880, 18}, {870, 50}, {895, 70}, {872, 108}, 40), Pencil::Style{1.6, 0.6, 0.6, 8.0, 12.0});
}

void drawBadge (Pencil& pencil, Rng& rng)
{
    const Pt c{95.0, 475.0};
    const double start = rng.range (0.0, 2.0 * pi);
    pencil.stroke (
        wobbleRadius (ellipseArc (c, 62.0, 61.0, start, start + 2.0 * pi + 0.35, 0.05, 160), c, 1.8, 4.0, 81u),
        Pencil::Style{2.0, 0.85, 0.9, 12.0, 18.0});
    // The fainter second circle stops 1 radian short of a full turn. Being narrower but taller
    // than the first, it weaves across it instead of running alongside.
    pencil.stroke (
        wobbleRadius (ellipseArc (c, 60.0, 62.5, start + 2.5, start + 2.0 * pi + 1.5, -0.04, 160), c, 1.5, 5.0, 82u),
        Pencil::Style{1.5, 0.45, 0.8, 20.0, 20.0});
    const std::string font = fontPath ("humor-sans/Humor-Sans.ttf");
    // These coordinates are not derived from c: 50 to 140 and 58 to 132 both centre on its x of
    // 95, so moving the badge means changing them too.
    pencil.letter (font, "Brannick", 50.0, 446.0, 140.0, 470.0, 0.95, -0.03);
    pencil.letter (font, "Plugins", 58.0, 481.0, 132.0, 505.0, 0.95, -0.02);
}

void drawName (Pencil& pencil)
{
    pencil.letter (fontPath ("cabinsketch/CabinSketch-Bold.ttf"), "Tavelo", 352.0, 74.0, 568.0, 146.0, 0.95, -0.015);
}
} // namespace

Image makeBackground()
{
    Image img (width, height);
    paintPaper (img);
    paintRules (img);

    Pencil pencil (width, height, 101);
    Rng rng (102);
    drawSun (pencil, rng);
    drawClouds (pencil, rng);
    drawWind (pencil, rng);
    drawBird (pencil, rng, {815, 168}, 58.0, -0.08);
    drawBird (pencil, rng, {845, 258}, 44.0, 0.06);
    drawBird (pencil, rng, {790, 330}, 40.0, -0.15);
    drawCorner (pencil, rng);
    drawBadge (pencil, rng);
    drawName (pencil);
    pencil.rubInto (img, hex (0x3A3734), 0.9);

    // The predicate accepts every pixel, so pencil and rules count towards the mean. Anything
    // painted after this would shift it again.
    calibrateMean (
        img, [] (int, int) { return true; }, hex (0xD7B475));
    return img;
}

} // namespace tavelo::tools::artwork
