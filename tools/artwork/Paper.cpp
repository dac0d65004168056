#include "Paper.h"

#include <cmath>

namespace art
{

Crumple::Crumple (uint64_t seedIn, int width, int height, Settings settings)
    : s (settings)
    , seed (uint32_t (seedIn))
{
    Rng rng (seedIn * 7919u + 13u);
    for (int i = 0; i < s.folds; ++i)
    {
        const double angle = rng.range (0.0, pi);
        Fold f;
        f.nx = std::cos (angle);
        f.ny = std::sin (angle);
        const double cx = rng.range (0.1, 0.9) * width, cy = rng.range (0.1, 0.9) * height;
        f.c = f.nx * cx + f.ny * cy;
        f.a = s.foldDepth * rng.range (0.35, 1.0) * (rng.uniform() < 0.5 ? -1.0 : 1.0);
        f.e = rng.range (0.6, 2.5);
        folds.push_back (f);
    }

    double sum = 0.0;
    int count = 0;
    for (int y = 1; y < height; y += 5)
        for (int x = 2; x < width; x += 5)
        {
            sum += rawShade (x, y);
            ++count;
        }
    norm = count > 0 ? double (count) / sum : 1.0;
}

void Crumple::addFacets (double x, double y, double cell, double tilt, uint32_t salt, double& gx, double& gy,
                         double& crease) const
{
    const double px = x / cell, py = y / cell;
    const int ix = int (std::floor (px)), iy = int (std::floor (py));
    double d1 = 1e9, d2 = 1e9;
    int c1x = 0, c1y = 0, c2x = 0, c2y = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
        {
            const int cx = ix + i, cy = iy + j;
            const double fx = cx + 0.1 + 0.8 * hashUnit (cx, cy, seed + salt);
            const double fy = cy + 0.1 + 0.8 * hashUnit (cx, cy, seed + salt + 77u);
            const double d = (fx - px) * (fx - px) + (fy - py) * (fy - py);
            if (d < d1)
            {
                d2 = d1;
                c2x = c1x;
                c2y = c1y;
                d1 = d;
                c1x = cx;
                c1y = cy;
            }
            else if (d < d2)
            {
                d2 = d;
                c2x = cx;
                c2y = cy;
            }
        }
    const double gap = (std::sqrt (d2) - std::sqrt (d1)) * cell; // about twice the distance to the ridge
    const double w = 0.5 + 0.5 * smoothstep (0.0, 3.0, gap);
    const double t1x = hashUnit (c1x, c1y, seed + salt + 5u) * 2.0 - 1.0;
    const double t1y = hashUnit (c1x, c1y, seed + salt + 6u) * 2.0 - 1.0;
    const double t2x = hashUnit (c2x, c2y, seed + salt + 5u) * 2.0 - 1.0;
    const double t2y = hashUnit (c2x, c2y, seed + salt + 6u) * 2.0 - 1.0;
    gx += tilt * lerp (t2x, t1x, w);
    gy += tilt * lerp (t2y, t1y, w);
    // Some ridges are sharp creases that catch a thin line of shade.
    if (hashUnit (c1x + c2x * 31, c1y + c2y * 31, seed + salt + 9u) < 0.45)
        crease += 1.0 - smoothstep (0.0, 1.6, gap);
}

double Crumple::rawShade (double x, double y) const
{
    double gx = 0.0, gy = 0.0, crease = 0.0;
    for (const auto& f : folds)
    {
        const double d = f.nx * x + f.ny * y - f.c;
        const double k = f.a * d / std::sqrt (d * d + f.e * f.e);
        gx += k * f.nx;
        gy += k * f.ny;
        crease += 0.6 * std::fabs (f.a) / s.foldDepth * (1.0 - smoothstep (0.0, 1.4, std::fabs (d)));
    }
    // Warping the facet lookup bends their straight ridges a little.
    const double wx = x + 6.0 * noise (x / 45.0, y / 45.0, seed + 301u);
    const double wy = y + 6.0 * noise (x / 45.0, y / 45.0, seed + 302u);
    addFacets (wx, wy, s.facetCell, s.facetTilt, 1000u, gx, gy, crease);
    addFacets (wx, wy, s.fineCell, s.fineTilt, 2000u, gx, gy, crease);

    const double dx =
        fbm ((x + 1.5) / 90.0, y / 90.0, 3, seed + 400u) - fbm ((x - 1.5) / 90.0, y / 90.0, 3, seed + 400u);
    const double dy =
        fbm (x / 90.0, (y + 1.5) / 90.0, 3, seed + 400u) - fbm (x / 90.0, (y - 1.5) / 90.0, 3, seed + 400u);
    gx += s.dent * dx * 20.0;
    gy += s.dent * dy * 20.0;

    // Light from the upper left.
    const double lit = -(gx * 0.7 + gy * 0.7);
    const double grain =
        s.grain * (0.55 * noise (x / 1.3, y / 1.3, seed + 500u) + 0.3 * noise (x / 3.1, y / 3.1, seed + 501u) +
                   0.35 * noise (x / 9.0, y / 1.2, seed + 502u) + 0.25 * noise (x / 1.1, y / 7.0, seed + 503u));
    return 1.0 + lit + grain - 0.035 * std::fmin (crease, 1.5);
}

double Crumple::shade (double x, double y) const
{
    return rawShade (x, y) * norm;
}

double tornDistance (const Sheet& sheet, double x, double y)
{
    const TearStyle& t = sheet.tear;
    const uint32_t sd = sheet.seed * 131u + 7u;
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
    const uint32_t sd = sheet.seed * 131u + 7u;
    Rgb c = sheet.colour (x, y);
    const double sh = crumple.shade (x, y);
    c = {c.r * sh, c.g * sh, c.b * sh};
    // The torn fringe: where the tear thins the sheet, its pale core shows.
    const double width = lerp (t.fringeMin, t.fringeMax, clamp01 (0.5 + 0.7 * fbm (x / 14.0, y / 14.0, 2, sd + 20u)));
    const double ragged = 0.9 * noise (x / 1.7, y / 1.7, sd + 21u);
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
    Layer dist (image.w, image.h);
    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x)
            dist.at (x, y) = float (tornDistance (sheet, x, y));

    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x)
        {
            const double td = dist.get (x, y);
            const double cover = clamp01 (0.5 - td);
            if (cover <= 0.0)
                continue;
            image.over (x, y, paperColour (sheet, crumple, x, y, td), sheet.alpha * cover);
        }

    // Loose fibres standing out of the tear, mostly pointing outward.
    Rng rng (uint64_t (sheet.seed) * 977u + 3u);
    for (int y = 1; y + 1 < image.h; ++y)
        for (int x = 1; x + 1 < image.w; ++x)
        {
            const double td = dist.get (x, y);
            if (td < -0.5 || td > 0.5 || hashUnit (x, y, sheet.seed + 900u) > t.fibres)
                continue;
            double nx = dist.get (x + 1, y) - dist.get (x - 1, y);
            double ny = dist.get (x, y + 1) - dist.get (x, y - 1);
            const double len = std::sqrt (nx * nx + ny * ny);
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
            for (double s = 0.0; s < length; s += 0.5)
            {
                px += dx * 0.5;
                py += dy * 0.5;
                const double ndx = dx * std::cos (bend) - dy * std::sin (bend);
                dy = dx * std::sin (bend) + dy * std::cos (bend);
                dx = ndx;
                const int ix = int (std::floor (px)), iy = int (std::floor (py));
                const double fade = 1.0 - s / length;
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
    for (int pass = 0; pass < 4; ++pass)
    {
        const Rgb m = meanColour (image, mask);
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

} // namespace art
