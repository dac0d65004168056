// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tavelo/PrimeDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tavelo
{

void GainRamp::retarget (float newGain)
{
    if (newGain == target)
        return;

    target = newGain;
    remaining = length;
    step = (newGain - current) / static_cast<float> (length);
}

namespace
{

// Within one binade of the gains every float sum `gain + delta` adds the same multiple of the
// binade's spacing, so there a ramp's serial additions equal `gain + k * stride`, each
// product and sum exact, which runs in parallel. Returns how many steps after `to` (at most
// `wanted`) that holds for, given the step from `from` to `to` that was just taken, and sets
// `stride`. 0 where it may not hold: tiny or mixed-sign gains, a sum on a binade's edge, or
// a delta halfway between two multiples (then the rounding depends on the gain's last bit).
int exactStrideRun (float from, float to, float delta, int wanted, float& stride)
{
    constexpr int shortest = 8;
    if (wanted < shortest)
        return 0;

    // Far above the subnormals, so flushing them to zero cannot change any result.
    const float size = std::fabs (to);
    if (!(size >= 0x1p-100f && size < 0x1p100f) || std::signbit (from) != std::signbit (to))
        return 0;

    // The binade's lower edge: the gain's exponent bits alone.
    uint32_t bits = 0;
    std::memcpy (&bits, &size, sizeof bits);
    bits &= 0x7f800000u;
    float low = 0.0f;
    std::memcpy (&low, &bits, sizeof low);
    const float high = 2.0f * low;
    const float spacing = low * 0x1p-23f;
    if (!(size > low) || !(std::fabs (from) >= low))
        return 0;

    stride = to - from; // exact: both lie in one binade
    if (std::fabs (delta - stride) == 0.5f * spacing)
        return 0;

    // Every gain of the run strictly inside (low, high): then each sum `gain + delta`, within
    // half a spacing of the next gain, rounds as in the binade's interior. The run's gains lie
    // between its ends, so the last one alone tells; where the whole run does not fit, as many
    // steps as do.
    const auto inside = [&] (int steps)
    {
        const float last = to + (float)steps * stride;
        return std::fabs (last) > low && std::fabs (last) < high && std::signbit (last) == std::signbit (to);
    };
    if (inside (wanted))
        return wanted;

    const double room = (stride > 0.0f) == (to > 0.0f) ? (double)high - size : (double)size - low;
    const int steps = (int)std::min<double> (wanted, std::ceil (room / std::fabs ((double)stride)) - 1.0);
    return steps >= shortest && inside (steps) ? steps : 0;
}

} // namespace

GainRamp::Stretch GainRamp::nextStretch (int count)
{
    if (remaining <= 0 || count <= 0)
        return {current, 0.0f, std::max (count, 0)};

    // The ramp's last sample is its target exactly, a stretch of its own.
    if (remaining == 1)
    {
        current = target;
        remaining = 0;
        return {target, 0.0f, 1};
    }

    const float next = current + step;
    float stride = 0.0f;
    const int wanted = std::min (count, remaining - 1);
    const int run = exactStrideRun (current, next, step, wanted - 1, stride);
    if (run == 0)
    {
        current = next;
        --remaining;
        return {next, 0.0f, 1};
    }

    // next is current + stride exactly, and so the first gain of the stretch.
    const Stretch stretch{current, stride, run + 1};
    current += (float)stretch.length * stride;
    remaining -= stretch.length;
    return stretch;
}

void GainRamp::fill (float* gains, int count)
{
    for (int done = 0; done < count;)
    {
        const auto stretch = nextStretch (count - done);
        for (int k = 0; k < stretch.length; ++k)
            gains[done + k] = stretch[k];
        done += stretch.length;
    }
}

float PrimeDelay::irisGainFor (float irisPercent)
{
    float x = irisPercent * 0.01f;
    if (x < 0.0f)
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;
    return x * x;
}

float PrimeDelay::dryGainFor (float wetValue)
{
    return wetValue > 0.5f ? 0.0f : 1.0f;
}

static int32_t rampLengthFor (double seconds, double sampleRate)
{
    const auto samples = static_cast<int32_t> (std::lround (seconds * sampleRate));
    return samples < 1 ? 1 : samples;
}

/** Sizes the ring for the taps, cleared; false, with the ring empty, when its memory cannot be had. */
static bool clearedRing (std::vector<float>& ring, size_t size)
{
    try
    {
        ring.assign (size, 0.0f);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        ring.clear();
        ring.shrink_to_fit();
        return false;
    }
}

void PrimeDelay::prepare (double sampleRate, float irisPercent, float wetValue)
{
    bool usableRate = std::isfinite (sampleRate) && sampleRate > 0.0 && sampleRate <= maxSampleRate;

    if (usableRate)
    {
        for (size_t i = 0; i < taps.size(); ++i)
            taps[i] = std::llround (tapMilliseconds[i] * sampleRate / 1000.0);

        usableRate = clearedRing (ring, static_cast<size_t> (taps.back() + 1));
    }

    if (!usableRate)
    {
        taps.fill (0);
        ring.clear();
    }

    writeIndex = 0;

    irisGain.length = usableRate ? rampLengthFor (irisRampSeconds, sampleRate) : 1;
    irisGain.snapTo (irisGainFor (irisPercent));

    dryGain.length = usableRate ? rampLengthFor (dryRampSeconds, sampleRate) : 1;
    dryGain.snapTo (dryGainFor (wetValue));
}

StereoFrame PrimeDelay::process (float left, float right)
{
    float t[numTaps] = {};

    if (!ring.empty())
    {
        const auto n = static_cast<uint64_t> (ring.size());
        const auto w = static_cast<uint64_t> (writeIndex);
        ring[w] = (left + right) * 0.5f;

        for (size_t i = 0; i < numTaps; ++i)
            t[i] = ring[(w + n - static_cast<uint64_t> (taps[i])) % n];

        writeIndex = (w + 1 == n) ? 0 : static_cast<int64_t> (w + 1);
    }

    irisGain.advance();
    dryGain.advance();

    const float s = irisGain.current * tapScale;
    const float sumLeft = ((0.0f + t[leftTaps[0]]) + t[leftTaps[1]]) + t[leftTaps[2]];
    const float sumRight = ((0.0f + t[rightTaps[0]]) + t[rightTaps[1]]) + t[rightTaps[2]];
    return {dryGain.current * left + s * sumLeft, dryGain.current * right + s * sumRight};
}

void PrimeDelay::processBlock (float* left, float* right, int numSamples, bool monoInput)
{
    // Unprepared, or a rate so low (under 18 Hz) that a tap reads the sample just written.
    if (ring.empty() || taps.front() == 0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto out = process (left[i], monoInput ? left[i] : right[i]);
            left[i] = out.left;
            right[i] = out.right;
        }
        return;
    }

    for (int done = 0; done < numSamples;)
    {
        const int run = nextRunLength (numSamples - done);
        if (monoInput)
            processRun<true> (left + done, right + done, run);
        else
            processRun<false> (left + done, right + done, run);
        done += run;
    }
}

