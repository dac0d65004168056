// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/artwork/Paper.h"

#include <algorithm>
#include <cmath>

namespace tavelo::tools::artwork
{

Crumple::Crumple (uint64_t seedIn, int width, int height, Settings settings)
    : s (settings)
    , seed (uint32_t (seedIn))
    , field (width, height)
{
    // The creases below take their draws from this one generator in turn, so adding or removing a
    // draw changes the creases that follow.
    Rng rng (seedIn * 7919u + 13u);
    const double fx0 = s.focusX0 * width, fy0 = s.focusY0 * height, fx1 = s.focusX1 * width, fy1 = s.focusY1 * height;
    // Area in units of a 600 x 600 sheet: 1200 x 600 gives 2, so 40 medium creases per sheet
    // become 80. With focusAll only the focus rectangle is measured.
    const double area =
        s.focusAll ? (fx1 - fx0) * (fy1 - fy0) / (600.0 * 600.0) : double (width) * double (height) / (600.0 * 600.0);
    // Side of the square with the same area; long creases take their length and reach from it.
    const double size =
        s.focusAll ? std::sqrt ((fx1 - fx0) * (fy1 - fy0)) : std::sqrt (double (width) * double (height));
    auto count = [&] (double perSheet) { return int (std::lround (perSheet * area)); };

    // Long creases run right across the sheet, through the part that will be seen.
    const int longCount = int (std::lround (s.longCreases * std::sqrt (area)));
    for (int i = 0; i < longCount; ++i)
    {
        const double angle = rng.range (0.0, pi);
        const Pt mid{rng.range (fx0, fx1), rng.range (fy0, fy1)};
        const double length = rng.range (0.9, 1.5) * size;
        // Steps back half the length from the chosen point, so the crease passes near it whichever
        // way it points.
        const Pt start{mid.x - 0.5 * length * std::cos (angle), mid.y - 0.5 * length * std::sin (angle)};
        const double depth = s.longDepth * rng.range (0.5, 1.0) * (rng.uniform() < 0.5 ? -1.0 : 1.0);
        addCrease (rng, start, angle, length, rng.symmetric (0.6), depth, rng.range (1.4, 3.0),
                   rng.range (0.04, 0.09) * size);
    }

    // Creases branch off the ones before them or start anywhere; a branch leaves its parent at a
    // slant and fades in from it.
    auto addFamily = [&] (int n, double minLength, double maxLength, double depthScale, double minWidth,
                          double maxWidth, double minReach, double maxReach, size_t parents, double branching)
    {
        for (int i = 0; i < n; ++i)
        {
            Pt start = s.focusAll ? Pt{rng.range (fx0, fx1), rng.range (fy0, fy1)}
                                  : Pt{rng.range (0.0, double (width)), rng.range (0.0, double (height))};
            double angle = rng.range (0.0, 2.0 * pi);
            if (parents > 0 && rng.uniform() < branching)
            {
                // Only the first `parents` creases can be chosen, so a family never branches off
                // its own members. The reference must be finished with before addCrease runs, as
                // its push_back may move the vector.
                const Crease& parent = creases[size_t (rng.uniform() * double (parents)) % parents];
                // Picks an inner vertex, because the heading below needs a neighbour on both
                // sides. addCrease makes at least three points, and with exactly three the pick is
                // the middle one.
                const size_t k = 1 + size_t (rng.uniform() * double (parent.points.size() - 2));
                start = parent.points[k];
                const Pt a = parent.points[k - 1], b = parent.points[k + 1];
                // The line between the two neighbours gives the parent's heading; the branch turns
                // off it by 0.35 to 1.2 radians, about 20 to 69 degrees, to either side.
                angle = std::atan2 (b.y - a.y, b.x - a.x) + (rng.uniform() < 0.5 ? -1.0 : 1.0) * rng.range (0.35, 1.2);
            }
            const double depth = depthScale * rng.range (0.35, 1.0) * (rng.uniform() < 0.5 ? -1.0 : 1.0);
            addCrease (rng, start, angle, s.scale * rng.range (minLength, maxLength), rng.symmetric (0.35), depth,
                       s.scale * rng.range (minWidth, maxWidth), s.scale * rng.range (minReach, maxReach));
        }
    };
    // At this call the list holds only the long creases, so medium ones branch off those alone.
    // With no long creases, parents is 0 and they all start freely.
    addFamily (count (s.mediumCreases), 50.0, 190.0, s.mediumDepth, 0.9, 2.0, 9.0, 24.0, creases.size(), 0.45);
    // Taken before the short family is added, so short creases can branch off long or medium ones
    // but not off each other.
    const size_t longAndMedium = creases.size();
    addFamily (count (s.shortCreases), 8.0, 45.0, s.shortDepth, 0.6, 1.3, 3.5, 9.0, longAndMedium, 0.35);

    Layer gx (width, height), gy (width, height), line (width, height);
    for (const auto& c : creases)
        rasterise (c, gx, gy, line);

    // Filled completely before the shading loop, which reads neighbours on both sides of each
    // pixel.
    Layer dents (width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dents.at (x, y) = float (fbm (x / 90.0, y / 90.0, 3, seed + 400u));

    double sum = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            double dx = gx.get (x, y), dy = gy.get (x, y);
            // Soft dents: the slope of a slow undulation, its change over three pixels.
            const int xl = std::max (x - 1, 0), xr = std::min (x + 1, width - 1);
            const int yu = std::max (y - 1, 0), yd = std::min (y + 1, height - 1);
            // Dividing by the real distance between the two samples, 2 inside and 1 at the border,
            // keeps the slope from halving at the sheet's edge.
            dx += s.dent * 30.0 * (dents.get (xr, y) - dents.get (xl, y)) / double (xr - xl);
            dy += s.dent * 30.0 * (dents.get (x, yd) - dents.get (x, yu)) / double (yd - yu);
            const double lit = -(dx * 0.7 + dy * 0.7);
            // The first two terms are even specks at two sizes; the last two are stretched, one
            // along x and one along y, like lying fibres. Separate seeds keep the four patterns
            // from lining up.
            const double grain =
                s.grain * (0.55 * noise (x / 1.3, y / 1.3, seed + 500u) + 0.3 * noise (x / 3.1, y / 3.1, seed + 501u) +
                           0.35 * noise (x / 9.0, y / 1.2, seed + 502u) + 0.25 * noise (x / 1.1, y / 7.0, seed + 503u));
            const double v = 1.0 + lit + grain + line.get (x, y);
            field.at (x, y) = float (v);
            sum += v;
        }
    // Mean and deviation are measured over the focus alone, but the correction is applied to the
    // whole field, so no seam shows at the focus border.
    if (s.contrast > 0.0)
    {
        double focusSum = 0.0, focusSquares = 0.0, n = 0.0;
        for (int y = std::max (0, int (fy0)); y < std::min (height, int (fy1)); ++y)
            for (int x = std::max (0, int (fx0)); x < std::min (width, int (fx1)); ++x)
            {
                const double v = field.get (x, y);
                focusSum += v;
                focusSquares += v * v;
                ++n;
            }
        // The floor of 1e-12 guards against a variance that rounds below zero and keeps the
        // division by the deviation finite on a flat sheet.
        const double mean = focusSum / n, deviation = std::sqrt (std::fmax (focusSquares / n - mean * mean, 1e-12));
        // A wanted 0.05 against a measured 0.1 gives 0.5, so with a mean of 1.0 a value of 1.2
        // moves to 1.1.
        const double k = s.contrast / deviation;
        // Summed afresh, since the factor below must come from the stretched values.
        sum = 0.0;
        for (auto& v : field.v)
        {
            v = float (mean + (v - mean) * k);
            sum += v;
        }
    }
    // Brings the average to 1, so crumpling does not darken or lighten the sheet as a whole:
    // 10,000 pixels summing to 10,200 are scaled by about 0.98. A sum that is not positive leaves
    // the values alone.
    const double norm = sum > 0.0 ? double (width) * double (height) / sum : 1.0;
    for (auto& v : field.v)
        v = float (v * norm);
}

void Crumple::addCrease (Rng& rng, Pt start, double angle, double length, double bend, double depth, double width,
                         double reach)
{
    // A polyline whose heading turns steadily by the bend and wanders a little.
    Crease c;
    // About one segment per 16 px, held between 2 and 12: 8 px gives 2, 100 px gives 6, 500 px
    // gives 12. The lower bound also guarantees the inner vertex that branching needs.
    const int steps = std::max (2, std::min (12, int (length / 16.0)));
    const double wander = rng.range (0.0, 100.0);
    Pt p = start;
    c.points.push_back (p);
    for (int i = 1; i <= steps; ++i)
    {
        // Taken at the segment's middle, so the bend is balanced around the given angle: four
        // steps with a bend of 0.4 turn from -0.15 to +0.15. Each segment is length / steps long,
        // so the polyline keeps its full length.
        const double u = (i - 0.5) / steps;
        const double heading = angle + bend * (u - 0.5) + 0.3 * noise (wander + 2.5 * u, 0.5, seed + 77u);
        p = {p.x + std::cos (heading) * length / steps, p.y + std::sin (heading) * length / steps};
        c.points.push_back (p);
    }
    c.depth = depth;
    c.width = width;
    c.reach = reach;
    c.wobble = rng.range (0.0, 50.0);
    creases.push_back (std::move (c));
}

void Crumple::rasterise (const Crease& c, Layer& gx, Layer& gy, Layer& line) const
{
    // Beyond four reaches the slope has fallen below exp(-4), about 2 percent, so stopping there
    // leaves no visible rim. A reach of 9 and a width of 2 give 40 px.
    const double cutoff = 4.0 * c.reach + 2.0 * c.width;
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const Pt& p : c.points)
    {
        x0 = std::fmin (x0, p.x);
        y0 = std::fmin (y0, p.y);
        x1 = std::fmax (x1, p.x);
        y1 = std::fmax (y1, p.y);
    }
    const int ix0 = std::max (0, int (std::floor (x0 - cutoff))), iy0 = std::max (0, int (std::floor (y0 - cutoff)));
    const int ix1 = std::min (gx.w - 1, int (std::ceil (x1 + cutoff)));
    const int iy1 = std::min (gx.h - 1, int (std::ceil (y1 + cutoff)));
    // A crease may start or run off the sheet; if its whole neighbourhood is outside, it adds
    // nothing.
    if (ix0 > ix1 || iy0 > iy1)
        return;

