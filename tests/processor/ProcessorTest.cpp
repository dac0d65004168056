// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/processor/FiniteParameter.h"
#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"
#include "tests/support/common/ExpectedFigures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using Set = juce::AudioChannelSet;

namespace
{

// Runs a whole TaveloProcessor through the calls a host makes: asking about bus layouts, reading
// and setting parameters, preparing, then processing blocks. Each test builds its own processor,
// so no parameter value or delayed audio carries over between tests. Expected samples are compared
// exactly, not within a tolerance. The audio tests set the channel layout and sample rate before
// prepareToPlay, and call processBlock after that. The helper here builds a layout in which an
// empty optional adds no bus at all, unlike Set::disabled(), which adds a bus without channels.
juce::AudioProcessor::BusesLayout layoutOf (std::optional<Set> in, std::optional<Set> out)
{
    juce::AudioProcessor::BusesLayout layout;
    if (in)
        layout.inputBuses.add (*in);
    if (out)
        layout.outputBuses.add (*out);
    return layout;
}

} // namespace

// Of the combinations listed, mono or stereo into stereo is accepted and the rest are refused. The
// single discrete channel has as many channels as mono but is another channel set, so counting
// channels isn't enough to pass.
TEST (Processor, LayoutRule)
{
    struct Case
    {
        const char* name;
        std::optional<Set> in, out;
        bool supported;
    };
    const Case cases[] = {
        {"mono in, stereo out", Set::mono(), Set::stereo(), true},
        {"stereo in, stereo out", Set::stereo(), Set::stereo(), true},
        {"disabled input", Set::disabled(), Set::stereo(), false},
        {"no input bus", std::nullopt, Set::stereo(), false},
        {"stereo in, mono out", Set::stereo(), Set::mono(), false},
        {"mono in, mono out", Set::mono(), Set::mono(), false},
        {"stereo in, disabled output", Set::stereo(), Set::disabled(), false},
        {"stereo in, no output bus", Set::stereo(), std::nullopt, false},
        {"one discrete channel in", Set::discreteChannels (1), Set::stereo(), false},
        {"stereo in, LCR out", Set::stereo(), Set::createLCR(), false},
        {"stereo in, quadraphonic out", Set::stereo(), Set::quadraphonic(), false},
        {"stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false},
    };

    tavelo::processor::TaveloProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.supported) << c.name;
}

TEST (Processor, DefaultsBusesAndFixedQueries)
{
    tavelo::processor::TaveloProcessor processor;
    EXPECT_EQ (processor.getName(), "Tavelo");
    // At 48 kHz this is 0.107 * 48000 = 5136 samples, the position of the latest echo that the
    // processBlock test checks.
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.107);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_TRUE (processor.hasEditor());

    // The counts are asserted first because getBus returns null for an index that doesn't exist,
    // and the lines below dereference it.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());

    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 2);
    // The order is part of what is checked: iris has index 0 and wet index 1.
    auto* iris = dynamic_cast<juce::RangedAudioParameter*> (params[0]);
    auto* wet = dynamic_cast<juce::RangedAudioParameter*> (params[1]);
    ASSERT_NE (iris, nullptr);
    ASSERT_NE (wet, nullptr);
    EXPECT_EQ (iris->getParameterID(), "iris");
    EXPECT_EQ (iris->getName (100), "IRIS");
    EXPECT_EQ (iris->getLabel(), "%");
    EXPECT_EQ (iris->getVersionHint(), 1);
    const auto& range = iris->getNormalisableRange();
    EXPECT_EQ (range.start, 0.0f);
    EXPECT_EQ (range.end, 100.0f);
    // An interval of 0 means no snapping to steps, and a skew of 1 makes the mapping linear, which
    // is why 0.5 converts to exactly 50 below.
    EXPECT_EQ (range.interval, 0.0f);
    EXPECT_EQ (range.skew, 1.0f);
    EXPECT_FALSE (range.symmetricSkew);
    EXPECT_EQ (iris->getValue(), 0.0f);
    EXPECT_EQ (iris->getDefaultValue(), 0.0f);
    EXPECT_TRUE (iris->isAutomatable());
    EXPECT_FALSE (iris->isDiscrete());
    EXPECT_FALSE (iris->isBoolean());
    EXPECT_EQ (iris->convertFrom0to1 (0.5f), 50.0f);
    EXPECT_EQ (iris->getText (0.5f, 100), "50.0000000"); // as juce::AudioParameterFloat writes it

    EXPECT_EQ (wet->getParameterID(), "wet");
    EXPECT_EQ (wet->getName (100), "WET");
    EXPECT_EQ (wet->getVersionHint(), 1);
    EXPECT_EQ (wet->getValue(), 0.0f);
    EXPECT_EQ (wet->getDefaultValue(), 0.0f);
    EXPECT_TRUE (wet->isBoolean());
    EXPECT_TRUE (wet->isDiscrete());
    EXPECT_EQ (wet->getNumSteps(), 2);
    EXPECT_EQ (wet->getText (1.0f, 100), "On");
    EXPECT_EQ (wet->getValueForText ("Off"), 0.0f);
    EXPECT_EQ (wet->getLabel(), "");
}

