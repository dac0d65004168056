// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/host/HostFixture.h"

#include <gtest/gtest.h>

using namespace tavelo::test;
namespace expected = tavelo::test::expected;

// Loads the built VST3 bundle through JUCE's hosting and compares what a host reads and hears from
// it with fixed figures. Each test loads its own plug-in, so nothing carries over between them.
// The tests that listen follow one order: choose the bus layout, prepare, set the parameters,
// render a whole buffer, then check both output channels sample by sample. Samples and times are
// compared exactly, without a tolerance, so even a rounding difference fails.
TEST (Host, LoadsTheBundle)
{
    juce::String error;
    auto plugin = tavelo::host::loadVst3 (juce::File (common::vst3BundleUnderTest()), 48000, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), "Tavelo");
}

// Covers the loader's optional identity check both ways: the right name and vendor load, a wrong
// vendor gives a null plug-in and a message.
TEST (Host, LoadsOnlyThePlugInExpectedAndFindsItsParametersByTheirOwnIds)
{
    juce::String error;
    const juce::File bundle (common::vst3BundleUnderTest());
    auto plugin =
        tavelo::host::loadVst3 (bundle, 48000, 512, error, tavelo::host::PluginIdentity{"Tavelo", "Brannick Plugins"});
    ASSERT_NE (plugin, nullptr) << error;

    // The plug-in's own IDs reach the numbers it publishes, which the expected figures pin.
    EXPECT_EQ (tavelo::host::findParameter (*plugin, "iris"), parameterWithId (*plugin, irisParamId));
    EXPECT_EQ (tavelo::host::findParameter (*plugin, "wet"), parameterWithId (*plugin, wetParamId));
    // Two failed lookups would compare equal as null pointers, so this makes sure that iris was
    // really found.
    EXPECT_NE (tavelo::host::findParameter (*plugin, "iris"), nullptr);
    EXPECT_EQ (tavelo::host::findParameter (*plugin, "volume"), nullptr);

    // The name still matches and the vendor alone differs, so the refusal shows that the vendor is
    // compared as well.
    const auto refused =
        tavelo::host::loadVst3 (bundle, 48000, 512, error, tavelo::host::PluginIdentity{"Tavelo", "Someone Else"});
    EXPECT_EQ (refused, nullptr);
    // The message gives the path, the name asked for, then the name and vendor the bundle really
    // holds.
    EXPECT_EQ (error, bundle.getFullPathName() + " is not Tavelo: it holds \"Tavelo\" by \"Brannick Plugins\"");
}

// The order counts too: the parameter at index i is held against row i of the table.
TEST (Host, ParametersAsTheHostSeesThem)
{
    auto plugin = loadTavelo (48000, 512);
    ASSERT_NE (plugin, nullptr);

    struct Expected
    {
        juce::uint32 id;
        const char* name;
        const char* label;
        int numSteps;
    };
    // JUCE's default step count is what a parameter without discrete steps reports; the two
    // switches report 2.
    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    const Expected expected[] = {
        {irisParamId, "IRIS", "%", continuous},
        {wetParamId, "WET", "", 2},
        {bypassParamId, "Bypass", "", 2},
    };

    const auto& params = plugin->getParameters();
    // Fatal on a mismatch, since the loop and the bypass check below index up to 2.
    ASSERT_EQ (params.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        // The ID can be read only through JUCE's class for hosted parameters, so a failed cast has
        // to end the test before it is used.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (hosted, nullptr);
        // The host side gives the numeric VST3 ID as decimal text, hence the conversion to a
        // string.
        EXPECT_EQ (hosted->getParameterID(), juce::String (expected[i].id));
        EXPECT_EQ (params[i]->getName (100), expected[i].name);
        EXPECT_EQ (params[i]->getLabel(), expected[i].label);
        EXPECT_EQ (params[i]->getNumSteps(), expected[i].numSteps);
        EXPECT_EQ (params[i]->getDefaultValue(), 0.0f);
        EXPECT_EQ (params[i]->getValue(), 0.0f);
        EXPECT_TRUE (params[i]->isAutomatable());
        EXPECT_NE (params[i]->getName (100), "Program");
    }

    // JUCE's hosting takes as bypass the parameter flagged kIsBypass.
    EXPECT_EQ (plugin->getBypassParameter(), params[2]);
}

