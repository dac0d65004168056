// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tavelo/PrimeDelay.h"
#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/engine/ReferenceDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <xmmintrin.h>

using tavelo::PrimeDelay;
namespace expected = tavelo::test::expected;
namespace reference = tavelo::test::engine;

namespace
{

struct Rendered
{
    std::vector<float> left, right;
};

// Runs a whole signal through the engine in one block.
Rendered run (PrimeDelay& engine, std::vector<float> left, std::vector<float> right, bool mono = false)
{
    engine.processBlock (left.data(), right.data(), (int)left.size(), mono);
    return {std::move (left), std::move (right)};
}

// Bit for bit, so that -0 against 0 or two different NaNs count as different.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0);
}

std::vector<float> impulse (size_t length, float height = 1.0f)
{
    std::vector<float> v (length, 0.0f);
    v[0] = height;
    return v;
}

struct RateCase
{
    const expected::TapSamples& tapSamples;
    size_t ringSize;
    int32_t irisLength, dryLength;
};

const RateCase rateCases[] = {
    {expected::at22k, 2360, 441, 221},  {expected::at44k, 4720, 882, 441},   {expected::at48k, 5137, 960, 480},
    {expected::at88k, 9438, 1764, 882}, {expected::at96k, 10273, 1920, 960}, {expected::at192k, 20545, 3840, 1920},
};

} // namespace

TEST (Engine, GainMapping)
{
    const std::pair<float, float> iris[] = {{0.0f, 0.0f},   {25.0f, 0.0625f}, {50.0f, 0.25f}, {75.0f, 0.5625f},
                                            {100.0f, 1.0f}, {150.0f, 1.0f},   {-20.0f, 0.0f}};
    for (auto [value, gain] : iris)
        EXPECT_EQ (PrimeDelay::irisGainFor (value), gain) << value;

    EXPECT_EQ (PrimeDelay::dryGainFor (0.0f), 1.0f);
    EXPECT_EQ (PrimeDelay::dryGainFor (0.5f), 1.0f);
    EXPECT_EQ (PrimeDelay::dryGainFor (0.51f), 0.0f);
    EXPECT_EQ (PrimeDelay::dryGainFor (1.0f), 0.0f);
}

// Each rate of the table: sizes after preparation, then an impulse at full iris with the
// direct signal off gives the six echoes at their exact samples and exact zeros elsewhere.
TEST (Engine, ImpulseAtCommonRates)
{
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (c.tapSamples.sampleRate);
        PrimeDelay engine;
        engine.prepare (c.tapSamples.sampleRate, 100.0f, 1.0f);
        EXPECT_EQ (engine.getTaps(), c.tapSamples.taps);
        EXPECT_EQ (engine.getRing().size(), c.ringSize);
        EXPECT_EQ (engine.getIrisGain().length, c.irisLength);
        EXPECT_EQ (engine.getDryGain().length, c.dryLength);

        const size_t length = c.ringSize + 100;
        auto out = run (engine, impulse (length), impulse (length));

        for (size_t i = 0; i < length; ++i)
        {
            const bool leftTap = (int64_t)i == c.tapSamples.taps[0] || (int64_t)i == c.tapSamples.taps[2] ||
                                 (int64_t)i == c.tapSamples.taps[4];
            const bool rightTap = (int64_t)i == c.tapSamples.taps[1] || (int64_t)i == c.tapSamples.taps[3] ||
                                  (int64_t)i == c.tapSamples.taps[5];
            ASSERT_EQ (out.left[i], leftTap ? expected::fullTap : 0.0f) << "left " << i;
            ASSERT_EQ (out.right[i], rightTap ? expected::fullTap : 0.0f) << "right " << i;
        }
    }
}

TEST (Engine, LeftOnlyImpulseWritesHalfIntoTheLine)
{
    PrimeDelay engine;
    engine.prepare (48000, 100.0f, 1.0f);
    auto out = run (engine, impulse (6000), std::vector<float> (6000, 0.0f));
    EXPECT_EQ (out.left[1392], 0.5f * expected::fullTap);
    EXPECT_EQ (out.right[5136], 0.5f * expected::fullTap);
    EXPECT_EQ (out.left[0], 0.0f);
}

