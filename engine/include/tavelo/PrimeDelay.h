// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavelo
{

/** One output sample pair, left first. */
struct StereoFrame
{
    float left;
    float right;
};

/** A linear gain ramp of fixed length that always lands exactly on its target. */
struct GainRamp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int32_t length = 1;
    int32_t remaining = 0;

    /** Starts a full-length ramp when the gain differs from the target (NaN counts as different). */
    void retarget (float newGain);

    /** Moves the ramp on by one sample. */
    void advance()
    {
        if (remaining > 0)
        {
            current += step;
            if (--remaining == 0)
                current = target;
        }
    }

    /** A stretch of the ramp's gains: `base + (k + 1) * stride` for k below `length`. */
    struct Stretch
    {
        float base;
        float stride;
        int length;

        float operator[] (int k) const { return base + static_cast<float> (k + 1) * stride; }
    };

    /** Moves the ramp on by the next stretch of at most count samples (at least one while
        count is), whose gains are the same floats as that many calls of advance() give. */
    Stretch nextStretch (int count);

    /** Moves the ramp on by count samples, writing the gain of each sample to gains. The same
        values as count calls of advance(). */
    void fill (float* gains, int count);

    void snapTo (float gain)
    {
        current = target = gain;
        remaining = 0;
    }

    bool isRunning() const { return remaining > 0; }
};

/**
    Six-tap feed-forward delay on the mono sum of the input. Taps at 29, 47 and 83 ms feed
    the left output, 37, 61 and 107 ms the right one. Plain C++ so that tests and benchmarks
    can drive it without a host.
*/
class PrimeDelay
{
public:
    static constexpr std::size_t numTaps = 6;

    /** The delays in milliseconds, shortest first. */
    static constexpr std::array<int, numTaps> tapMilliseconds{29, 37, 47, 61, 83, 107};

    /** The taps summed into each output side, in the order they are added. */
    static constexpr std::array<std::size_t, numTaps / 2> leftTaps{0, 2, 4};
    static constexpr std::array<std::size_t, numTaps / 2> rightTaps{1, 3, 5};

    /** How long a change of the echo level and of the direct signal takes. */
    static constexpr double irisRampSeconds = 0.02;
    static constexpr double dryRampSeconds = 0.01;

    /** How long the effect goes on sounding after its input stops: the longest delay. */
    static constexpr double tailSeconds = tapMilliseconds.back() / 1000.0;

    /** Echo gain for a plain `iris` value (0..100): the clamped fraction, squared. */
    static float irisGainFor (float irisPercent);

    /** Direct-signal gain for a `wet` value: 0 when on, 1 when off. */
    static float dryGainFor (float wetValue);

    /** Sizes the taps and the ring for a sample rate, clears the line and snaps both ramps.
        A rate that is zero, negative, not finite or above maxSampleRate, or one whose ring's
        memory cannot be had, leaves the engine unprepared: the ring is emptied and the
        engine then passes the direct signal only. */
    void prepare (double sampleRate, float irisPercent, float wetValue);

    /** Sets new ramp targets from the parameter values, the iris ramp first. */
    void retarget (float irisPercent, float wetValue)
    {
        irisGain.retarget (irisGainFor (irisPercent));
        dryGain.retarget (dryGainFor (wetValue));
    }

    /** Puts both gains at the values for these parameters at once, with no ramp: where the
        sound starts when a host sets its values before the first block. */
    void snapTo (float irisPercent, float wetValue)
    {
        irisGain.snapTo (irisGainFor (irisPercent));
        dryGain.snapTo (dryGainFor (wetValue));
    }

    /** Processes one input pair. */
    StereoFrame process (float left, float right);

    /** Processes a block in place, bit for bit identical to calling process() on each sample
        in order. left and right are separate buffers. With monoInput the left channel is the
        input of both sides and the right channel is only written. */
    void processBlock (float* left, float* right, int numSamples, bool monoInput);

    bool isPrepared() const { return !ring.empty(); }
    const std::vector<float>& getRing() const { return ring; }
    const std::array<int64_t, numTaps>& getTaps() const { return taps; }
    int64_t getWriteIndex() const { return writeIndex; }
    const GainRamp& getIrisGain() const { return irisGain; }
    const GainRamp& getDryGain() const { return dryGain; }

    /** The highest sample rate the engine prepares for: 10 MHz. Hosts and interfaces go up to
        768 kHz; this leaves a wide margin, keeps the ring at most 4.3 MB and every sample
        count well inside 32 bits. A host that sets a rate of 1e11 is mistaken, not early. */
    static constexpr double maxSampleRate = 1.0e7;

    /** Scale applied to the summed taps at full iris: the float nearest 5/12. */
    static constexpr float tapScale = 0.41666666f;

    /** Longest stretch processBlock works on at once; its scratch buffers live on the stack. */
    static constexpr int maxRun = 256;

private:
    int nextRunLength (int framesLeft) const;
    template <bool monoInput>
    void processRun (float* left, float* right, int numFrames);

    std::vector<float> ring;
    std::array<int64_t, numTaps> taps{};
    int64_t writeIndex = 0;
    GainRamp irisGain;
    GainRamp dryGain;
};

} // namespace tavelo
