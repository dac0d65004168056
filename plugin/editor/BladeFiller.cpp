// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/BladeFiller.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavelo::editor
{

// JUCE has no faster way to draw a transformed picture in software than its generic filler;
// this one does the same sums, vectorised. Its names for the steps follow JUCE's
// TransformedImageFill (juce_RenderingHelpers.h), whose results it reproduces exactly.

namespace
{

using juce::uint32;
using juce::uint8;

/** Steps a fixed-point coordinate (1/256 pixel) from one end of a run to the other in even
    whole steps: JUCE's BresenhamInterpolator, so that every pixel samples where JUCE's would. */
struct RunStepper
{
    void set (int n1, int n2, int steps, int offset) noexcept
    {
        numSteps = steps;
        step = (n2 - n1) / numSteps;
        remainder = modulo = (n2 - n1) % numSteps;
        n = n1 + offset;

        if (modulo <= 0)
        {
            modulo += numSteps;
            remainder += numSteps;
            --step;
        }

        modulo -= numSteps;
    }

    // Without a branch: whether a step carries is as good as random, and a mispredicted branch
    // costs more than the rest of the pixel.
    int next() noexcept
    {
        const int current = n;
        modulo += remainder;
        const int carry = -(int)(modulo > 0);
        modulo -= numSteps & carry;
        n += step - carry;
        return current;
    }

    int n = 0, numSteps = 1, step = 0, modulo = 0, remainder = 0;
};

/** The four picture pixels round one sample position, two side by side from each of two rows,
    and the position's fraction (0..255) across and down. Outside the picture the nearest edge
    pixels stand in, which gives exactly JUCE's edge cases (two-pixel averages along an edge,
    the nearest pixel beyond a corner). */
struct Neighbours
{
    const uint8* top;
    const uint8* bottom;
    int fractionX, fractionY;
    uint8 edge[16];
};

/** The picture's pixels, and where to find the four round a sample position. */
struct Picture
{
    explicit Picture (const juce::Image::BitmapData& data)
        : pixels (data)
        , maxX (data.width - 1)
        , maxY (data.height - 1)
    {
    }

    void fetch (int hiResX, int hiResY, Neighbours& n) const noexcept
    {
        const int x = hiResX >> 8, y = hiResY >> 8;
        n.fractionX = hiResX & 255;
        n.fractionY = hiResY & 255;

        if (juce::isPositiveAndBelow (x, maxX) && juce::isPositiveAndBelow (y, maxY))
        {
            n.top = pixels.getPixelPointer (x, y);
            n.bottom = n.top + pixels.lineStride;
            return;
        }

        const int x0 = juce::jlimit (0, maxX, x), x1 = juce::jlimit (0, maxX, x + 1);
        const int y0 = juce::jlimit (0, maxY, y), y1 = juce::jlimit (0, maxY, y + 1);
        std::memcpy (n.edge, pixels.getPixelPointer (x0, y0), 4);
        std::memcpy (n.edge + 4, pixels.getPixelPointer (x1, y0), 4);
        std::memcpy (n.edge + 8, pixels.getPixelPointer (x0, y1), 4);
        std::memcpy (n.edge + 12, pixels.getPixelPointer (x1, y1), 4);
        n.top = n.edge;
        n.bottom = n.edge + 8;
    }

    const juce::Image::BitmapData& pixels;
    const int maxX, maxY;
    // Whether _mm_madd_epi16 can work out pixel addresses: coordinates and line stride in 15 bits.
    const bool smallEnough = pixels.width < 32768 && pixels.height < 32768 && pixels.lineStride < 32768;
};

// A run's opacity, 1..256: 256 composites the samples as they are.
constexpr int fullLevel = 256;

#if defined(__SSE2__)
static_assert (juce::PixelARGB::indexA == 3, "ARGB pixels are stored B, G, R, A on x86");

forcedinline __m128i load2 (const uint8* p) noexcept
{
    return _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p));
}

/** The bilinear averages of two sample positions as eight 16-bit lanes, pixel a's four
    channels then pixel b's: JUCE's sum (32768 + the four pixels by their weights, which total
    65536) >> 16, done row by row, first across (exact in 16 bits), then down (in 32). Each
    row holds two pixels side by side; `across` is (256 - fx) four times then fx four times,
    `down` the pair (256 - fy, fy) four times. */
