// SPDX-License-Identifier: AGPL-3.0-or-later
// Pixel buffers, deterministic noise and PNG output for the artwork generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavelo::tools::artwork
{

/** splitmix64: a small PRNG whose sequence is fixed by its seed on every platform. */
struct Rng
{
    explicit Rng (uint64_t seed)
        : state (seed)
    {
    }

    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    double uniform() { return double (next() >> 11) * (1.0 / 9007199254740992.0); }
    double range (double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double symmetric (double amount) { return range (-amount, amount); }

    uint64_t state;
};

struct Pt
{
    double x = 0, y = 0;
};

struct Rgb
{
    double r = 0, g = 0, b = 0;
};

inline double clamp01 (double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}
inline double lerp (double a, double b, double t)
{
    return a + (b - a) * t;
}
inline double smoothstep (double e0, double e1, double v)
{
    const double t = clamp01 ((v - e0) / (e1 - e0));
    return t * t * (3.0 - 2.0 * t);
}
inline Rgb mix (Rgb a, Rgb b, double t)
{
    return {lerp (a.r, b.r, t), lerp (a.g, b.g, t), lerp (a.b, b.b, t)};
}
inline Rgb hex (uint32_t v)
{
    return {double ((v >> 16) & 255) / 255.0, double ((v >> 8) & 255) / 255.0, double (v & 255) / 255.0};
}

constexpr double pi = 3.14159265358979323846;

uint32_t hash3 (int32_t x, int32_t y, uint32_t seed);
/** Hash of a lattice point as a double in [0, 1). */
double hashUnit (int32_t x, int32_t y, uint32_t seed);
/** 2-D gradient noise, roughly in [-1, 1], zero at lattice points. */
double noise (double x, double y, uint32_t seed);
/** Fractal sum of gradient noise; the first octave has a period of about one unit. */
double fbm (double x, double y, int octaves, uint32_t seed, double gain = 0.5);
/** Periodic noise around a circle: angle in radians, detail = number of bumps per turn. */
double ringNoise (double angle, double detail, int octaves, uint32_t seed);

/** One float channel. */
struct Layer
{
    Layer (int width, int height)
        : w (width)
        , h (height)
        , v (size_t (width) * size_t (height), 0.0f)
    {
    }
    float& at (int x, int y) { return v[size_t (y) * size_t (w) + size_t (x)]; }
    float get (int x, int y) const { return v[size_t (y) * size_t (w) + size_t (x)]; }
    float sample (double x, double y) const; // bilinear, clamped at the borders

    int w, h;
    std::vector<float> v;
};

void boxBlur (Layer& layer, int radius, int passes);

/** Straight-alpha RGBA picture, channels 0..1. */
struct Image
{
    Image (int width, int height)
        : w (width)
        , h (height)
        , px (size_t (width) * size_t (height) * 4, 0.0f)
    {
    }
    float* at (int x, int y) { return &px[(size_t (y) * size_t (w) + size_t (x)) * 4]; }
    const float* at (int x, int y) const { return &px[(size_t (y) * size_t (w) + size_t (x)) * 4]; }

    /** Porter-Duff "over" of one straight-alpha colour onto a pixel. */
    void over (int x, int y, Rgb c, double alpha);

    int w, h;
    std::vector<float> px;
};

/** Writes 8-bit RGBA, non-interlaced, with only IHDR, IDAT and IEND; byte-reproducible. */
bool writePng (const Image& image, const std::string& path);

} // namespace tavelo::tools::artwork