    std::vector<double> along (c.points.size(), 0.0);
    for (size_t i = 1; i < c.points.size(); ++i)
        along[i] = along[i - 1] + std::hypot (c.points[i].x - c.points[i - 1].x, c.points[i].y - c.points[i - 1].y);
    const double total = along.back();
    const double w2 = c.width * c.width;
    // The direction, inverse squared length and unit normal are worked out once per segment to
    // keep the pixel loop cheap. Both divisions need segments of non-zero length.
    struct Segment
    {
        double ax, ay, dx, dy, inverseLength2, nx, ny;
    };
    std::vector<Segment> segments;
    for (size_t i = 1; i < c.points.size(); ++i)
    {
        const Pt a = c.points[i - 1], b = c.points[i];
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt (dx * dx + dy * dy);
        segments.push_back ({a.x, a.y, dx, dy, 1.0 / (len * len), -dy / len, dx / len});
    }
    // How deep the crease is along its length: it fades in from one end and out towards the
    // other, and drifts on the way. Worked out at the vertices, followed linearly between them.
    std::vector<double> depthAt (c.points.size());
    for (size_t i = 0; i < c.points.size(); ++i)
    {
        const double u = along[i] / total;
        // The root is a half ellipse over the length: 0 at both ends, 0.8 at a fifth of the way
        // and 1 in the middle.
        depthAt[i] =
            c.depth * std::sqrt (4.0 * u * (1.0 - u)) * (0.75 + 0.35 * noise (c.wobble + 3.0 * u, 0.5, seed + 78u));
    }

