// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/artwork/Pencil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace tavelo::tools::artwork
{

// Builds pencil marks on a sheet in two layers: a stroke or a word first goes into wet, where
// overlaps keep the darkest value, and commit then merges wet into dark. The box bx0..bx1,
// by0..by1 starts out empty and must cover whatever is written to wet, as commit visits nothing
// else. Strokes draw from the shared rng, so the order of calls shapes the result. rubInto reads
// only dark, and the functions at the end return point lists of the kind stroke takes.
Pencil::Pencil (int width, int height, uint64_t seedIn)
    : dark (width, height)
    , wet (width, height)
    , bx0 (width)
    , by0 (height)
    , bx1 (-1)
    , by1 (-1)
    , rng (seedIn)
    , seed (uint32_t (seedIn))
{
}

Pencil::~Pencil() = default;

// Puts down one soft round dab. Coverage falls from 1 to 0 across one pixel at the rim: with
// radius 1, a pixel 0.5 away gets 1, one 1.0 away gets 0.5 and one 1.5 away gets 0.
void Pencil::stamp (double x, double y, double radius, double amount)
{
    const int x0 = std::max (0, int (std::floor (x - radius - 1.0)));
    const int x1 = std::min (dark.w - 1, int (std::ceil (x + radius + 1.0)));
    const int y0 = std::max (0, int (std::floor (y - radius - 1.0)));
    const int y1 = std::min (dark.h - 1, int (std::ceil (y + radius + 1.0)));
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px)
        {
            const double d = std::sqrt ((px - x) * (px - x) + (py - y) * (py - y));
            const double cover = clamp01 (radius + 0.5 - d);
            if (cover <= 0.0)
                continue;
            float& w = wet.at (px, py);
            w = std::max (w, float (cover * amount));
        }
    bx0 = std::min (bx0, x0);
    by0 = std::min (by0, y0);
    bx1 = std::max (bx1, x1);
    by1 = std::max (by1, y1);
}

void Pencil::commit()
{
    for (int y = by0; y <= by1; ++y)
        for (int x = bx0; x <= bx1; ++x)
        {
            float& w = wet.at (x, y);
            float& d = dark.at (x, y);
            // Each layer lets part of the paper through, so marks darken each other without
            // passing 1: 0.5 over 0.5 gives 0.75.
            d = 1.0f - (1.0f - d) * (1.0f - w);
            w = 0.0f;
        }
    // An inverted box means empty, so a second commit in a row does nothing.
    bx0 = dark.w;
    by0 = dark.h;
    bx1 = by1 = -1;
}