// A run crosses the end of the ring neither where it writes nor where a tap reads, and is no
// longer than the shortest tap (taps grow with their index), so every tap reads only samples
// written before the run starts. (The tap ends alone already keep runs that short: they cut
// the ring at the delays, whose gaps are all shorter than the first delay.)
int PrimeDelay::nextRunLength (int framesLeft) const
{
    const auto n = static_cast<int64_t> (ring.size());
    int64_t run = std::min<int64_t> ({framesLeft, maxRun, taps.front(), n - writeIndex});
    for (const auto d : taps)
    {
        const int64_t read = writeIndex >= d ? writeIndex - d : writeIndex - d + n;
        run = std::min (run, n - read);
    }
    return static_cast<int> (run);
}

namespace
{

// A gain that holds still for a whole run, indexed like a buffer of per-sample gains.
struct Steady
{
    float gain;
    float operator[] (int) const { return gain; }
};

// Each output side: its own input times the dry gain, plus its three taps summed from 0 in
// order of delay, times the iris gain times the tap scale. The channels are separate buffers
// outside the ring; saying so (restrict) lets the compiler vectorise the loop.
template <bool monoInput, typename IrisGains, typename DryGains>
void mix (float* __restrict left, float* __restrict right, int numFrames, const float* const* tap, IrisGains iris,
          DryGains dry)
{
    constexpr auto& l = PrimeDelay::leftTaps;
    constexpr auto& r = PrimeDelay::rightTaps;
    const float *l0 = tap[l[0]], *l1 = tap[l[1]], *l2 = tap[l[2]];
    const float *r0 = tap[r[0]], *r1 = tap[r[1]], *r2 = tap[r[2]];

    for (int i = 0; i < numFrames; ++i)
    {
        const float inLeft = left[i];
        const float inRight = monoInput ? inLeft : right[i];
        const float s = iris[i] * PrimeDelay::tapScale;
        left[i] = dry[i] * inLeft + s * (((0.0f + l0[i]) + l1[i]) + l2[i]);
        right[i] = dry[i] * inRight + s * (((0.0f + r0[i]) + r1[i]) + r2[i]);
    }
}

} // namespace

