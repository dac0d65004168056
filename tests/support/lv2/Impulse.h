// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The impulse the LV2 tests play through the plug-in, and the check of what comes back:
// shared by the tests that host it with lilv and those that run LV2 hosts' own tools.

#include "tests/support/common/ExpectedFigures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace tavelo::test::lv2
{

/** A stereo block of audio. */
using Stereo = std::array<std::vector<float>, 2>;

// Silence before the impulse lets both gain ramps settle; it also puts the impulse inside a block.
constexpr int settle = 4196;

/** An impulse of 1 on both channels at `at`, silence elsewhere. */
inline Stereo impulse (size_t length, size_t at)
{
    Stereo input{std::vector<float> (length), std::vector<float> (length)};
    input[0][at] = input[1][at] = 1.0f;
    return input;
}

/** The impulse at `settle`, followed by room for the longest echo. */
inline Stereo impulseWithRoom (const expected::TapSamples& taps)
{
    return impulse (static_cast<size_t> (settle + taps.taps.back() + 300), settle);
}

/** The impulse at the first frame, followed by room for the longest echo: what comes back
    shows the values the sound starts at, before any ramp could settle. */
inline Stereo impulseAtStart (const expected::TapSamples& taps)
{
    return impulse (static_cast<size_t> (taps.taps.back() + 300), 0);
}

/** Checks that the output after an impulse at frame `at` holds the direct signal (unless wet)
    and an echo of level `echo` at each of the six taps, and nothing else: every other sample
    is exactly zero. `tolerance` is the relative error allowed in a level, 0 for exact levels. */
inline void expectImpulseResponseAt (int at, const Stereo& output, const expected::TapSamples& taps, float echo,
                                     bool wet, float tolerance = 0.0f)
{
    ASSERT_GT (output[0].size(), static_cast<size_t> (at));
    ASSERT_EQ (output[0].size(), output[1].size());
    const auto length = output[0].size() - static_cast<size_t> (at);
    const expected::ImpulseResponse response (taps, length, echo, wet ? 0.0f : 1.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& want = ch == 0 ? response.left : response.right;
        int mismatches = 0;
        for (size_t i = 0; i < output[ch].size(); ++i)
        {
            const int sinceImpulse = static_cast<int> (i) - at;
            const float expected = sinceImpulse < 0 ? 0.0f : want[static_cast<size_t> (sinceImpulse)];
            const bool matches = tolerance == 0.0f || expected == 0.0f
                                     ? output[ch][i] == expected
                                     : std::abs (output[ch][i] - expected) <= tolerance * std::abs (expected);
            if (!matches && ++mismatches <= 5)
                ADD_FAILURE() << "channel " << ch << ", " << sinceImpulse
                              << " samples after the impulse: " << output[ch][i] << " instead of " << expected;
        }
        EXPECT_EQ (mismatches, 0) << "channel " << ch;
    }
}

/** The same, for the impulse at `settle`. */
inline void expectImpulseResponse (const Stereo& output, const expected::TapSamples& taps, float echo, bool wet,
                                   float tolerance = 0.0f)
{
    expectImpulseResponseAt (settle, output, taps, echo, wet, tolerance);
}

/** The level of each echo at an iris setting: (iris / 100)² of a full tap. Near, not exact:
    a host's value passes through the parameter's normalised form on its way in. */
inline float echoAt (float iris)
{
    const double gain = iris / 100.0;
    return static_cast<float> (gain * gain * 5.0 / 12.0);
}

} // namespace tavelo::test::lv2