// The steps build on each other: the layout after loading, then questions that must leave it
// alone, then changes that must take effect or be refused.
TEST (Host, BusesAndLayouts)
{
    auto plugin = loadTavelo (48000, 512);
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), stereo());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_FALSE (plugin->supportsDoublePrecisionProcessing());

    // Speaker arrangements a host offers. Switching a bus off is not among them: VST3 lets a
    // host deactivate any bus, and JUCE's client then feeds the processor silence instead.
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        Set in, out;
        bool supported;
    };
    // Of these pairs, mono or stereo into stereo is accepted; a mono or wider output is refused,
    // and so is an LCR input.
    const Case cases[] = {
        {"mono in, stereo out", Set::mono(), Set::stereo(), true},
        {"stereo in, stereo out", Set::stereo(), Set::stereo(), true},
        {"stereo in, mono out", Set::stereo(), Set::mono(), false},
        {"mono in, mono out", Set::mono(), Set::mono(), false},
        {"LCR in, stereo out", Set::createLCR(), Set::stereo(), false},
        {"stereo in, quadraphonic out", Set::stereo(), Set::quadraphonic(), false},
        {"stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layoutOf (c.in, c.out)), c.supported) << c.name;

    // Asking must not have changed anything; an accepted layout then takes effect.
    EXPECT_EQ (plugin->getBusesLayout(), layoutOf (stereo(), stereo()));
    ASSERT_TRUE (plugin->setBusesLayout (layoutOf (mono(), stereo())));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    // A refused request must leave the mono input in force, not put the plug-in back to stereo.
    EXPECT_FALSE (plugin->setBusesLayout (layoutOf (stereo(), mono())));
    EXPECT_EQ (plugin->getBusesLayout(), layoutOf (mono(), stereo()));
}

// The tail is a whole number of samples at the running rate: 4719 / 44100 is about 0.10701 s,
// while 5136 / 48000 is 0.107 s.
TEST (Host, TailIsTheLongestTapAtEveryRate)
{
    for (const auto& [rate, samples] : {std::pair{44100.0, 4719}, std::pair{48000.0, 5136}})
    {
        auto plugin = loadTavelo (rate, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 512);
        // The rate is a double, so the integer sample count is divided without truncation.
        EXPECT_EQ (plugin->getTailLengthSeconds(), samples / rate) << rate;
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        plugin->releaseResources();
    }
}

namespace
{

// One run of the impulse test: how the plug-in is set up, which input channels carry the impulse,
// and what must come back where.
struct ImpulseCase
{
    double rate;
    int blockSize;
    bool monoInput;
    // Matters for a stereo input: the impulse then goes into channel 0 and the right channel stays
    // silent.
    bool leftOnly;
    // The exact value expected at each tap, the same for both output channels.
    float echo;
    // A reference, so the figures must outlive the case; the table below binds it to the named
    // sets in expected.
    const expected::TapSamples& taps;
};

// Silence before the impulse lets both gain ramps settle; it also puts the impulse inside a block.
constexpr int settle = 4196;

} // namespace

// Checks every output sample, not just the taps, so a stray, shifted or smeared echo fails as
// well.
TEST (Host, ImpulseComesBackAtTheExactSamples)
{
    // The mono row expects the same echo as an impulse on both stereo channels; an impulse on the
    // left alone has its own figure. The block sizes include 1 and 250, which is no power of two.
    const ImpulseCase cases[] = {
        {44100, 512, false, false, expected::fullTap, expected::at44k},
        {48000, 512, false, false, expected::fullTap, expected::at48k},
        {48000, 250, true, false, expected::fullTap, expected::at48k},
        {44100, 1, false, true, 0.20833333f, expected::at44k},
        {96000, 250, false, false, expected::fullTap, expected::at96k},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.blockSize) +
                      (c.monoInput  ? ", mono in"
                       : c.leftOnly ? ", left only"
                                    : ", stereo"));

        auto plugin = loadTavelo (c.rate, c.blockSize);
        ASSERT_NE (plugin, nullptr);
        // The layout comes before prepareToPlay, as JUCE does not expect buses to change while a
        // plug-in runs, and before the input buffer takes its channel count from it.
        if (c.monoInput)
            ASSERT_TRUE (plugin->setBusesLayout (layoutOf (mono(), stereo())));
        plugin->prepareToPlay (c.rate, c.blockSize);
        // Both parameters start at 0, so their gains are still moving in the first samples
        // rendered.
        setParameter (*plugin, irisParamId, 1.0f);
        setParameter (*plugin, wetParamId, 1.0f);

        // Runs 300 samples past right (2), which has to be the latest tap of either side for the
        // comparison to reach them all.
        const int length = settle + (int)c.taps.right (2) + 300;
        juce::AudioBuffer<float> input (plugin->getTotalNumInputChannels(), length);
        input.clear();
        // At 4196 the impulse falls 100 samples into the ninth block of 512, or 196 into the
        // seventeenth block of 250.
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            if (ch == 0 || !c.leftOnly)
                input.setSample (ch, settle, 1.0f);

        const auto output = render (*plugin, input, c.blockSize);

        for (int ch = 0; ch < 2; ++ch)
        {
            int mismatches = 0;
            for (int i = 0; i < length; ++i)
            {
                // Negative before the impulse, where silence is expected too. At 48 kHz the left
                // output's index 5588 gives 5588 - 4196 = 1392, a tap.
                const int sinceImpulse = i - settle;
                bool isTap = false;
                for (size_t k = 0; k < 3; ++k)
                    isTap = isTap || sinceImpulse == (ch == 0 ? c.taps.left (k) : c.taps.right (k));
                // With wet at 1 no direct signal is expected, so the impulse's own position must
                // be silent unless a tap falls there.
                const float want = isTap ? c.echo : 0.0f;
                // The count goes up on a mismatch only, and the first five are printed; the total
                // is reported after the loop.
                if (output.getSample (ch, i) != want && ++mismatches <= 5)
                    ADD_FAILURE() << "channel " << ch << ", " << sinceImpulse
                                  << " samples after the impulse: " << output.getSample (ch, i) << " instead of "
                                  << want;
            }
            EXPECT_EQ (mismatches, 0) << "channel " << ch;
        }
        plugin->releaseResources();
    }
}