    for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x)
        {
            // Nearest point of the polyline: its distance, side, direction and place along the length.
            double best = 1e18, signedDistance = 0.0, nx = 0.0, ny = 0.0, depth = 0.0;
            for (size_t i = 0; i < segments.size(); ++i)
            {
                const Segment& g = segments[i];
                // Clamping holds the nearest point on the segment, so a pixel beyond its end
                // measures to the vertex.
                const double t = clamp01 (((x - g.ax) * g.dx + (y - g.ay) * g.dy) * g.inverseLength2);
                const double ex = x - g.ax - t * g.dx, ey = y - g.ay - t * g.dy;
                const double d2 = ex * ex + ey * ey;
                if (d2 < best)
                {
                    best = d2;
                    nx = g.nx;
                    ny = g.ny;
                    // The normal is a unit vector, so this is the distance to the segment's line,
                    // positive on the normal's side. Past an end it is smaller than the true
                    // distance, which is why both are kept.
                    signedDistance = ex * nx + ey * ny;
                    depth = lerp (depthAt[i], depthAt[i + 1], t);
                }
            }
            const double dist = std::sqrt (best);
            // The box is wider than the crease's surroundings, above all for slanting ones, so its
            // far corners are dropped here.
            if (dist > cutoff)
                continue;
            // Past the ends the nearest point is an end: there the slope fades with the distance too.
            const double d = signedDistance;
            // The quotient is a softened sign: 0 on the fold, 0.71 at one width away and near 1
            // further out, so the two faces meet without a hard step. With depth 0.06, width 2,
            // reach 10 and a distance of 2, the slope is about -0.035.
            const double slope = -depth * d / std::sqrt (d * d + w2) * std::exp (-dist / c.reach);
            // The slope lies along the normal, so this splits it into x and y. Adding rather than
            // assigning lets crossing creases build on each other.
            gx.at (x, y) += float (slope * nx);
            gy.at (x, y) += float (slope * ny);
            // The fold line itself: a valley holds a thin shadow, a ridge catches a thin light.
            line.at (x, y) += float (0.5 * depth / c.width * std::exp (-d * d / (2.0 * w2)));
        }
}

