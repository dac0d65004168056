// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The prime delay written out plainly, one sample at a time, as the engine's behaviour is
// defined. The engine's optimised paths are compared with it bit for bit.

#include "tests/support/common/ExpectedFigures.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tavelo::test::engine
{

// Models a six-tap delay one sample at a time: the mono sum of the input goes into a ring, and
// alternate taps feed the left and right outputs. Two linear ramps smooth the echo gain and the
// dry gain. prepare must run first, since it sizes the ring and sets both gains; processBlock then
// retargets the ramps once and calls process for each sample.
struct Ramp
{
    float current = 0, target = 0, step = 0;
    int32_t length = 1, remaining = 0;
};

struct Delay
{
    std::vector<float> ring;
    int64_t taps[6] = {};
    int64_t writeIndex = 0;
    Ramp iris, dry;

    // Clamps the percentage to 0..1 and squares it, so 50 gives a gain of about 0.25.
    static float irisGain (float v)
    {
        float x = v * 0.01f;
        x = x < 0 ? 0 : (x > 1 ? 1 : x);
        return x * x;
    }

    static float dryGain (float w) { return w > 0.5f ? 0.0f : 1.0f; }

    void prepare (double rate, float irisValue, float wetValue)
    {
        const int primes[6] = {29, 37, 47, 61, 83, 107};
        for (int i = 0; i < 6; ++i)
            taps[i] = std::llround (primes[i] * rate / 1000.0);
        // One slot more than the longest tap: at 48000 Hz that tap is 5136 samples and the ring
        // 5137, so it reads the oldest slot.
        ring.assign ((size_t)taps[5] + 1, 0.0f);
        writeIndex = 0;
        iris.length = std::max (1, (int32_t)std::lround (0.02 * rate));
        iris.current = iris.target = irisGain (irisValue);
        iris.remaining = 0;
        dry.length = std::max (1, (int32_t)std::lround (0.01 * rate));
        dry.current = dry.target = dryGain (wetValue);
        dry.remaining = 0;
    }

    static void retarget (Ramp& r, float g)
    {
        // An unchanged target leaves a ramp in progress alone; restarting it every block would
        // stretch it.
        if (!(g == r.target))
        {
            r.target = g;
            r.remaining = r.length;
            r.step = (g - r.current) / (float)r.length;
        }
    }

    void retarget (float irisValue, float wetValue)
    {
        retarget (iris, irisGain (irisValue));
        retarget (dry, dryGain (wetValue));
    }

    static void advance (Ramp& r)
    {
        if (r.remaining > 0)
        {
            r.current += r.step;
            r.remaining -= 1;
            // Lands exactly on the target, dropping the rounding error the repeated steps
            // gathered.
            if (r.remaining == 0)
                r.current = r.target;
        }
    }

    void process (float l, float r, float& outL, float& outR)
    {
        const uint64_t n = ring.size();
        const uint64_t w = (uint64_t)writeIndex;
        ring[w] = (l + r) * 0.5f;
        float t[6];
        for (int i = 0; i < 6; ++i)
            t[i] = ring[(w + n - (uint64_t)taps[i]) % n];
        writeIndex = (w + 1 == n) ? 0 : (int64_t)(w + 1);
        // The ramps move before their gains are used, so the first sample after a retarget is
        // already one step along.
        advance (iris);
        advance (dry);
        const float s = iris.current * tavelo::test::expected::fullTap;
        float sumL = 0;
        sumL += t[0];
        sumL += t[2];
        sumL += t[4];
        float sumR = 0;
        sumR += t[1];
        sumR += t[3];
        sumR += t[5];
        outL = dry.current * l + s * sumL;
        outR = dry.current * r + s * sumR;
    }

    // One host block: retarget, then every sample in order (mono: channel 0 feeds both sides).
    void processBlock (float* left, float* right, int n, bool mono, float irisValue, float wetValue)
    {
        retarget (irisValue, wetValue);
        for (int i = 0; i < n; ++i)
        {
            // Both results are held back until process returns, because left[i] is still an input.
            float ol, orr;
            process (left[i], mono ? left[i] : right[i], ol, orr);
            left[i] = ol;
            right[i] = orr;
        }
    }
};

} // namespace tavelo::test::engine