TEST (Engine, MonoInputFeedsBothSidesAndOverwritesTheRightChannel)
{
    PrimeDelay engine;
    engine.prepare (48000, 100.0f, 0.0f);
    std::vector<float> right (6000, 123.0f); // garbage the engine must not read
    auto out = run (engine, impulse (6000, 0.8f), right, true);
    EXPECT_EQ (out.left[0], 0.8f);
    EXPECT_EQ (out.right[0], 0.8f);
    EXPECT_EQ (out.left[1392], 0.8f * expected::fullTap);
    EXPECT_EQ (out.right[1776], 0.8f * expected::fullTap);
    EXPECT_EQ (out.right[1], 0.0f);
}

TEST (Engine, HalfIrisAndDirectOnlyPaths)
{
    PrimeDelay engine;
    engine.prepare (44100, 50.0f, 1.0f);
    auto out = run (engine, impulse (5000), impulse (5000));
    EXPECT_EQ (out.left[1279], 0.25f * expected::fullTap);

    // Direct signal only: the output is the input, exactly.
    engine.prepare (44100, 0.0f, 0.0f);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> l (9000), r (9000);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = dist (rng), r[i] = dist (rng);
    auto passed = run (engine, l, r);
    EXPECT_EQ (0, std::memcmp (passed.left.data(), l.data(), l.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (passed.right.data(), r.data(), r.size() * sizeof (float)));
}

// The ramp's block fill computes runs of steps in parallel where that is exact; every gain
// must still be the float that one addition after another gives, with subnormals kept or
// flushed to zero as the plug-in's blocks flush them.
TEST (Engine, RampFillGivesTheGainsOfOneStepAfterAnother)
{
    struct Ramp
    {
        float current, step;
        int32_t length;
    };
    const Ramp cases[] = {
        {0.0f, 1.0f / 960.0f, 960},          // iris 0 to 100 at 48 kHz: binade after binade
        {1.0f, -1.0f / 960.0f, 960},         // and back down to 0
        {0.25f, 0.0f, 100},                  // a step of 0
        {0.75f, 0x1.8p-24f, 500},            // halfway between two spacings, from an even gain
        {0.75f + 0x1p-24f, 0x1.8p-24f, 500}, // and from an odd one
        {0.75f, -0x1.8p-24f, 500},           //
        {0.5f, -0x1p-26f, 300},              // a ramp down through a binade's lower edge
        {0.999f, 0x1p-12f, 200},             // up across 1
        {0x1p-110f, 0x1p-120f, 400},         // far down, near the subnormals
        {0x1p-126f, -0x1p-131f, 400},        // across into the subnormals
        {1e-3f, 1e-45f, 400},                // a subnormal step
        {-0.1f, 0.001f, 400},                // across 0
        {0.3f, 1.0f / 38400.0f, 38400},      // a long ramp
    };

    std::mt19937 rng (77);
    std::uniform_real_distribution<float> percent (0.0f, 100.0f);
    std::uniform_int_distribution<int> chunk (1, 300);
    std::vector<Ramp> ramps (std::begin (cases), std::end (cases));
    for (int i = 0; i < 3000; ++i)
    {
        const float from = PrimeDelay::irisGainFor (percent (rng)), to = PrimeDelay::irisGainFor (percent (rng));
        const int32_t length = i % 3 == 0 ? 960 : (int32_t)(1 + rng() % 4000);
        ramps.push_back ({from, (to - from) / (float)length, length});
    }

    const auto modes = _mm_getcsr();
    for (bool flush : {false, true})
    {
        _mm_setcsr (flush ? (modes | 0x8040) : (modes & ~0x8040u));
        for (size_t r = 0; r < ramps.size(); ++r)
        {
            const auto& c = ramps[r];
            SCOPED_TRACE (testing::Message() << "ramp " << r << (flush ? " flushing" : ""));
            tavelo::GainRamp serial;
            serial.current = c.current;
            serial.step = c.step;
            serial.target = c.current + c.step * (float)c.length;
            serial.length = serial.remaining = c.length;
            auto filled = serial;

            std::vector<float> gains;
            for (int left = c.length + 5; left > 0;)
            {
                const int n = std::min (left, chunk (rng));
                std::vector<float> block ((size_t)n);
                filled.fill (block.data(), n);
                gains.insert (gains.end(), block.begin(), block.end());
                left -= n;
            }
            const auto bits = [] (float f)
            {
                uint32_t b;
                std::memcpy (&b, &f, sizeof b);
                return b;
            };
            for (size_t i = 0; i < gains.size(); ++i)
            {
                serial.advance();
                ASSERT_EQ (bits (serial.current), bits (gains[i])) << "sample " << i;
            }
            ASSERT_EQ (serial.remaining, filled.remaining);
        }
    }
    _mm_setcsr (modes);
}

TEST (Engine, IrisRampLandsExactlyOnItsTarget)
{
    PrimeDelay engine;
    engine.prepare (48000, 0.0f, 1.0f);
    engine.retarget (100.0f, 1.0f);
    EXPECT_EQ (engine.getIrisGain().remaining, 960);
    EXPECT_EQ (engine.getIrisGain().step, 1.0f / 960.0f);

    float accumulated = 0.0f;
    for (int i = 1; i <= 1000; ++i)
    {
        engine.process (0.0f, 0.0f);
        if (i < 960)
        {
            accumulated += 1.0f / 960.0f;
            ASSERT_EQ (engine.getIrisGain().current, accumulated) << i;
        }
        else
            ASSERT_EQ (engine.getIrisGain().current, 1.0f) << i;
    }
    EXPECT_EQ (engine.getIrisGain().remaining, 0);
}

TEST (Engine, WetFadesTheDirectSignalLinearly)
{
    PrimeDelay engine;
    engine.prepare (48000, 0.0f, 0.0f);
    engine.retarget (0.0f, 1.0f);
    std::vector<float> ones (600, 1.0f);
    auto out = run (engine, ones, ones);
    EXPECT_NEAR (out.left[0], 1.0f - 1.0f / 480.0f, 1e-6);
    EXPECT_NEAR (out.left[239], 0.5f, 1e-5);
    EXPECT_EQ (out.left[479], 0.0f);
    EXPECT_EQ (out.left[599], 0.0f);

    engine.retarget (0.0f, 0.0f);
    auto back = run (engine, ones, ones);
    EXPECT_NEAR (back.right[0], 1.0f / 480.0f, 1e-6);
    EXPECT_EQ (back.right[479], 1.0f);
}

TEST (Engine, RetargetingRules)
{
    PrimeDelay engine;
    engine.prepare (48000, 0.0f, 0.0f);

    // Unchanged value: nothing restarts.
    engine.retarget (0.0f, 0.0f);
    EXPECT_EQ (engine.getIrisGain().remaining, 0);

    // A change mid-ramp starts a fresh full-length ramp from where the gain stands.
    engine.retarget (100.0f, 0.0f);
    for (int i = 0; i < 300; ++i)
        engine.process (0.0f, 0.0f);
    const float midway = engine.getIrisGain().current;
    engine.retarget (100.0f, 0.0f); // same value: the ramp runs on
    EXPECT_EQ (engine.getIrisGain().remaining, 660);
    engine.retarget (0.0f, 0.0f);
    EXPECT_EQ (engine.getIrisGain().remaining, 960);
    EXPECT_EQ (engine.getIrisGain().step, (0.0f - midway) / 960.0f);

    // A zero-sample block retargets but advances nothing.
    float l = 0, r = 0;
    engine.retarget (0.0f, 1.0f);
    engine.processBlock (&l, &r, 0, false);
    EXPECT_EQ (engine.getDryGain().remaining, 480);
    EXPECT_EQ (engine.getDryGain().current, 1.0f);
}

TEST (Engine, SecondPreparationSilencesTheLine)
{
    PrimeDelay engine;
    engine.prepare (48000, 100.0f, 1.0f);
    run (engine, impulse (100), impulse (100));
    engine.prepare (48000, 100.0f, 1.0f);
    EXPECT_EQ (engine.getWriteIndex(), 0);
    auto out = run (engine, std::vector<float> (6000, 0.0f), std::vector<float> (6000, 0.0f));
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i] + out.right[i], 0.0f) << i;
}