forcedinline __m128i bilinear (__m128i topA, __m128i bottomA, __m128i topB, __m128i bottomB, __m128i acrossA,
                               __m128i acrossB, __m128i downA, __m128i downB) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i ta = _mm_mullo_epi16 (_mm_unpacklo_epi8 (topA, zero), acrossA);
    const __m128i tb = _mm_mullo_epi16 (_mm_unpacklo_epi8 (topB, zero), acrossB);
    const __m128i ba = _mm_mullo_epi16 (_mm_unpacklo_epi8 (bottomA, zero), acrossA);
    const __m128i bb = _mm_mullo_epi16 (_mm_unpacklo_epi8 (bottomB, zero), acrossB);
    // Up to 256 * 255 each, so unsigned 16 bits hold them; less 32768 they fit the signed
    // lanes that _mm_madd_epi16 multiplies, and the 256 * 32768 taken off is added back below.
    const __m128i bias = _mm_set1_epi16 ((short)0x8000);
    const __m128i top = _mm_xor_si128 (_mm_add_epi16 (_mm_unpacklo_epi64 (ta, tb), _mm_unpackhi_epi64 (ta, tb)), bias);
    const __m128i bottom =
        _mm_xor_si128 (_mm_add_epi16 (_mm_unpacklo_epi64 (ba, bb), _mm_unpackhi_epi64 (ba, bb)), bias);

    const __m128i rounding = _mm_set1_epi32 (256 * 32768 + 32768);
    const __m128i sa = _mm_madd_epi16 (_mm_unpacklo_epi16 (top, bottom), downA);
    const __m128i sb = _mm_madd_epi16 (_mm_unpackhi_epi16 (top, bottom), downB);
    return _mm_packs_epi32 (_mm_srli_epi32 (_mm_add_epi32 (sa, rounding), 16),
                            _mm_srli_epi32 (_mm_add_epi32 (sb, rounding), 16));
}

__m128i bilinear (const Neighbours& a, const Neighbours& b) noexcept
{
    auto across = [] (int f)
    {
        return _mm_set_epi16 ((short)f, (short)f, (short)f, (short)f, (short)(256 - f), (short)(256 - f),
                              (short)(256 - f), (short)(256 - f));
    };
    auto down = [] (int f) { return _mm_set1_epi32 ((f << 16) | (256 - f)); };
    return bilinear (load2 (a.top), load2 (a.bottom), load2 (b.top), load2 (b.bottom), across (a.fractionX),
                     across (b.fractionX), down (a.fractionY), down (b.fractionY));
}

/** JUCE's PixelARGB::blend (source, level) on two pixels, 16-bit lanes in and out: the source
    scaled by level / 256, then over the target. */
forcedinline __m128i overWide (__m128i source, __m128i target, int level) noexcept
{
    if (level != fullLevel)
        source = _mm_srli_epi16 (_mm_mullo_epi16 (source, _mm_set1_epi16 ((short)level)), 8);
    const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (source, 0xff), 0xff);
    const __m128i kept = _mm_sub_epi16 (_mm_set1_epi16 (256), alpha);
    return _mm_add_epi16 (source, _mm_srli_epi16 (_mm_mullo_epi16 (target, kept), 8));
}

/** The same on two pixels in the low eight bytes of `target`, each channel saturating at 255. */
forcedinline __m128i over (__m128i source, __m128i target, int level) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16 (overWide (source, _mm_unpacklo_epi8 (target, zero), level), zero);
}

/** Four lanes of a RunStepper, each stepping four pixels at a time, for four pixels in a row. */
class FourSteps
{
public:
    explicit FourSteps (const RunStepper& stepper)
        : numSteps (stepper.numSteps)
    {
        alignas (16) int n[4], m[4];
        RunStepper lane = stepper;
        for (int i = 0; i < 4; ++i)
        {
            n[i] = lane.n;
            m[i] = lane.modulo;
            lane.next();
        }
        position = _mm_load_si128 (reinterpret_cast<const __m128i*> (n));
        modulo = _mm_load_si128 (reinterpret_cast<const __m128i*> (m));
        // Four steps add 4 * remainder: so many whole carries, and the rest one at a time.
        const int four = 4 * stepper.remainder;
        advance = _mm_set1_epi32 (4 * stepper.step + four / numSteps);
        rest = _mm_set1_epi32 (four % numSteps);
        wrap = _mm_set1_epi32 (numSteps);
    }