void Pencil::stroke (const std::vector<Pt>& path, const Style& st)
{
    if (path.size() < 2)
        return;
    std::vector<double> along (path.size(), 0.0);
    for (size_t i = 1; i < path.size(); ++i)
        along[i] = along[i - 1] + std::hypot (path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    const double total = along.back();
    // A path without length leaves before rng is used, so it does not change later strokes.
    if (total <= 0.0)
        return;

    const uint32_t sd = uint32_t (rng.next());
    const double phase = rng.range (0.0, 100.0);
    // Short strokes shorten their tapers so that both fit: for a total of 20 and the default style
    // they become 6 and 8.
    const double taperIn = std::min (st.taperIn, total * 0.3), taperOut = std::min (st.taperOut, total * 0.4);
    size_t seg = 1;
    for (double s = 0.0; s <= total; s += 0.35)
    {
        while (seg + 1 < path.size() && along[seg] < s)
            ++seg;
        const double len = along[seg] - along[seg - 1];
        const double t = len > 0 ? (s - along[seg - 1]) / len : 0.0;
        const Pt a = path[seg - 1], b = path[seg];
        const double tx = (b.x - a.x) / (len > 0 ? len : 1.0), ty = (b.y - a.y) / (len > 0 ? len : 1.0);
        // The shake goes sideways, along the normal (-ty, tx): a slow drift with a fainter,
        // quicker tremor on top.
        const double shake = st.wobble * (noise (phase + s / 40.0, 0.5, sd) + 0.35 * noise (phase + s / 9.0, 3.5, sd));
        const double x = lerp (a.x, b.x, t) - ty * shake, y = lerp (a.y, b.y, t) + tx * shake;

        double press = st.pressure * (0.78 + 0.22 * noise (phase + s / 30.0, 7.5, sd + 1u));
        press *=
            lerp (0.25, 1.0, smoothstep (0.0, taperIn, s)) * lerp (0.15, 1.0, smoothstep (0.0, taperOut, total - s));
        const double radius = 0.65 * st.width * (0.55 + 0.45 * press);
        stamp (x, y, radius, clamp01 (press));
    }
    // Merging once, after the last dab, keeps a stroke from darkening where it crosses itself.
    commit();
}

void Pencil::sketch (const std::vector<Pt>& path, const Style& st, double spread)
{
    stroke (path, st);
    std::vector<Pt> again = path;
    // One offset moves the whole copy; the second stroke draws its own noise seed, so the two
    // lines also tremble differently.
    const double ox = rng.symmetric (spread), oy = rng.symmetric (spread);
    for (auto& p : again)
    {
        p.x += ox;
        p.y += oy;
    }
    Style light = st;
    light.pressure *= 0.55;
    light.width *= 0.8;
    stroke (again, light);
}

// Renders the text twice, first at size boxH to measure the ink and then at the fitted size, and
// copies the result into wet. A font that cannot be loaded ends the program.
void Pencil::letter (const std::string& fontPath, const std::string& text, double x0, double y0, double x1, double y1,
                     double pressure, double tilt)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType (&lib) != 0 || FT_New_Face (lib, fontPath.c_str(), 0, &face) != 0)
    {
        std::fprintf (stderr, "cannot load font %s\n", fontPath.c_str());
        std::exit (1);
    }

    // Render at a trial size into a scratch layer, then scale the size so the ink fits the box width.
    auto render = [&] (double size, Layer& out, double& inkX0, double& inkY0, double& inkX1, double& inkY1)
    {
        FT_Set_Char_Size (face, 0, FT_F26Dot6 (std::lround (size * 64.0)), 72, 72);
        // A fresh generator with the same seed gives both renders the same jitter, so the trial
        // measures the shape that is drawn later, and rng is left untouched.
        Rng jitter (uint64_t (seed) * 31u + 5u);
        double penX = size * 0.5, baseY = out.h * 0.7;
        inkX0 = inkY0 = 1e9;
        inkX1 = inkY1 = -1e9;
        for (char ch : text)
        {
            const double angle = tilt + jitter.symmetric (0.06);
            const double lift = jitter.symmetric (size * 0.035);
            const double scale = 1.0 + jitter.symmetric (0.05);
            FT_Matrix m;
            m.xx = FT_Fixed (std::lround (std::cos (angle) * scale * 65536.0));
            m.xy = FT_Fixed (std::lround (-std::sin (angle) * scale * 65536.0));
            m.yx = FT_Fixed (std::lround (std::sin (angle) * scale * 65536.0));
            m.yy = FT_Fixed (std::lround (std::cos (angle) * scale * 65536.0));
            // The bitmap is placed on whole pixels, so the fraction of penX goes into the
            // outline's shift: 12.25 gives 16/64 here and 12 in ox.
            const double fx = penX - std::floor (penX);
            FT_Vector delta;
            delta.x = FT_Pos (std::lround (fx * 64.0));
            delta.y = 0;
            FT_Set_Transform (face, &m, &delta);
            // Each byte is taken as one character code; the unsigned cast keeps bytes above 127
            // from turning negative. A glyph that fails to load takes no space.
            if (FT_Load_Char (face, FT_ULong ((unsigned char)ch), FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
                continue;
            const FT_GlyphSlot g = face->glyph;
            const int ox = int (std::floor (penX)) + g->bitmap_left;
            const int oy = int (std::lround (baseY + lift)) - g->bitmap_top;
            for (unsigned r = 0; r < g->bitmap.rows; ++r)
                for (unsigned c = 0; c < g->bitmap.width; ++c)
                {
                    const int px = ox + int (c), py = oy + int (r);
                    const double v = g->bitmap.buffer[r * unsigned (g->bitmap.pitch) + c] / 255.0;
                    if (v <= 0.0 || px < 0 || py < 0 || px >= out.w || py >= out.h)
                        continue;
                    out.at (px, py) = std::max (out.at (px, py), float (v));
                    inkX0 = std::min (inkX0, double (px));
                    inkX1 = std::max (inkX1, double (px + 1));
                    inkY0 = std::min (inkY0, double (py));
                    inkY1 = std::max (inkY1, double (py + 1));
                }
            penX += double (g->advance.x) / 64.0 + size * 0.02;
        }
    };

    const double boxW = x1 - x0, boxH = y1 - y0;
    double ix0, iy0, ix1, iy1;
    Layer trial (int (boxW * 4 + 200), int (boxH * 4 + 200));
    render (boxH, trial, ix0, iy0, ix1, iy1);
    // Ink grows in step with size, so the tighter of the two ratios decides: in a 200 x 50 box,
    // trial ink of 400 x 40 gives ratios 0.5 and 1.25 and a size of 25.
    const double size = boxH * std::min (boxW / (ix1 - ix0), boxH / (iy1 - iy0));
    Layer ink (int (boxW * 2 + 200), int (boxH * 3 + 200));
    render (size, ink, ix0, iy0, ix1, iy1);

    const double offX = std::floor (0.5 * (x0 + x1) - 0.5 * (ix0 + ix1));
    const double offY = std::floor (0.5 * (y0 + y1) - 0.5 * (iy0 + iy1));
    for (int y = 0; y < ink.h; ++y)
        for (int x = 0; x < ink.w; ++x)
        {
            const double v = ink.get (x, y);
            if (v <= 0.0)
                continue;
            const int px = x + int (offX), py = y + int (offY);
            if (px < 0 || py < 0 || px >= dark.w || py >= dark.h)
                continue;
            // Pressure varies slowly across the word, as it does with a real pencil.
            const double press = pressure * (0.8 + 0.2 * noise (px / 18.0, py / 18.0, seed + 77u));
            wet.at (px, py) = std::max (wet.at (px, py), float (v * press));
            bx0 = std::min (bx0, px);
            by0 = std::min (by0, py);
            bx1 = std::max (bx1, px);
            by1 = std::max (by1, py);
        }
    commit();
    FT_Done_Face (face);
    FT_Done_FreeType (lib);
}

// Blends colour only and leaves alpha alone. dark is read at the image's own coordinates, so the
// image must not be larger than the sheet.
void Pencil::rubInto (Image& image, Rgb graphite, double opacity) const
{
    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x)
        {
            const double d = dark.get (x, y);
            if (d <= 0.0)
                continue;
            // Graphite catches on the tooth of the paper and skips its hollows.
            const double tooth = clamp01 (0.74 + 0.5 * noise (x / 1.15, y / 1.15, seed + 3u) +
                                          0.25 * noise (x / 2.7, y / 2.7, seed + 4u));
            // Heavy graphite fills the hollows: with tooth 0.5, d = 1 gives 0.75, while d = 0.2
            // gives about 0.10.
            const double k = opacity * clamp01 (d * lerp (tooth, 1.0, d * d * 0.5));
            float* p = image.at (x, y);
            p[0] = float (lerp (p[0], graphite.r, k));
            p[1] = float (lerp (p[1], graphite.g, k));
            p[2] = float (lerp (p[2], graphite.b, k));
        }
}

