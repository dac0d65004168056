// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the tests expect of the effect, written out here rather than taken from the engine, so
// that they check it instead of echoing it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavelo::test::expected
{

/** One tap at full iris: the float nearest 5/12. */
constexpr float fullTap = 0.41666666f;

/** The highest sample rate the engine prepares for; above it, it passes the direct signal only. */
constexpr double highestSampleRate = 1.0e7;

/** Tap delays in milliseconds, shortest first; even indices feed the left output. */
constexpr std::array<int, 6> tapMilliseconds{29, 37, 47, 61, 83, 107};

/** Where the six taps land at one sample rate: milliseconds times the rate over 1000,
    rounded to the nearest sample with halves away from zero. */
struct TapSamples
{
    double sampleRate;
    /** In order of delay; even entries feed the left output, odd ones the right. */
    std::array<int64_t, 6> taps;

    int64_t left (size_t k) const { return taps[2 * k]; }
    int64_t right (size_t k) const { return taps[2 * k + 1]; }
};

constexpr TapSamples at22k{22050.0, {639, 816, 1036, 1345, 1830, 2359}};
constexpr TapSamples at44k{44100.0, {1279, 1632, 2073, 2690, 3660, 4719}};
constexpr TapSamples at48k{48000.0, {1392, 1776, 2256, 2928, 3984, 5136}};
constexpr TapSamples at88k{88200.0, {2558, 3263, 4145, 5380, 7321, 9437}};
constexpr TapSamples at96k{96000.0, {2784, 3552, 4512, 5856, 7968, 10272}};
constexpr TapSamples at192k{192000.0, {5568, 7104, 9024, 11712, 15936, 20544}};

/** Both outputs' response to a unit impulse on both inputs at sample 0: the direct signal at 0,
    then an echo of the given level at each tap; zero elsewhere. */
struct ImpulseResponse
{
    std::vector<float> left, right;

    ImpulseResponse (const TapSamples& taps, size_t length, float echo, float direct = 0.0f)
        : left (length, 0.0f)
        , right (length, 0.0f)
    {
        left[0] = right[0] = direct;
        for (size_t k = 0; k < 3; ++k)
        {
            left[(size_t)taps.left (k)] = echo;
            right[(size_t)taps.right (k)] = echo;
        }
    }
};

/** The VST3 parameter IDs hosts store in their projects. JUCE's VST3 client derives them from
    the parameters' string IDs ("iris", "wet"); the bypass parameter it adds has a fixed one. */
constexpr uint32_t irisVst3Id = 3240979;
constexpr uint32_t wetVst3Id = 117606;
constexpr uint32_t bypassVst3Id = 0x62797073; // 'byps'

} // namespace tavelo::test::expected
