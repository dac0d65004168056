/*
 * Adds six delayed copies of the input's mono sum to a stereo signal, three on each side. prepare
 * comes first: it sizes the ring from the tap times and snaps both gains to their values. After
 * that each frame is written to the ring, the taps are read, and both gains move by one step.
 */
#include "PrimeDelay.h"

#include <cmath>

namespace tavelo
{

void GainRamp::retarget (float newGain)
{
    // An unchanged target returns at once, so a call in every block does not restart a ramp under
    // way.
    if (newGain == target)
        return;

    target = newGain;
    remaining = length;
    step = (newGain - current) / static_cast<float> (length);
}

float PrimeDelay::irisGainFor (float irisPercent)
{
    float x = irisPercent * 0.01f;
    if (x < 0.0f)
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;
    // Squaring gives finer steps at low settings: 50 percent gives 0.25 and 10 percent gives 0.01.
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

void PrimeDelay::prepare (double sampleRate, float irisPercent, float wetValue)
{
    const bool usableRate = std::isfinite (sampleRate) && sampleRate > 0.0;

    if (usableRate)
    {
        for (size_t i = 0; i < taps.size(); ++i)
            taps[i] = std::llround (tapMilliseconds[i] * sampleRate / 1000.0);

        // One slot more than the longest delay, because the newest sample is written before the
        // taps are read. The last tap must be the longest.
        ring.assign (static_cast<size_t> (taps.back() + 1), 0.0f);
    }
    else
    {
        taps.fill (0);
        ring.clear();
    }

    writeIndex = 0;

    irisGain.length = usableRate ? rampLengthFor (0.02, sampleRate) : 1;
    irisGain.snapTo (irisGainFor (irisPercent));

    dryGain.length = usableRate ? rampLengthFor (0.01, sampleRate) : 1;
    dryGain.snapTo (dryGainFor (wetValue));
}

StereoFrame PrimeDelay::process (float left, float right)
{
    float t[6] = {};

    if (!ring.empty())
    {
        const auto n = static_cast<uint64_t> (ring.size());
        const auto w = static_cast<uint64_t> (writeIndex);
        ring[w] = (left + right) * 0.5f;

        // Adding n first keeps the unsigned index from going below zero: with n 10, w 2 and a tap
        // of 5, slot 7 is read.
        for (size_t i = 0; i < 6; ++i)
            t[i] = ring[(w + n - static_cast<uint64_t> (taps[i])) % n];

        writeIndex = (w + 1 == n) ? 0 : static_cast<int64_t> (w + 1);
    }

    irisGain.advance();
    dryGain.advance();

    const float s = irisGain.current * tapScale;
    const float sumLeft = ((0.0f + t[0]) + t[2]) + t[4];
    const float sumRight = ((0.0f + t[1]) + t[3]) + t[5];
    return {dryGain.current * left + s * sumLeft, dryGain.current * right + s * sumRight};
}

void PrimeDelay::processBlock (float* left, float* right, int numSamples, bool monoInput)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float inRight = monoInput ? left[i] : right[i];
        const auto out = process (left[i], inRight);
        left[i] = out.left;
        right[i] = out.right;
    }
}

} // namespace tavelo