// Samples a cubic curve evenly in t, not in length, with b and c as control points. Both ends are
// included, giving steps + 1 points; steps must be at least 1, as it divides.
std::vector<Pt> bezier (Pt a, Pt b, Pt c, Pt d, int steps)
{
    std::vector<Pt> out;
    for (int i = 0; i <= steps; ++i)
    {
        const double t = double (i) / steps, u = 1.0 - t;
        out.push_back ({u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                        u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
    }
    return out;
}

// With y pointing down, growing angles run clockwise on the picture: at a = pi / 2 and no rotation
// the point is ry below the centre.
std::vector<Pt> ellipseArc (Pt centre, double rx, double ry, double from, double to, double rotation, int steps)
{
    std::vector<Pt> out;
    const double cr = std::cos (rotation), sr = std::sin (rotation);
    for (int i = 0; i <= steps; ++i)
    {
        const double a = lerp (from, to, double (i) / steps);
        const double x = rx * std::cos (a), y = ry * std::sin (a);
        out.push_back ({centre.x + x * cr - y * sr, centre.y + x * sr + y * cr});
    }
    return out;
}

// Moves each point along its ray from the centre by amount * noise; dividing by r turns that
// distance into a factor. At r = 50, amount 2 and noise 0.5, k is 1.02 and the new radius 51. The
// noise follows the point's index, not its angle.
std::vector<Pt> wobbleRadius (std::vector<Pt> path, Pt centre, double amount, double detail, uint32_t seedIn)
{
    for (size_t i = 0; i < path.size(); ++i)
    {
        const double dx = path[i].x - centre.x, dy = path[i].y - centre.y;
        const double r = std::hypot (dx, dy);
        if (r <= 0.0)
            continue;
        const double k = 1.0 + amount * noise (double (i) / double (path.size()) * detail, 0.3, seedIn) / r;
        path[i] = {centre.x + dx * k, centre.y + dy * k};
    }
    return path;
}

} // namespace tavelo::tools::artwork