TEST (Engine, TinyRatesRoundRampsAndTapsDown)
{
    PrimeDelay engine;
    engine.prepare (40.0, 100.0f, 1.0f); // 10 ms is 0.4 samples: raised to 1
    EXPECT_EQ (engine.getDryGain().length, 1);
    EXPECT_EQ (engine.getIrisGain().length, 1);
    EXPECT_EQ (engine.getTaps()[0], 1);

    engine.prepare (10.0, 100.0f, 1.0f); // 29 ms rounds to 0 samples: the current input
    EXPECT_EQ (engine.getTaps()[0], 0);
    EXPECT_EQ (engine.getRing().size(), 2u);
    // Taps of 0, 0, 0, 1, 1, 1 samples: the first three read the sample just written.
    const auto out = engine.process (1.0f, 1.0f);
    EXPECT_EQ (out.left, expected::fullTap * 2.0f);
    EXPECT_EQ (out.right, expected::fullTap);
}

// Rates a host should never send must never size the ring: the engine then passes the
// direct signal and produces no echoes.
TEST (Engine, UnusableRatesLeaveTheEngineUnprepared)
{
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE (rate);
        PrimeDelay engine;
        engine.prepare (48000, 100.0f, 0.0f);
        engine.prepare (rate, 100.0f, 0.0f);
        EXPECT_FALSE (engine.isPrepared());
        auto out = run (engine, impulse (64, 0.5f), impulse (64, 0.5f));
        EXPECT_EQ (out.left[0], 0.5f);
        EXPECT_EQ (out.right[0], 0.5f);
        for (size_t i = 1; i < 64; ++i)
            ASSERT_EQ (out.left[i] + out.right[i], 0.0f);
    }

    // Never prepared at all: both gains are 0, nothing is written, nothing crashes.
    PrimeDelay fresh;
    const auto out = fresh.process (1.0f, 1.0f);
    EXPECT_EQ (out.left, 0.0f);
    EXPECT_EQ (out.right, 0.0f);
}

