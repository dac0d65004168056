// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/artwork/Raster.h"

#include <cmath>
#include <cstdio>
#include <png.h>

namespace tavelo::tools::artwork
{

// Supplies repeatable noise, float layers and PNG output. An integer hash of a lattice point picks
// a gradient, noise blends the gradients of the four surrounding points, fbm sums octaves of
// noise, and ringNoise walks fbm round a circle. The hash uses unsigned arithmetic that wraps
// around, so the same coordinates and seed give the same value, and no state is kept between
// calls. Layers can be sampled and are blurred in place; an image holds straight alpha in floats
// until writePng rounds it to bytes.
uint32_t hash3 (int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B1u;
    h ^= uint32_t (x) * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= uint32_t (y) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double hashUnit (int32_t x, int32_t y, uint32_t seed)
{
    return double (hash3 (x, y, seed)) * (1.0 / 4294967296.0);
}

namespace
{
// Sixteen unit gradients, spelled out so no trigonometry is involved.
const double gradX[16] = {1.0,  0.92388,  0.707107,  0.382683,  0.0, -0.382683, -0.707107, -0.92388,
                          -1.0, -0.92388, -0.707107, -0.382683, 0.0, 0.382683,  0.707107,  0.92388};
const double gradY[16] = {0.0, 0.382683,  0.707107,  0.92388,  1.0,  0.92388,  0.707107,  0.382683,
                          0.0, -0.382683, -0.707107, -0.92388, -1.0, -0.92388, -0.707107, -0.382683};

// The first and second derivatives are both zero at 0 and 1, so neighbouring cells join without a
// visible crease.
inline double fade (double t)
{
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

inline double corner (int32_t ix, int32_t iy, double fx, double fy, uint32_t seed)
{
    // The top four bits of the hash give 0 to 15, exactly the range of the gradient tables.
    const uint32_t g = hash3 (ix, iy, seed) >> 28;
    return gradX[g] * fx + gradY[g] * fy;
}
} // namespace

double noise (double x, double y, uint32_t seed)
{
    // floor, unlike a cast, rounds negative values down: x = -0.25 lies in cell -1 with fx = 0.75.
    const double flx = std::floor (x), fly = std::floor (y);
    const int32_t ix = int32_t (flx), iy = int32_t (fly);
    const double fx = x - flx, fy = y - fly;
    const double u = fade (fx), v = fade (fy);
    const double n00 = corner (ix, iy, fx, fy, seed);
    const double n10 = corner (ix + 1, iy, fx - 1.0, fy, seed);
    const double n01 = corner (ix, iy + 1, fx, fy - 1.0, seed);
    const double n11 = corner (ix + 1, iy + 1, fx - 1.0, fy - 1.0, seed);
    // With unit gradients the blend peaks near 0.707, at a cell's centre, and 1.4 stretches that
    // to about 0.99.
    return 1.4 * lerp (lerp (n00, n10, u), lerp (n01, n11, u), v);
}

// Each octave doubles the frequency, as the vector (1.6, 1.2) has length 2, while amp shrinks by
// gain. Dividing by norm keeps the sum a weighted average; octaves must be at least 1, or norm
// stays zero.
double fbm (double x, double y, int octaves, uint32_t seed, double gain)
{
    double sum = 0.0, amp = 1.0, norm = 0.0;
    for (int o = 0; o < octaves; ++o)
    {
        sum += amp * noise (x, y, seed + uint32_t (o) * 1013u);
        norm += amp;
        amp *= gain;
        // Rotate a little between octaves so lattice directions do not line up.
        const double nx = 1.6 * x - 1.2 * y + 17.3, ny = 1.2 * x + 1.6 * y - 9.1;
        x = nx;
        y = ny;
    }
    return sum / norm * 1.3;
}

// The circle's circumference is detail noise units, so a full turn ends where it began, without a
// seam.
double ringNoise (double angle, double detail, int octaves, uint32_t seed)
{
    const double r = detail / (2.0 * pi);
    return fbm (std::cos (angle) * r + 100.0, std::sin (angle) * r + 100.0, octaves, seed);
}

float Layer::sample (double x, double y) const
{
    x = std::fmin (std::fmax (x, 0.0), double (w - 1));
    y = std::fmin (std::fmax (y, 0.0), double (h - 1));
    const int x0 = int (x), y0 = int (y);
    const int x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
    const double fx = x - x0, fy = y - y0;
    return float (lerp (lerp (get (x0, y0), get (x1, y0), fx), lerp (get (x0, y1), get (x1, y1), fx), fy));
}

// Blurs rows, then columns, by sliding a window that gains one cell and drops one. Cells past an
// edge repeat the edge: with radius 1, a row starting 4, 1 begins with (4 + 4 + 1) / 3 = 3.
// Results wait in line because the sum still needs the unblurred values.
void boxBlur (Layer& layer, int radius, int passes)
{
    if (radius <= 0)
        return;
    std::vector<float> line (size_t (std::max (layer.w, layer.h)));
    const double norm = 1.0 / double (2 * radius + 1);
    for (int p = 0; p < passes; ++p)
    {
        for (int y = 0; y < layer.h; ++y)
        {
            double acc = 0.0;
            for (int k = -radius; k <= radius; ++k)
                acc += layer.get (std::min (std::max (k, 0), layer.w - 1), y);
            for (int x = 0; x < layer.w; ++x)
            {
                line[size_t (x)] = float (acc * norm);
                acc += layer.get (std::min (x + radius + 1, layer.w - 1), y);
                acc -= layer.get (std::max (x - radius, 0), y);
            }
            for (int x = 0; x < layer.w; ++x)
                layer.at (x, y) = line[size_t (x)];
        }
        for (int x = 0; x < layer.w; ++x)
        {
            double acc = 0.0;
            for (int k = -radius; k <= radius; ++k)
                acc += layer.get (x, std::min (std::max (k, 0), layer.h - 1));
            for (int y = 0; y < layer.h; ++y)
            {
                line[size_t (y)] = float (acc * norm);
                acc += layer.get (x, std::min (y + radius + 1, layer.h - 1));
                acc -= layer.get (x, std::max (y - radius, 0));
            }
            for (int y = 0; y < layer.h; ++y)
                layer.at (x, y) = line[size_t (y)];
        }
    }
}

void Image::over (int x, int y, Rgb c, double alpha)
{
    if (x < 0 || y < 0 || x >= w || y >= h || alpha <= 0.0)
        return;
    float* p = at (x, y);
    const double da = p[3];
    const double oa = alpha + da * (1.0 - alpha);
    if (oa <= 0.0)
        return;
    // Straight alpha needs the division by oa: alpha 0.5 over a pixel of alpha 0.5 gives k 0.25
    // and oa 0.75, so the new colour weighs two thirds.
    const double k = da * (1.0 - alpha);
    p[0] = float ((c.r * alpha + p[0] * k) / oa);
    p[1] = float ((c.g * alpha + p[1] * k) / oa);
    p[2] = float ((c.b * alpha + p[2] * k) / oa);
    p[3] = float (oa);
}

bool writePng (const Image& image, const std::string& path)
{
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;

    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;
    // An error inside a later libpng call jumps back here with a non-zero value, so it ends in
    // this same cleanup.
    if (info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, info != nullptr ? &info : nullptr);
        std::fclose (file);
        return false;
    }

    std::vector<png_byte> rows (size_t (image.w) * size_t (image.h) * 4);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = png_byte (std::lround (clamp01 (image.px[i]) * 255.0));
    std::vector<png_bytep> rowPointers (size_t (image.h));
    for (int y = 0; y < image.h; ++y)
        rowPointers[size_t (y)] = rows.data() + size_t (y) * size_t (image.w) * 4;

    png_init_io (png, file);
    png_set_IHDR (png, info, png_uint_32 (image.w), png_uint_32 (image.h), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fixed compression settings keep the output identical from run to run.
    png_set_compression_level (png, 9);
    png_set_compression_strategy (png, 0);
    png_set_filter (png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_rows (png, info, rowPointers.data());
    png_write_png (png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct (&png, &info);
    // Buffered bytes may only reach the disk on closing, so a failed fclose counts as a failed
    // write.
    return std::fclose (file) == 0;
}

} // namespace tavelo::tools::artwork