    __m128i next() noexcept
    {
        const __m128i current = position;
        modulo = _mm_add_epi32 (modulo, rest);
        const __m128i carry = _mm_cmpgt_epi32 (modulo, _mm_setzero_si128());
        modulo = _mm_sub_epi32 (modulo, _mm_and_si128 (wrap, carry));
        position = _mm_sub_epi32 (_mm_add_epi32 (position, advance), carry);
        return current;
    }

    /** Leaves `stepper` at the pixel lane 0 would take next. */
    void resume (RunStepper& stepper) const noexcept
    {
        stepper.n = _mm_cvtsi128_si32 (position);
        stepper.modulo = _mm_cvtsi128_si32 (modulo);
    }

private:
    const int numSteps;
    __m128i position, modulo, advance, rest, wrap;
};

/** Four pixels in a row, sampled at (hiResX, hiResY), composited over `out`. */
forcedinline void blendFour (uint8* out, const Picture& picture, __m128i hiResX, __m128i hiResY, int level) noexcept
{
    const __m128i x = _mm_srai_epi32 (hiResX, 8), y = _mm_srai_epi32 (hiResY, 8);
    const __m128i none = _mm_set1_epi32 (-1);
    const __m128i inside =
        _mm_and_si128 (_mm_and_si128 (_mm_cmpgt_epi32 (x, none), _mm_cmpgt_epi32 (_mm_set1_epi32 (picture.maxX), x)),
                       _mm_and_si128 (_mm_cmpgt_epi32 (y, none), _mm_cmpgt_epi32 (_mm_set1_epi32 (picture.maxY), y)));
    if (_mm_movemask_epi8 (inside) != 0xffff)
    {
        // At the picture's edges, pixel by pixel.
        alignas (16) int xs[4], ys[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (xs), hiResX);
        _mm_store_si128 (reinterpret_cast<__m128i*> (ys), hiResY);
        Neighbours a, b;
        for (int i = 0; i < 4; i += 2, out += 8)
        {
            picture.fetch (xs[i], ys[i], a);
            picture.fetch (xs[i + 1], ys[i + 1], b);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (out), over (bilinear (a, b), load2 (out), level));
        }
        return;
    }

    alignas (16) int offsets[4];
    const __m128i strides = _mm_set1_epi32 ((picture.pixels.lineStride << 16) | 4);
    _mm_store_si128 (reinterpret_cast<__m128i*> (offsets),
                     _mm_madd_epi16 (_mm_or_si128 (x, _mm_slli_epi32 (y, 16)), strides));
    const uint8* const base = picture.pixels.data;
    const int below = picture.pixels.lineStride;

    // The weights: fractions as 16-bit lanes, x for the four pixels then y, paired with 256 less.
    const __m128i mask = _mm_set1_epi32 (255);
    const __m128i fractions = _mm_packs_epi32 (_mm_and_si128 (hiResX, mask), _mm_and_si128 (hiResY, mask));
    const __m128i complements = _mm_sub_epi16 (_mm_set1_epi16 (256), fractions);
    const __m128i acrossPairs = _mm_unpacklo_epi16 (complements, fractions);
    const __m128i down = _mm_unpackhi_epi16 (complements, fractions);
    const __m128i across01 = _mm_unpacklo_epi16 (acrossPairs, acrossPairs);
    const __m128i across23 = _mm_unpackhi_epi16 (acrossPairs, acrossPairs);

    const uint8* const p0 = base + offsets[0];
    const uint8* const p1 = base + offsets[1];
    const uint8* const p2 = base + offsets[2];
    const uint8* const p3 = base + offsets[3];
    const __m128i s01 = bilinear (load2 (p0), load2 (p0 + below), load2 (p1), load2 (p1 + below),
                                  _mm_unpacklo_epi32 (across01, across01), _mm_unpackhi_epi32 (across01, across01),
                                  _mm_shuffle_epi32 (down, 0x00), _mm_shuffle_epi32 (down, 0x55));
    const __m128i s23 = bilinear (load2 (p2), load2 (p2 + below), load2 (p3), load2 (p3 + below),
                                  _mm_unpacklo_epi32 (across23, across23), _mm_unpackhi_epi32 (across23, across23),
                                  _mm_shuffle_epi32 (down, 0xaa), _mm_shuffle_epi32 (down, 0xff));

    const __m128i zero = _mm_setzero_si128();
    const __m128i target = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (out));
    const __m128i result = _mm_packus_epi16 (overWide (s01, _mm_unpacklo_epi8 (target, zero), level),
                                             overWide (s23, _mm_unpackhi_epi8 (target, zero), level));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), result);
}