// The steps of process() for a whole run, each in a loop of its own: the same arithmetic in
// the same order on every sample, so the results are identical.
template <bool monoInput>
void PrimeDelay::processRun (float* left, float* right, int numFrames)
{
    const auto n = static_cast<uint64_t> (ring.size());
    const auto w = static_cast<uint64_t> (writeIndex);

    // The input's mono sum goes into the ring only once the taps have been read.
    float mono[maxRun];
    for (int i = 0; i < numFrames; ++i)
        mono[i] = (left[i] + (monoInput ? left[i] : right[i])) * 0.5f;

    const float* tap[numTaps];
    for (size_t k = 0; k < numTaps; ++k)
        tap[k] = ring.data() + (w + n - static_cast<uint64_t> (taps[k])) % n;

    const bool irisRuns = irisGain.isRunning(), dryRuns = dryGain.isRunning();
    if (!irisRuns && !dryRuns)
    {
        mix<monoInput> (left, right, numFrames, tap, Steady{irisGain.current}, Steady{dryGain.current});
    }
    else if (!dryRuns)
    {
        // The usual change, the iris alone: its gains go into the mix straight from the ramp's
        // stretches, with no buffer between.
        for (int done = 0; done < numFrames;)
        {
            const auto stretch = irisGain.nextStretch (numFrames - done);
            const float* const from[numTaps] = {tap[0] + done, tap[1] + done, tap[2] + done,
                                                tap[3] + done, tap[4] + done, tap[5] + done};
            mix<monoInput> (left + done, right + done, stretch.length, from, stretch, Steady{dryGain.current});
            done += stretch.length;
        }
    }
    else
    {
        // The direct signal's ramp (wet switched), with the iris's or without.
        float dry[maxRun];
        dryGain.fill (dry, numFrames);
        if (irisRuns)
        {
            float iris[maxRun];
            irisGain.fill (iris, numFrames);
            mix<monoInput> (left, right, numFrames, tap, (const float*)iris, (const float*)dry);
        }
        else
        {
            mix<monoInput> (left, right, numFrames, tap, Steady{irisGain.current}, (const float*)dry);
        }
    }

    std::copy (mono, mono + numFrames, ring.data() + w);
    const auto next = w + static_cast<uint64_t> (numFrames);
    writeIndex = next == n ? 0 : static_cast<int64_t> (next);
}

} // namespace tavelo