double Crumple::shade (double x, double y) const
{
    return field.sample (x, y);
}

double tornDistance (const Sheet& sheet, double x, double y)
{
    const TearStyle& t = sheet.tear;
    const uint32_t sd = sheet.seed * 131u + 7u;
    // Negative noise pushes the outline outward: a point 1 px outside with noise of -1.5 ends at
    // -0.5 and is fully covered. The result only approximates a distance, but its zero line is the
    // tear.
    double d = sheet.distance (x, y);
    d += t.jag * fbm (x / t.jagScale, y / t.jagScale, 3, sd);
    d += t.tooth * noise (x / 2.3, y / 2.3, sd + 11u) + 0.5 * t.tooth * noise (x / 1.1, y / 1.1, sd + 12u);
    return d;
}

namespace
{
Rgb paperColour (const Sheet& sheet, const Crumple& crumple, double x, double y, double td)
{
    const TearStyle& t = sheet.tear;
    // Same base seed as tornDistance; the offsets from 20 up keep the fringe noise apart from the
    // tear's own.
    const uint32_t sd = sheet.seed * 131u + 7u;
    Rgb c = sheet.colour (x, y);
    const double sh = crumple.shade (x, y);
    // Shading comes before the fringe is mixed in, so the pale core is not darkened by creases.
    c = {c.r * sh, c.g * sh, c.b * sh};
    // The torn fringe: where the tear thins the sheet, its pale core shows.
    const double width = lerp (t.fringeMin, t.fringeMax, clamp01 (0.5 + 0.7 * fbm (x / 14.0, y / 14.0, 2, sd + 20u)));
    const double ragged = 0.9 * noise (x / 1.7, y / 1.7, sd + 21u);
    // Rises from 0 to 1 across 1.8 px: for a width of 3 and no raggedness, it starts at -4 and is
    // full at -2.2, then stays full out to the edge.
    const double pale = smoothstep (-width - 1.0, -width + 0.8, td + ragged);
    if (pale > 0.0)
    {
        const double streak = 0.8 + 0.2 * noise (x / 1.2, y / 1.2, sd + 22u);
        c = mix (c, sheet.fringeColour, sheet.fringeMix * pale * streak);
    }
    return c;
}
} // namespace