void blendOne (uint8* target, const Neighbours& n, int level) noexcept
{
    int pixel;
    std::memcpy (&pixel, target, 4);
    pixel = _mm_cvtsi128_si32 (over (bilinear (n, n), _mm_cvtsi32_si128 (pixel), level));
    std::memcpy (target, &pixel, 4);
}
#endif

/** JUCE's PixelARGB::blend (source, level) on one pixel in plain C++: the source scaled by
    level / 256, then over the target, each channel saturating at 255. */
void blendPlain (uint8* target, const uint8* source, int level) noexcept
{
    uint32 channel[4];
    for (int c = 0; c < 4; ++c)
        channel[c] = ((uint32)level * source[c]) >> 8;
    const uint32 kept = 256 - channel[juce::PixelARGB::indexA];
    for (int c = 0; c < 4; ++c)
        target[c] = (uint8)juce::jmin<uint32> (255, channel[c] + ((target[c] * kept) >> 8));
}

/** One pixel in plain C++: JUCE's bilinear average, then its blend. */
void blendOnePlain (uint8* target, const Neighbours& n, int level) noexcept
{
    uint8 average[4];
    for (int c = 0; c < 4; ++c)
    {
        const uint32 top = (uint32)(256 - n.fractionX) * n.top[c] + (uint32)n.fractionX * n.top[4 + c];
        const uint32 bottom = (uint32)(256 - n.fractionX) * n.bottom[c] + (uint32)n.fractionX * n.bottom[4 + c];
        average[c] = (uint8)((32768 + (uint32)(256 - n.fractionY) * top + (uint32)n.fractionY * bottom) >> 16);
    }
    blendPlain (target, average, level);
}

/** What EdgeTable::iterate calls, run by run, handed on to `Fill::fill (x, width, level)` with
    the run's line of the target at hand, and the picture it samples through the inverse of
    its transform. */
template <class Fill>
class RunCallbacks
{
public:
    RunCallbacks (const juce::Image::BitmapData& targetData, const juce::Image::BitmapData& pictureData,
                  const juce::AffineTransform& inverseTransform, bool plainCode)
        : target (targetData)
        , picture (pictureData)
        , inverse (inverseTransform)
        , plain (plainCode)
    {
    }

    void setEdgeTableYPos (int y) noexcept
    {
        currentY = y;
        line = target.getLinePointer (y);
    }

    // JUCE scales a lone pixel by its level even when that is 254 or 255; a longer run only
    // below 254.
    void handleEdgeTablePixel (int x, int level) noexcept { fill (x, 1, level); }
    void handleEdgeTablePixelFull (int x) noexcept { fill (x, 1, fullLevel); }
    void handleEdgeTableLine (int x, int width, int level) noexcept
    {
        fill (x, width, level < 0xfe ? level : fullLevel);
    }
    void handleEdgeTableLineFull (int x, int width) noexcept { fill (x, width, fullLevel); }

protected:
    const juce::Image::BitmapData& target;
    const Picture picture;
    const juce::AffineTransform inverse;
    const bool plain;
    int currentY = 0;
    uint8* line = nullptr;

private:
    void fill (int x, int width, int level) noexcept { static_cast<Fill*> (this)->fill (x, width, level); }
};

/** What EdgeTable::iterate calls, run by run: the samples of each run composited at its level
    the way JUCE's TransformedImageFill composites them. */
class Runs : public RunCallbacks<Runs>
{
public:
    using RunCallbacks<Runs>::RunCallbacks;

private:
    friend class RunCallbacks<Runs>;