// The engine against the plain per-sample reference, bit for bit: every block size, rate,
// mono and stereo, with parameter changes between blocks so ramps start, run and restart.
TEST (Engine, MatchesTheLiteralReferenceBitForBit)
{
    const int blockSizes[] = {1, 7, 32, 250, 512, 4096};
    const double rates[] = {8000, 44100, 48000, 96000};
    const float irisSteps[] = {0, 100, 100, 37.5f, 37.5f, 0, 99.9f, 12.3f, 12.3f, 12.3f, 64};
    const float wetSteps[] = {0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0};

    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (double rate : rates)
        for (int blockSize : blockSizes)
            for (bool mono : {false, true})
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, block " << blockSize << (mono ? " mono" : ""));
                PrimeDelay engine;
                reference::Delay ref;
                engine.prepare (rate, 20.0f, 0.0f);
                ref.prepare (rate, 20.0f, 0.0f);

                const int total = std::max (3 * (int)rate / 10, 12 * blockSize); // wraps the ring several times
                std::vector<float> l (blockSize), r (blockSize), refL, refR;
                for (int start = 0, block = 0; start < total; start += blockSize, ++block)
                {
                    for (int i = 0; i < blockSize; ++i)
                        l[i] = dist (rng), r[i] = dist (rng);
                    refL = l;
                    refR = r;

                    const float irisValue = irisSteps[block % std::size (irisSteps)];
                    const float wetValue = wetSteps[block % std::size (wetSteps)];
                    engine.retarget (irisValue, wetValue);
                    engine.processBlock (l.data(), r.data(), blockSize, mono);
                    ref.processBlock (refL.data(), refR.data(), blockSize, mono, irisValue, wetValue);

                    ASSERT_EQ (0, std::memcmp (l.data(), refL.data(), sizeof (float) * (size_t)blockSize))
                        << "block " << block;
                    ASSERT_EQ (0, std::memcmp (r.data(), refR.data(), sizeof (float) * (size_t)blockSize))
                        << "block " << block;
                }
            }
}