void paintSheet (Image& image, const Sheet& sheet, const Crumple& crumple)
{
    const TearStyle& t = sheet.tear;
    // Kept for the whole picture because both passes use it, and the fibres need the neighbours'
    // distances too.
    Layer dist (image.w, image.h);
    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x)
            dist.at (x, y) = float (tornDistance (sheet, x, y));

    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x)
        {
            const double td = dist.get (x, y);
            // Softens the edge over one pixel: -0.5 is fully covered, 0 half and 0.5 not at all.
            const double cover = clamp01 (0.5 - td);
            if (cover <= 0.0)
                continue;
            image.over (x, y, paperColour (sheet, crumple, x, y, td), sheet.alpha * cover);
        }

    // Loose fibres standing out of the tear, mostly pointing outward.
    Rng rng (uint64_t (sheet.seed) * 977u + 3u);
    // The outermost pixels are left out because the gradient reads one neighbour on each side.
    for (int y = 1; y + 1 < image.h; ++y)
        for (int x = 1; x + 1 < image.w; ++x)
        {
            const double td = dist.get (x, y);
            // Fibres grow only from the one-pixel band around the tear, and the hash thins them by
            // position. These tests come before any draw from rng, so changing them also reshapes
            // the fibres that follow.
            if (td < -0.5 || td > 0.5 || hashUnit (x, y, sheet.seed + 900u) > t.fibres)
                continue;
            // The distance grows from inside to outside, so its gradient points away from the
            // sheet.
            double nx = dist.get (x + 1, y) - dist.get (x - 1, y);
            double ny = dist.get (x, y + 1) - dist.get (x, y - 1);
            const double len = std::sqrt (nx * nx + ny * ny);
            // A flat spot has no outward direction, and normalising it would divide by almost
            // zero.
            if (len < 1e-6)
                continue;
            nx /= len;
            ny /= len;
            const double turn = rng.symmetric (0.9);
            double dx = nx * std::cos (turn) - ny * std::sin (turn);
            double dy = nx * std::sin (turn) + ny * std::cos (turn);
            const double length = rng.range (1.0, t.fibreLength);
            const double bend = rng.symmetric (0.15);
            const double strength = rng.range (0.35, 0.85);
            double px = x + rng.uniform() - 0.5, py = y + rng.uniform() - 0.5;
            // Half-pixel steps leave no gaps, and the halved alpha below makes up for about two
            // stamps per pixel. The bend is applied at each step, so it adds up: ten steps of 0.15
            // turn a fibre by 1.5 radians.
            for (double s = 0.0; s < length; s += 0.5)
            {
                px += dx * 0.5;
                py += dy * 0.5;
                // Held in a temporary because the next line still needs the old dx.
                const double ndx = dx * std::cos (bend) - dy * std::sin (bend);
                dy = dx * std::sin (bend) + dy * std::cos (bend);
                dx = ndx;
                const int ix = int (std::floor (px)), iy = int (std::floor (py));
                const double fade = 1.0 - s / length;
                // Fibres reach past the outline, so the sheet's colour function must also give an
                // answer outside it.
                const Rgb c = mix (sheet.colour (px, py), sheet.fringeColour, std::fmin (1.0, sheet.fringeMix + 0.15));
                image.over (ix, iy, c, sheet.alpha * strength * fade * 0.5);
            }
        }
}

Rgb meanColour (const Image& image, const std::function<bool (int, int)>& mask)
{
    double r = 0, g = 0, b = 0, wsum = 0;
    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x)
        {
            // Weighting by alpha lets half-covered edge pixels count half. If the mask selects
            // nothing, or only transparent pixels, a default Rgb comes back instead of a division
            // by zero.
            if (!mask (x, y))
                continue;
            const float* p = image.at (x, y);
            r += p[0] * p[3];
            g += p[1] * p[3];
            b += p[2] * p[3];
            wsum += p[3];
        }
    if (wsum <= 0.0)
        return {};
    return {r / wsum, g / wsum, b / wsum};
}

void calibrateMean (Image& image, const std::function<bool (int, int)>& mask, Rgb target)
{
    // Clamping can leave the mean short of the target, so it is measured and scaled again. Opaque
    // pixels of 0.5 and 0.9 with a target of 0.9 become 0.64 and 1.0, a mean of 0.82; the next
    // pass reaches 0.85. Alpha is untouched, so the weights stay the same.
    for (int pass = 0; pass < 4; ++pass)
    {
        const Rgb m = meanColour (image, mask);
        // A channel whose mean is 0 cannot be raised by scaling, so its factor stays 1.
        const double kr = m.r > 0 ? target.r / m.r : 1.0, kg = m.g > 0 ? target.g / m.g : 1.0,
                     kb = m.b > 0 ? target.b / m.b : 1.0;
        for (int y = 0; y < image.h; ++y)
            for (int x = 0; x < image.w; ++x)
                if (mask (x, y))
                {
                    float* p = image.at (x, y);
                    p[0] = float (clamp01 (p[0] * kr));
                    p[1] = float (clamp01 (p[1] * kg));
                    p[2] = float (clamp01 (p[2] * kb));
                }
    }
}

} // namespace tavelo::tools::artwork