    void fill (int x, int width, int level) noexcept
    {
        // Pixel centres, mapped into the picture at both ends of the run, stepped between in
        // 1/256ths of a pixel, half a pixel back so that a sample between two pixel centres
        // weighs them by its distance to each.
        float x1 = (float)x + 0.5f, y1 = (float)currentY + 0.5f;
        float x2 = x1 + (float)width, y2 = y1;
        uint8* out = line + x * target.pixelStride;
        Neighbours a;

        // A lone pixel, as at every anti-aliased edge, samples where its run starts.
        if (width == 1)
        {
            inverse.transformPoint (x1, y1);
            picture.fetch ((int)(x1 * 256.0f) - 128, (int)(y1 * 256.0f) - 128, a);
            blend (out, a, level);
            return;
        }

        inverse.transformPoints (x1, y1, x2, y2);
        RunStepper xs, ys;
        xs.set ((int)(x1 * 256.0f), (int)(x2 * 256.0f), width, -128);
        ys.set ((int)(y1 * 256.0f), (int)(y2 * 256.0f), width, -128);
#if defined(__SSE2__)
        if (!plain)
        {
            fillVectorised (out, width, xs, ys, level);
            return;
        }
#endif
        for (; width > 0; --width, out += 4)
        {
            picture.fetch (xs.next(), ys.next(), a);
            blendOnePlain (out, a, level);
        }
    }

    void blend (uint8* out, const Neighbours& n, int level) const noexcept
    {
#if defined(__SSE2__)
        if (!plain)
        {
            blendOne (out, n, level);
            return;
        }
#endif
        blendOnePlain (out, n, level);
    }

#if defined(__SSE2__)
    void fillVectorised (uint8* out, int width, RunStepper& xs, RunStepper& ys, int level) const noexcept
    {
        Neighbours a, b;
        if (width >= 4 && picture.smallEnough)
        {
            FourSteps fourX (xs), fourY (ys);
            for (; width >= 4; width -= 4, out += 16)
                blendFour (out, picture, fourX.next(), fourY.next(), level);
            fourX.resume (xs);
            fourY.resume (ys);
        }
        for (; width >= 2; width -= 2, out += 8)
        {
            picture.fetch (xs.next(), ys.next(), a);
            picture.fetch (xs.next(), ys.next(), b);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (out), over (bilinear (a, b), load2 (out), level));
        }
        if (width > 0)
        {
            picture.fetch (xs.next(), ys.next(), a);
            blendOne (out, a, level);
        }
    }
#endif
};

/** What EdgeTable::iterate calls for the nearest-pixel drawing: each target pixel takes the
    picture pixel its centre maps into, composited at the run's level as JUCE composites. */
class NearestRuns : public RunCallbacks<NearestRuns>
{
public:
    using RunCallbacks<NearestRuns>::RunCallbacks;

private:
    friend class RunCallbacks<NearestRuns>;

    const uint8* source (int hiResX, int hiResY) const noexcept
    {
        // The sample positions are half a pixel back (as for the bilinear average): the pixel a
        // centre falls in is the one half a pixel on.
        const int x = juce::jlimit (0, picture.maxX, (hiResX + 128) >> 8);
        const int y = juce::jlimit (0, picture.maxY, (hiResY + 128) >> 8);
        return picture.pixels.getPixelPointer (x, y);
    }

