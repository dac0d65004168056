// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/hosting/DemoPhrase.h"

#include <cmath>

namespace tavelo::render::hosting
{

namespace
{

// Synthesises a fixed drum pattern by adding each hit of a table into one stereo buffer, then
// scales the whole to a set peak. Every hit draws from one shared noise generator, so the order
// and lengths of earlier hits decide the noise later ones receive. Times are in seconds and become
// samples only when a hit is added.
enum class Voice
{
    kick,
    snare,
    hat,
    block
};

struct Hit
{
    double time; // seconds
    Voice voice;
    float pan; // -1 left .. +1 right
};

// Two bars of eighths at 120 bpm, then room for the last block's echoes.
constexpr Hit phrase[] = {
    {0.00, Voice::kick, 0.0f},  {0.00, Voice::hat, 0.3f},    {0.25, Voice::hat, 0.3f},  {0.50, Voice::snare, 0.0f},
    {0.50, Voice::hat, 0.3f},   {0.75, Voice::hat, 0.3f},    {1.00, Voice::kick, 0.0f}, {1.25, Voice::kick, 0.0f},
    {1.50, Voice::snare, 0.0f}, {1.75, Voice::block, -0.6f}, {2.00, Voice::kick, 0.0f}, {2.00, Voice::hat, 0.3f},
    {2.25, Voice::block, 0.6f}, {2.50, Voice::snare, 0.0f},  {2.75, Voice::hat, 0.3f},  {3.00, Voice::block, 0.0f},
};

// The last block starts at 3.00 and lasts 0.06 seconds, which leaves 0.69 seconds of silence.
constexpr double phraseSeconds = 3.75;

double durationOf (Voice voice)
{
    switch (voice)
    {
        case Voice::kick:
            return 0.45;
        case Voice::snare:
            return 0.3;
        case Voice::hat:
            return 0.1;
        case Voice::block:
            return 0.06;
    }
    return 0.0;
}

void addHit (juce::AudioBuffer<float>& buffer, const Hit& hit, double sampleRate, juce::Random& noise)
{
    const auto twoPi = juce::MathConstants<double>::twoPi;
    // Keeps tones below half the sample rate, where they would alias. At 4000 Hz the limit is
    // 1800, so the 2700 Hz partial is lowered to 1800.
    const double nyquistGuard = 0.45 * sampleRate;
    auto tone = [&] (double hz) { return std::min (hz, nyquistGuard); };

    const auto start = (int)std::llround (hit.time * sampleRate);
    // A hit running past the buffer is cut at its end, so the writes below stay in range.
    const auto length =
        std::min ((int)std::llround (durationOf (hit.voice) * sampleRate), buffer.getNumSamples() - start);

    // Equal-power panning: -1 gives angle 0 and only the left, 0 gives about 0.707 on both sides,
    // and +1 gives only the right.
    const auto angle = (double)(hit.pan + 1.0f) * juce::MathConstants<double>::pi * 0.25;
    const auto leftGain = (float)std::cos (angle), rightGain = (float)std::sin (angle);

    double phase = 0.0, previousNoise = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        // Drawn for every voice, even kick and block, which do not use it; drawing it only where
        // needed would change the noise of later hits.
        const double white = noise.nextDouble() * 2.0 - 1.0;
        // The difference of neighbouring samples weakens low frequencies, and the half keeps it
        // within -1 to 1.
        const double bright = 0.5 * (white - previousNoise);
        previousNoise = white;
        double value = 0.0;

        switch (hit.voice)
        {
            case Voice::kick:
                // The pitch falls from 155 Hz towards 45, about 85 Hz after 30 ms, so phase is
                // summed step by step; multiplying the current pitch by t would give the wrong
                // sweep.
                phase += twoPi * tone (45.0 + 110.0 * std::exp (-t / 0.03)) / sampleRate;
                value = std::sin (phase) * std::exp (-t / 0.12);
                break;
            case Voice::snare:
                value = 0.6 * bright * std::exp (-t / 0.07) +
                        0.5 * std::sin (twoPi * tone (185.0) * t) * std::exp (-t / 0.05);
                break;
            case Voice::hat:
                value = 0.35 * bright * std::exp (-t / 0.02);
                break;
            case Voice::block:
                value = std::sin (twoPi * tone (1800.0) * t) * std::exp (-t / 0.012) +
                        0.5 * std::sin (twoPi * tone (2700.0) * t) * std::exp (-t / 0.008);
                break;
        }

        // Added rather than set, because hits overlap: a kick and a hat both start at 0.00.
        buffer.addSample (0, start + i, (float)value * leftGain);
        buffer.addSample (1, start + i, (float)value * rightGain);
    }
}

} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate)
{
    juce::AudioBuffer<float> buffer (2, (int)std::llround (phraseSeconds * sampleRate));
    buffer.clear();

    // Seeded afresh on each call, so repeated calls give the same noise.
    juce::Random noise (0x7a7e10);
    for (const auto& hit : phrase)
        addHit (buffer, hit, sampleRate, noise);

    const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());
    // A peak of 1.25 gives a gain of 0.4. A silent buffer is left alone, avoiding a division by
    // zero.
    if (peak > 0.0f)
        buffer.applyGain (0.5f / peak);

    return buffer;
}

} // namespace tavelo::render::hosting