// A NaN or an infinity from a host leaves a parameter at its last finite value; the parameters
// are no juce::AudioParameterFloat or Bool, whose get() and operator= would read a stale copy.
TEST (Processor, ParametersKeepTheLastFiniteValue)
{
    tavelo::processor::TaveloProcessor processor;
    for (const char* id : {tavelo::processor::parameter_ids::iris, tavelo::processor::parameter_ids::wet})
    {
        SCOPED_TRACE (id);
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);

        // Starts from 1, which differs from the default of 0, so a parameter that fell back to its
        // default on a bad value would be noticed.
        parameter->setValueNotifyingHost (1.0f);
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()})
        {
            parameter->setValue (bad);
            // Infinities are ignored, not clamped: negative infinity clamped to the range would
            // give 0 here.
            EXPECT_EQ (parameter->getValue(), 1.0f);
        }
        // Finite values outside the range are clamped instead. The step from 1 to 0 after -1 shows
        // that such a value does take effect.
        parameter->setValue (2.0f);
        EXPECT_EQ (parameter->getValue(), 1.0f);
        parameter->setValue (-1.0f);
        EXPECT_EQ (parameter->getValue(), 0.0f);
    }
}

// The audio thread converts with the parameters' own inline arithmetic: it must give the
// framework's floats exactly, or a format would sound a hair away from the others.
TEST (Processor, ParametersConvertAsTheFrameworkDoes)
{
    tavelo::processor::TaveloProcessor processor;
    // Compares the raw bits, because == holds 0.0 and -0.0 to be equal and would miss a difference
    // in sign. memcpy is the well-defined way to read them.
    const auto bits = [] (float f)
    {
        uint32_t b;
        std::memcpy (&b, &f, sizeof b);
        return b;
    };
    // A fixed seed, so a failing value turns up again on the next run.
    std::mt19937 rng (5);
    // Both ranges reach past their ends, 0 to 100 for plain values and 0 to 1 for normalised ones,
    // so clamping is compared as well.
    std::uniform_real_distribution<float> wide (-20.0f, 120.0f), unit (-0.2f, 1.2f);
    // Picked edge cases: both zeros, a subnormal (1e-40), the floats right next to 0.5 on either
    // side, values outside the range, and the infinities. With the random ones that makes 20017
    // values.
    std::vector<float> values{0.0f,
                              -0.0f,
                              1e-30f,
                              1e-40f,
                              0.5f,
                              0.49999997f,
                              0.50000006f,
                              1.0f,
                              33.3f,
                              99.99f,
                              100.0f,
                              150.0f,
                              -5.0f,
                              1e30f,
                              -1e30f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 20000; ++i)
        values.push_back (i % 2 ? wide (rng) : unit (rng));

    for (const char* id : {tavelo::processor::parameter_ids::iris, tavelo::processor::parameter_ids::wet})
    {
        SCOPED_TRACE (id);
        const auto* parameter = dynamic_cast<tavelo::processor::FiniteParameter*> (processor.apvts.getParameter (id));
        ASSERT_NE (parameter, nullptr);
        for (const float v : values)
        {
            // Each value goes through both directions, whichever scale it was drawn for. The
            // framework's conversion and the parameter's own must agree to the last bit.
            ASSERT_EQ (bits (parameter->convertTo0to1 (v)), bits (parameter->normalisedFor (v))) << v;
            ASSERT_EQ (bits (parameter->convertFrom0to1 (v)), bits (parameter->plainFor (v))) << v;
        }
    }
}

// processBlock reads the parameters once per block and runs the engine in place.
TEST (Processor, ProcessBlockEchoesAndTellsMonoFromStereo)
{
    for (bool mono : {false, true})
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        // A new processor for each pass, so echoes from the stereo pass can't reach the mono one.
        tavelo::processor::TaveloProcessor processor;
        processor.setPlayConfigDetails (mono ? 1 : 2, 2, 48000, 512);
        // Set before prepareToPlay. The expected output is fully wet from sample 0, with no ramp
        // up from the default of 0.
        processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)->setValueNotifyingHost (1.0f);
        processor.apvts.getParameter (tavelo::processor::parameter_ids::wet)->setValueNotifyingHost (1.0f);
        processor.prepareToPlay (48000, 512);

        // Long enough to hold the echo at sample 5136, so a single call shows everything that is
        // checked. The buffer is both input and output.
        juce::AudioBuffer<float> buffer (2, 6000);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, mono ? 9.0f : 1.0f); // with mono input channel 1 is never read
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
        EXPECT_EQ (buffer.getSample (1, 0), 0.0f);
        // At 48 kHz the positions are 29 ms on the left (1392) and 37 and 107 ms on the right
        // (1776 and 5136). Mono and stereo expect the same figures, so the 9.0 in channel 1 would
        // show if it were read.
        EXPECT_EQ (buffer.getSample (0, 1392), tavelo::test::expected::fullTap);
        EXPECT_EQ (buffer.getSample (1, 1776), tavelo::test::expected::fullTap);
        EXPECT_EQ (buffer.getSample (1, 5136), tavelo::test::expected::fullTap);
        EXPECT_EQ (buffer.getSample (0, 5136), 0.0f);
    }
}

TEST (Processor, ParameterChangeRampsFromTheNextBlock)
{
    tavelo::processor::TaveloProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000, 64);
    processor.prepareToPlay (48000, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 1.0f), buffer.setSample (1, i, 1.0f);
    // With wet still at its default of 0, a constant input of 1 comes out unchanged. This block
    // also gives the later change a settled state to start from.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 63), 1.0f);

    processor.apvts.getParameter (tavelo::processor::parameter_ids::wet)->setValueNotifyingHost (1.0f);
    // The buffer is filled again because processBlock wrote its output over the input.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 1.0f), buffer.setSample (1, i, 1.0f);
    processor.processBlock (buffer, midi);
    // The ramp is 480 samples long, 10 ms at 48 kHz, and its first step already applies to the
    // first sample of the block: 1 - 1/480, about 0.9979.
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f - 1.0f / 480.0f);
    EXPECT_LT (buffer.getSample (0, 63), 1.0f);
}