// Hosts change the block size from call to call. Random sizes and parameter holds put the
// engine's internal run boundaries everywhere: at a ramp's last sample, at the end of the ring,
// at a tap's wrap, in blocks of 0. Fixed sizes hit the exact cases: blocks as long as a ramp
// (it lands on the block's end), as the engine's longest run and one more, as the ring itself.
// Besides the output, the whole state (ring, write position, ramps) must follow the reference.
TEST (Engine, MatchesTheReferenceWithVaryingBlocksAndState)
{
    struct Case
    {
        double rate;
        int minBlock, maxBlock;
    };
    const Case cases[] = {
        {10, 0, 8},       // a tap of 0 samples reads the sample just written
        {40, 0, 16},      // taps of 1 to 4 samples
        {100, 0, 64},     // every tap shorter than most blocks
        {8000, 0, 1100},  // every tap shorter than the longest blocks
        {44100, 0, 1100}, //
        {48000, 0, 6000}, // blocks longer than the ring
        {192000, 0, 4096},
        {48000, 480, 480}, // the dry ramp ends on a block's last sample
        {48000, 960, 960}, // so does the iris ramp
        {48000, PrimeDelay::maxRun, PrimeDelay::maxRun},
        {48000, PrimeDelay::maxRun + 1, PrimeDelay::maxRun + 1},
        {48000, 5137, 5137}, // one ring per block
    };
    // 150 and -5 map to the same gains as 100 and 0: no ramp may restart for them.
    const float irisValues[] = {0, 100, 150, 37.5f, -5, 12.3f, 99.9f};

    for (const auto& c : cases)
        for (bool mono : {false, true})
        {
            SCOPED_TRACE (testing::Message()
                          << c.rate << " Hz, blocks " << c.minBlock << " to " << c.maxBlock << (mono ? " mono" : ""));
            std::mt19937 rng ((unsigned)c.rate + (unsigned)c.maxBlock);
            std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
            std::uniform_int_distribution<int> blockSize (c.minBlock, c.maxBlock), hold (0, 3);
            std::uniform_int_distribution<size_t> irisPick (0, std::size (irisValues) - 1);

            PrimeDelay engine;
            reference::Delay ref;
            engine.prepare (c.rate, 37.5f, 0.0f);
            ref.prepare (c.rate, 37.5f, 0.0f);

            const int total = 4 * (int)ref.ring.size() + 3 * c.maxBlock + 2000;
            float irisValue = 37.5f, wetValue = 0.0f;
            int irisHold = 0, wetHold = 0;
            for (int done = 0, block = 0; done < total; ++block)
            {
                if (irisHold-- == 0)
                    irisValue = irisValues[irisPick (rng)], irisHold = hold (rng);
                if (wetHold-- == 0)
                    wetValue = 1.0f - wetValue, wetHold = hold (rng);

                const int n = blockSize (rng);
                std::vector<float> l (n), r (n);
                for (int i = 0; i < n; ++i)
                    l[i] = sample (rng), r[i] = sample (rng);
                auto refL = l, refR = r;

                engine.retarget (irisValue, wetValue);
                engine.processBlock (l.data(), r.data(), n, mono);
                ref.processBlock (refL.data(), refR.data(), n, mono, irisValue, wetValue);
                done += n;

                ASSERT_TRUE (sameBits (l, refL)) << "block " << block;
                ASSERT_TRUE (sameBits (r, refR)) << "block " << block;
                ASSERT_TRUE (sameBits (engine.getRing(), ref.ring)) << "block " << block;
                ASSERT_EQ (engine.getWriteIndex(), ref.writeIndex) << "block " << block;
                for (auto [ours, theirs] : {std::pair{engine.getIrisGain(), ref.iris}, {engine.getDryGain(), ref.dry}})
                {
                    ASSERT_EQ (ours.current, theirs.current) << "block " << block;
                    ASSERT_EQ (ours.step, theirs.step) << "block " << block;
                    ASSERT_EQ (ours.remaining, theirs.remaining) << "block " << block;
                }
            }
        }
}