    void fill (int x, int width, int level) noexcept
    {
        float x1 = (float)x + 0.5f, y1 = (float)currentY + 0.5f;
        float x2 = x1 + (float)width, y2 = y1;
        uint8* out = line + x * target.pixelStride;
        inverse.transformPoints (x1, y1, x2, y2);
        RunStepper xs, ys;
        xs.set ((int)(x1 * 256.0f), (int)(x2 * 256.0f), width, -128);
        ys.set ((int)(y1 * 256.0f), (int)(y2 * 256.0f), width, -128);
#if defined(__SSE2__)
        if (!plain && width >= 4 && picture.smallEnough)
        {
            // Four pixels at a time: the positions stepped in four lanes, the addresses worked
            // out together, the picture's edge (which the clip keeps clear of) pixel by pixel.
            const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32 (128), none = _mm_set1_epi32 (-1);
            const __m128i limitX = _mm_set1_epi32 (picture.maxX + 1), limitY = _mm_set1_epi32 (picture.maxY + 1);
            const __m128i strides = _mm_set1_epi32 ((picture.pixels.lineStride << 16) | 4);
            FourSteps fourX (xs), fourY (ys);
            for (; width >= 4; width -= 4, out += 16)
            {
                const __m128i hx = fourX.next(), hy = fourY.next();
                const __m128i x = _mm_srai_epi32 (_mm_add_epi32 (hx, half), 8);
                const __m128i y = _mm_srai_epi32 (_mm_add_epi32 (hy, half), 8);
                const __m128i inside =
                    _mm_and_si128 (_mm_and_si128 (_mm_cmpgt_epi32 (x, none), _mm_cmpgt_epi32 (limitX, x)),
                                   _mm_and_si128 (_mm_cmpgt_epi32 (y, none), _mm_cmpgt_epi32 (limitY, y)));
                alignas (16) int at[4];
                juce::uint32 p[4];
                if (_mm_movemask_epi8 (inside) == 0xffff)
                {
                    _mm_store_si128 (reinterpret_cast<__m128i*> (at),
                                     _mm_madd_epi16 (_mm_or_si128 (x, _mm_slli_epi32 (y, 16)), strides));
                    for (int i = 0; i < 4; ++i)
                        std::memcpy (&p[i], picture.pixels.data + at[i], 4);
                }
                else
                {
                    alignas (16) int hxs[4], hys[4];
                    _mm_store_si128 (reinterpret_cast<__m128i*> (hxs), hx);
                    _mm_store_si128 (reinterpret_cast<__m128i*> (hys), hy);
                    for (int i = 0; i < 4; ++i)
                        std::memcpy (&p[i], source (hxs[i], hys[i]), 4);
                }
                const __m128i pixels = _mm_set_epi32 ((int)p[3], (int)p[2], (int)p[1], (int)p[0]);
                const __m128i under = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (out));
                const __m128i result = _mm_packus_epi16 (
                    overWide (_mm_unpacklo_epi8 (pixels, zero), _mm_unpacklo_epi8 (under, zero), level),
                    overWide (_mm_unpackhi_epi8 (pixels, zero), _mm_unpackhi_epi8 (under, zero), level));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), result);
            }
            fourX.resume (xs);
            fourY.resume (ys);
        }
#endif
        for (; width > 0; --width, out += 4)
            blendPlain (out, source (xs.next(), ys.next()), level);
    }
};

bool canDraw (const juce::Image::BitmapData& target, const juce::Image::BitmapData& picture,
              const juce::AffineTransform& transform, const juce::EdgeTable& clip)
{
    return target.pixelFormat == juce::Image::ARGB && picture.pixelFormat == juce::Image::ARGB &&
           target.pixelStride == 4 && picture.pixelStride == 4 && !transform.isSingularity() && picture.width > 0 &&
           picture.height > 0 && juce::Rectangle<int> (target.width, target.height).contains (clip.getMaximumBounds());
}

} // namespace

void BladeFiller::composite (uint8* target, const uint8* source, int width) noexcept
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; width >= 4; width -= 4, target += 16, source += 16)
    {
        const __m128i from = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source));
        const __m128i under = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (target));
        const __m128i result =
            _mm_packus_epi16 (overWide (_mm_unpacklo_epi8 (from, zero), _mm_unpacklo_epi8 (under, zero), fullLevel),
                              overWide (_mm_unpackhi_epi8 (from, zero), _mm_unpackhi_epi8 (under, zero), fullLevel));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (target), result);
    }
#endif
    for (; width > 0; --width, target += 4, source += 4)
        blendPlain (target, source, fullLevel);
}

bool BladeFiller::drawNearest (const juce::Image::BitmapData& target, const juce::Image::BitmapData& picture,
                               const juce::AffineTransform& transform, const juce::EdgeTable& clip, Code code)
{
    if (!canDraw (target, picture, transform, clip))
        return false;

    NearestRuns runs (target, picture, transform.inverted(), code == Code::plain);
    clip.iterate (runs);
    return true;
}

bool BladeFiller::draw (const juce::Image::BitmapData& target, const juce::Image::BitmapData& picture,
                        const juce::AffineTransform& transform, const juce::EdgeTable& clip, Code code)
{
    if (!canDraw (target, picture, transform, clip))
        return false;

    Runs runs (target, picture, transform.inverted(), code == Code::plain);
    clip.iterate (runs);
    return true;
}

} // namespace tavelo::editor