// Runs noise through the bypassed plug-in, then switches the bypass off on the same running
// instance and looks for the echoes.
TEST (Host, BypassPassesTheInputThrough)
{
    for (const bool monoInput : {true, false})
    {
        SCOPED_TRACE (monoInput ? "mono in" : "stereo in");
        auto plugin = loadTavelo (48000, 512);
        ASSERT_NE (plugin, nullptr);
        if (monoInput)
            ASSERT_TRUE (plugin->setBusesLayout (layoutOf (mono(), stereo())));
        plugin->prepareToPlay (48000, 512);

        // Full echoes and no direct signal, so anything but a plain copy shows.
        setParameter (*plugin, irisParamId, 1.0f);
        setParameter (*plugin, wetParamId, 1.0f);
        setParameter (*plugin, bypassParamId, 1.0f);

        // 12000 samples, more than twice the longest tap of 5136, so an echo leaking through the
        // bypass has time to show.
        const int length = 48000 / 4;
        juce::AudioBuffer<float> input (plugin->getTotalNumInputChannels(), length);
        // Fixed seeds give the same noise on every run, so a failure can be repeated.
        juce::Random random (monoInput ? 1 : 2);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            for (int i = 0; i < length; ++i)
                input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        const auto output = render (*plugin, input, 512);

        for (int ch = 0; ch < 2; ++ch)
        {
            int mismatches = 0;
            for (int i = 0; i < length; ++i)
            {
                // With a mono input the right output has no input channel to copy and must be
                // silent, not a second copy of the left.
                const float expected = ch < input.getNumChannels() ? input.getSample (ch, i) : 0.0f;
                if (output.getSample (ch, i) != expected && ++mismatches <= 5)
                    ADD_FAILURE() << "channel " << ch << ", sample " << i << ": " << output.getSample (ch, i)
                                  << " instead of " << expected;
            }
            EXPECT_EQ (mismatches, 0) << "channel " << ch;
        }

        // Leaving the bypass brings the effect back: the direct signal is gone, echoes follow.
        setParameter (*plugin, bypassParamId, 0.0f);
        // The impulse comes after 6000 silent samples, more than the longest tap, so noise from
        // the first part cannot land on it. The last index read, 6000 + 5136 = 11136, still lies
        // inside the 12000.
        juce::AudioBuffer<float> impulse (input.getNumChannels(), 48000 / 4);
        impulse.clear();
        for (int ch = 0; ch < impulse.getNumChannels(); ++ch)
            impulse.setSample (ch, 6000, 1.0f);
        const auto after = render (*plugin, impulse, 512);
        EXPECT_EQ (after.getSample (0, 6000), 0.0f);
        // One tap from each side is enough here, as the impulse test covers the rest.
        EXPECT_EQ (after.getSample (0, 6000 + 1392), expected::fullTap);
        EXPECT_EQ (after.getSample (1, 6000 + 5136), expected::fullTap);
        plugin->releaseResources();
    }
}
