// SPDX-License-Identifier: AGPL-3.0-or-later
// What careless hosts do, through the VST3 interface of the built bundle: each case drives a
// fresh instance through JUCE's VST3 hosting and the raw IAudioProcessor / IComponent calls,
// then checks that the echoes still come out exactly where they belong.

#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/vst3/RawVst3.h"
#include "tests/support/vst3/Vst3Module.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>

namespace
{

using namespace tavelo::test;
using namespace tavelo::test::vst3;

using Channels = std::array<std::vector<float>, 2>;

constexpr auto tapMilliseconds = tavelo::test::expected::tapMilliseconds;
constexpr float fullTap = tavelo::test::expected::fullTap;

int tapSamples (double sampleRate, int milliseconds)
{
    return static_cast<int> (std::llround (milliseconds * sampleRate / 1000.0));
}

/** One instance of the bundle, loaded as a DAW loads it. */
class Plugin
{
public:
    Plugin()
    {
        juce::String error;
        instance = tavelo::host::loadVst3 (juce::File (TAVELO_VST3_BUNDLE), 48000.0, 512, error);
        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return;
        }
        processor = audioProcessorOf (*instance);
        component = componentOf (*instance);
    }

    ~Plugin()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    bool ready() const { return processor != nullptr && component != nullptr; }

    /** Through JUCE's host: set up processing, bus arrangements, activation, processing on. */
    void prepare (double sampleRate, int maxBlock)
    {
        instance->prepareToPlay (sampleRate, maxBlock);
        currentRate = sampleRate;
    }

    void release() { instance->releaseResources(); }

    bool setInput (const juce::AudioChannelSet& input)
    {
        auto layout = instance->getBusesLayout();
        layout.inputBuses.getReference (0) = input;
        inputChannels = input.size();
        return instance->setBusesLayout (layout);
    }

    /** Written on the message thread, which hands the values to the processor at once. */
    void setParameters (float irisPercent, bool wet)
    {
        parameterNamed (*instance, "IRIS")->setValue (irisPercent / 100.0f);
        parameterNamed (*instance, "WET")->setValue (wet ? 1.0f : 0.0f);
    }

    /** Runs the input through process() in blocks of the sizes nextBlockSize() gives.
        Fails the test when process() reports a failure. */
    Channels render (const Channels& input, const std::function<int()>& nextBlockSize)
    {
        const auto length = static_cast<int> (input[0].size());
        Channels output;
        for (auto& channel : output)
            channel.assign (static_cast<size_t> (length), std::numeric_limits<float>::quiet_NaN());

        HostBlock block (maxRenderBlock, inputChannels);
        for (int start = 0; start < length;)
        {
            const int n = std::min (nextBlockSize(), length - start);
            for (size_t c = 0; c < 2; ++c)
                std::copy_n (input[c].begin() + start, n, block.input[c].begin());
            block.data.numSamples = n;
            if (processor->process (block.data) != Steinberg::kResultOk)
            {
                ADD_FAILURE() << "process() failed";
                break;
            }
            for (size_t c = 0; c < 2; ++c)
                std::copy_n (block.output[c].begin(), n, output[c].begin() + start);
            start += n;
        }
        return output;
    }

    Channels render (const Channels& input, int blockSize)
    {
        return render (input, [blockSize] { return blockSize; });
    }

    static constexpr int maxRenderBlock = 8192;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    vst::IAudioProcessor* processor = nullptr;
    vst::IComponent* component = nullptr;
    double currentRate = 48000.0;
    int inputChannels = 2;
};

/** A new audio component of the module, created and nothing else: a call that no conforming
    host makes. */
vst::IComponent* createBareComponent (Steinberg::IPluginFactory* factory)
{
    for (Steinberg::int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info{};
        if (factory->getClassInfo (i, &info) != Steinberg::kResultOk ||
            std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;
        void* component = nullptr;
        factory->createInstance (reinterpret_cast<const char*> (info.cid),
                                 reinterpret_cast<const char*> (vst::IComponent_iid), &component);
        return static_cast<vst::IComponent*> (component);
    }
    return nullptr;
}

/** Silence with one sample of the given value on each channel at `at`. */
Channels impulse (int length, int at, float left = 1.0f, float right = 1.0f)
{
    Channels input;
    for (auto& channel : input)
        channel.assign (static_cast<size_t> (length), 0.0f);
    input[0][static_cast<size_t> (at)] = left;
    input[1][static_cast<size_t> (at)] = right;
    return input;
}

/** Long enough for every echo of an impulse at `at`, with some silence after the last. */
int lengthFor (double sampleRate, int at)
{
    return at + tapSamples (sampleRate, 107) + 64;
}

/** With `wet` on, only echoes: each tap of an impulse at `at` is `echo` on its side, and
    every other sample, the impulse's own included, is exactly 0. */
void expectEchoesOnly (const Channels& out, double sampleRate, int at, float echo)
{
    Channels expected;
    for (auto& channel : expected)
        channel.assign (out[0].size(), 0.0f);
    for (size_t i = 0; i < std::size (tapMilliseconds); ++i)
        expected[i % 2][static_cast<size_t> (at + tapSamples (sampleRate, tapMilliseconds[i]))] = echo;

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < out[c].size(); ++i)
            if (out[c][i] != expected[c][i])
            {
                ADD_FAILURE() << "at " << sampleRate << " Hz, channel " << c << " sample " << i << " is " << out[c][i]
                              << ", expected " << expected[c][i];
                return;
            }
}

/** Prepares at 48 kHz with full echoes and no direct signal, then checks an impulse. */
void expectTheEchoPattern (Plugin& plugin, int blockSize = 512)
{
    constexpr int at = 100;
    const auto out = plugin.render (impulse (lengthFor (plugin.currentRate, at), at), blockSize);
    expectEchoesOnly (out, plugin.currentRate, at, fullTap);
}

/** A burst of a bad value in the input, then an impulse once the burst has left the line. */
void expectRecoveryFrom (Plugin& plugin, float bad, float irisPercent, bool wet)
{
    SCOPED_TRACE ("iris " + std::to_string (irisPercent) + (wet ? ", wet" : ", dry"));
    plugin.release();
    plugin.setParameters (irisPercent, wet);
    plugin.prepare (48000.0, 512);

    constexpr int burstStart = 1000, burstLength = 300;
    const int lastBad = burstStart + burstLength - 1;
    const int line = tapSamples (48000.0, 107);
    const int at = lastBad + line + 1;
    auto input = impulse (lengthFor (48000.0, at), at);
    for (int i = burstStart; i <= lastBad; ++i)
        input[0][static_cast<size_t> (i)] = input[1][static_cast<size_t> (i)] = bad;

    const auto out = plugin.render (input, 256);

    // Denormals are flushed throughout, and 107 ms after the last bad sample the line holds
    // none of the burst any more.
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < out[c].size(); ++i)
        {
            ASSERT_NE (std::fpclassify (out[c][i]), FP_SUBNORMAL) << "channel " << c << " sample " << i;
            if (i > static_cast<size_t> (lastBad + line))
                ASSERT_TRUE (std::isfinite (out[c][i])) << "channel " << c << " sample " << i << ": " << out[c][i];
        }

    // And the engine is exactly itself again: the impulse's echoes are where they belong.
    const float x = irisPercent * 0.01f;
    const float echo = x * x * fullTap;
    for (size_t i = 0; i < std::size (tapMilliseconds); ++i)
        EXPECT_EQ (out[i % 2][static_cast<size_t> (at + tapSamples (48000.0, tapMilliseconds[i]))], echo);
    EXPECT_EQ (out[0][static_cast<size_t> (at)], wet ? 0.0f : 1.0f);
}

struct HostCase
{
    const char* name;
    std::function<void (Plugin&)> run;
};

/** Bad input at echo levels that keep it, cancel it and halve it, with and without the direct signal. */
std::function<void (Plugin&)> recoveryFrom (float bad)
{
    return [bad] (Plugin& p)
    {
        expectRecoveryFrom (p, bad, 100.0f, false);
        expectRecoveryFrom (p, bad, 0.0f, true);
        expectRecoveryFrom (p, bad, 50.0f, true);
    };
}

/** Loads two states in turn, many times, while the audio thread processes a steady input. */
void loadStatesWhileProcessing (Plugin& p)
{
    juce::MemoryBlock echoesOnly, directOnly;
    p.setParameters (100.0f, true);
    p.instance->getStateInformation (echoesOnly);
    p.setParameters (0.0f, false);
    p.instance->getStateInformation (directOnly);
    p.prepare (48000.0, 256);

    // Whatever mix of the two states a block sees, a steady 1 comes out between 0 (no direct
    // signal, no echoes) and 2.25 (the direct signal and three full taps of 1 each).
    constexpr float highest = 1.0f + 3.0f * fullTap;
    std::atomic<bool> loading{true};
    long blocks = 0, outOfRange = 0;
    float last = 0.0f;
    std::thread audio (
        [&]
        {
            HostBlock block (256);
            for (auto& channel : block.input)
                std::fill (channel.begin(), channel.end(), 1.0f);
            block.data.numSamples = 256;
            auto process = [&]
            {
                p.processor->process (block.data);
                ++blocks;
                for (const auto& channel : block.output)
                    for (const float x : channel)
                        if (!(x >= 0.0f && x <= highest + 1.0e-5f))
                            ++outOfRange;
                last = block.output[1][255];
            };
            while (loading)
                process();
            // Long enough for the line to fill and both ramps to rest after the last load.
            for (int i = 0; i < 100; ++i)
                process();
        });

    for (int i = 0; i < 400; ++i)
    {
        const auto& state = i % 2 == 0 ? echoesOnly : directOnly;
        p.instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }
    p.instance->setStateInformation (echoesOnly.getData(), static_cast<int> (echoesOnly.getSize()));
    loading = false;
    audio.join();

    EXPECT_EQ (outOfRange, 0) << "in " << blocks << " blocks";
    EXPECT_NEAR (last, 3.0f * fullTap, 1.0e-6f) << "the last state loaded does not play";
    juce::MemoryBlock now;
    p.instance->getStateInformation (now);
    EXPECT_EQ (now, echoesOnly);
}

/** The component state as the host would store it, read straight from the component. */
std::string savedState (Plugin& p)
{
    StateStream stream;
    if (p.component->getState (&stream) != Steinberg::kResultOk)
        ADD_FAILURE() << "getState failed";
    return std::string (stream.bytes.data(), static_cast<size_t> (stream.size));
}

/** A NaN or an infinity written to `iris` inside a block, or a NaN through the controller, is
    ignored: the echoes stay at the last finite level, the direct signal stays, and the saved
    state holds the finite value. */
void expectNonFiniteIrisIgnored (Plugin& p)
{
    const auto irisId = vstIdOf (*parameterNamed (*p.instance, "IRIS"));
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()})
        for (const bool inBlock : {true, false})
        {
            // The controller's parameters clamp an infinity into 0..1, as any value out of range.
            if (!inBlock && std::isinf (bad))
                continue;
            SCOPED_TRACE (std::to_string (bad) + (inBlock ? " inside a block" : " through the controller"));
            p.release();
            p.setParameters (50.0f, false);
            p.prepare (48000.0, 512);

            if (inBlock)
            {
                ParameterChanges changes;
                changes.set (irisId, bad);
                HostBlock block (512);
                block.data.numSamples = 512;
                block.data.inputParameterChanges = &changes;
                ASSERT_EQ (p.processor->process (block.data), Steinberg::kResultOk);
            }
            else
            {
                parameterNamed (*p.instance, "IRIS")->setValue (static_cast<float> (bad));
            }

            constexpr int at = 100;
            const auto out = p.render (impulse (lengthFor (48000.0, at), at), 512);
            EXPECT_EQ (out[0][at], 1.0f) << "the direct signal";
            constexpr float echo = 0.25f * fullTap;
            for (size_t i = 0; i < std::size (tapMilliseconds); ++i)
                EXPECT_EQ (out[i % 2][static_cast<size_t> (at + tapSamples (48000.0, tapMilliseconds[i]))], echo);
            for (const auto& channel : out)
                EXPECT_EQ (std::count_if (channel.begin(), channel.end(), [] (float x) { return !std::isfinite (x); }),
                           0);

            const auto state = savedState (p);
            EXPECT_NE (state.find ("<PARAM id=\"iris\" value=\"50.0\"/>"), std::string::npos) << state;
            EXPECT_EQ (state.find ("nan"), std::string::npos) << state;
            EXPECT_EQ (state.find ("inf"), std::string::npos) << state;
        }
}

/** Rates no engine can serve: the host's activation throws nothing, and the engine passes the
    direct signal only until a usable rate comes. */
void expectAbsurdRatesPassTheDirectSignal (Plugin& p)
{
    p.setParameters (100.0f, false);
    p.prepare (48000.0, 512); // JUCE's host switches the buses on here
    for (const double rate :
         {1.0e300, 1.0e11, 1.0e8, std::nextafter (tavelo::test::expected::highestSampleRate, 1.0e300)})
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");
        p.release();
        vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, 512, rate};
        EXPECT_EQ (p.processor->setupProcessing (setup), Steinberg::kResultOk);
        EXPECT_EQ (p.component->setActive (true), Steinberg::kResultOk);
        EXPECT_EQ (p.processor->setProcessing (true), Steinberg::kResultOk);
        const auto input = impulse (6000, 100, 0.5f, -0.25f);
        const auto out = p.render (input, 512);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < input[c].size(); ++i)
                if (out[c][i] != input[c][i])
                {
                    ADD_FAILURE() << "channel " << c << " sample " << i << " is " << out[c][i] << ", not "
                                  << input[c][i];
                    break;
                }
        p.processor->setProcessing (false);
        p.component->setActive (false);

        // A usable rate afterwards brings the echoes back.
        p.setParameters (100.0f, true);
        p.prepare (48000.0, 512);
        expectTheEchoPattern (p);
        p.setParameters (100.0f, false);
    }

    // The highest rate served still is.
    p.release();
    p.setParameters (100.0f, true);
    p.prepare (tavelo::test::expected::highestSampleRate, 512);
    expectTheEchoPattern (p);
}

void PrintTo (const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

const HostCase hostCases[] = {
    {"MoreSamplesThanPrepared",
     [] (Plugin& p)
     {
         // The VST3 client's buffers are sized for the maxSamplesPerBlock of the last
         // setupProcessing (JUCE 8.0.6 overran the heap here): a longer block is answered with
         // silence and a failure, and the next blocks of the agreed size process as ever.
         p.setParameters (100.0f, true);
         p.prepare (48000.0, 512);
         HostBlock block (4 * 512);
         for (size_t c = 0; c < 2; ++c)
         {
             std::fill (block.input[c].begin(), block.input[c].end(), 1.0f);
             std::fill (block.output[c].begin(), block.output[c].end(), 7.0f);
         }
         block.data.numSamples = 4 * 512;
         EXPECT_EQ (p.processor->process (block.data), Steinberg::kResultFalse);
         for (size_t c = 0; c < 2; ++c)
             EXPECT_EQ (std::count (block.output[c].begin(), block.output[c].end(), 0.0f), 4 * 512) << c;

         expectTheEchoPattern (p);
     }},

    {"ZeroSampleBlocks",
     [] (Plugin& p)
     {
         p.prepare (48000.0, 512);
         // A parameter flush, as hosts send it: no buses, no samples. The values still arrive.
         ParameterChanges changes;
         changes.set (vstIdOf (*parameterNamed (*p.instance, "IRIS")), 1.0);
         changes.set (vstIdOf (*parameterNamed (*p.instance, "WET")), 1.0);
         vst::ProcessData flush{};
         flush.processMode = vst::kRealtime;
         flush.symbolicSampleSize = vst::kSample32;
         flush.inputParameterChanges = &changes;
         ASSERT_EQ (p.processor->process (flush), Steinberg::kResultOk);
         p.render (impulse (2000, 0, 0.0f, 0.0f), 256); // both ramps run to rest

         // Every other block is empty, buses and all: they must not move time on.
         int call = 0;
         constexpr int at = 100;
         const auto out = p.render (impulse (lengthFor (48000.0, at), at), [&] { return call++ % 2 == 0 ? 0 : 256; });
         expectEchoesOnly (out, 48000.0, at, fullTap);
     }},

    {"BlockSizeChangingEveryCall",
     [] (Plugin& p)
     {
         p.setParameters (100.0f, true);
         p.prepare (48000.0, 512);
         std::minstd_rand random (7);
         std::uniform_int_distribution<int> size (1, 512);
         constexpr int at = 100;
         const auto out = p.render (impulse (lengthFor (48000.0, at), at), [&] { return size (random); });
         expectEchoesOnly (out, 48000.0, at, fullTap);
     }},

    {"SampleRatesFrom8kTo768kHzReprepared",
     [] (Plugin& p)
     {
         p.setParameters (100.0f, true);
         for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                                   176400.0, 192000.0, 352800.0, 384000.0, 705600.0, 768000.0, 44100.0})
         {
             p.prepare (rate, 512);
             expectTheEchoPattern (p);
         }
     }},

    {"PreparationWithoutRelease",
     [] (Plugin& p)
     {
         p.setParameters (100.0f, true);
         p.prepare (48000.0, 512);
         p.render (impulse (2000, 10), 512); // echoes of this are still in the line

         // A second activation at another rate, with no deactivation before it.
         vst::ProcessSetup setup{vst::kRealtime, vst::kSample32, 512, 96000.0};
         ASSERT_EQ (p.processor->setupProcessing (setup), Steinberg::kResultOk);
         ASSERT_EQ (p.component->setActive (true), Steinberg::kResultOk);
         p.currentRate = 96000.0;
         expectTheEchoPattern (p);
     }},

    {"ReleaseWithoutPreparation",
     [] (Plugin& p)
     {
         ASSERT_EQ (p.component->setActive (false), Steinberg::kResultOk);
         p.release();
         p.setParameters (100.0f, true);
         p.prepare (44100.0, 512);
         expectTheEchoPattern (p);
     }},

    {"ProcessingBeforeAnyPreparation",
     [] (Plugin& p)
     {
         // Initialised by JUCE's host but never set up nor activated, its buses switched on:
         // the engine has no line yet and passes the direct signal.
         ASSERT_EQ (p.component->activateBus (vst::kAudio, vst::kInput, 0, true), Steinberg::kResultOk);
         ASSERT_EQ (p.component->activateBus (vst::kAudio, vst::kOutput, 0, true), Steinberg::kResultOk);
         const auto input = impulse (3000, 100, 0.5f, -0.25f);
         EXPECT_EQ (p.render (input, 512), input);
         // Activated afterwards, it works as ever.
         p.setParameters (100.0f, true);
         p.prepare (48000.0, 512);
         expectTheEchoPattern (p);

         // Not even initialised: nothing to hear, but nothing may break either.
         const tavelo::test::vst3::Module module (TAVELO_VST3_BUNDLE);
         auto* bare = createBareComponent (module.factory());
         ASSERT_NE (bare, nullptr);
         void* processor = nullptr;
         ASSERT_EQ (bare->queryInterface (vst::IAudioProcessor_iid, &processor), Steinberg::kResultOk);
         HostBlock block (512);
         block.input[0][0] = block.input[1][0] = 1.0f;
         block.data.numSamples = 512;
         static_cast<vst::IAudioProcessor*> (processor)->process (block.data);
         for (const auto& channel : block.output)
             for (const float x : channel)
                 ASSERT_TRUE (std::isfinite (x));
         static_cast<vst::IAudioProcessor*> (processor)->release();
         bare->release();
     }},

    {"InputLayoutChangingBetweenActivations",
     [] (Plugin& p)
     {
         p.setParameters (100.0f, true);
         for (int round = 0; round < 2; ++round)
         {
             ASSERT_TRUE (p.setInput (juce::AudioChannelSet::stereo()));
             p.prepare (48000.0, 512);
             constexpr int at = 100;
             // Stereo: the line holds the mean of both sides, so a left-only impulse echoes at half.
             expectEchoesOnly (p.render (impulse (lengthFor (48000.0, at), at, 1.0f, 0.0f), 512), 48000.0, at,
                               0.20833333f);
             p.release();

             ASSERT_TRUE (p.setInput (juce::AudioChannelSet::mono()));
             p.prepare (48000.0, 512);
             // Mono: the one input channel is the line's input, whatever the right channel holds.
             expectEchoesOnly (p.render (impulse (lengthFor (48000.0, at), at, 1.0f, 0.75f), 512), 48000.0, at,
                               fullTap);
             p.release();
         }
     }},

    {"HundredInstancesCreatedAndDestroyed",
     [] (Plugin& p)
     {
         juce::VST3PluginFormat format;
         juce::OwnedArray<juce::PluginDescription> types;
         format.findAllTypesForFile (types, TAVELO_VST3_BUNDLE);
         ASSERT_FALSE (types.isEmpty());

         std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
         for (int i = 0; i < 100; ++i)
         {
             juce::String error;
             instances.push_back (format.createInstanceFromDescription (*types[0], 48000.0, 512, error));
             ASSERT_NE (instances.back(), nullptr) << error;
             instances.back()->prepareToPlay (48000.0, 512);
             HostBlock block (512);
             block.input[0][0] = block.input[1][0] = 1.0f;
             block.data.numSamples = 512;
             ASSERT_EQ (audioProcessorOf (*instances.back())->process (block.data), Steinberg::kResultOk);
             ASSERT_EQ (block.output[0][0], 1.0f);
         }
         // Destroyed in an order of their own, while the first instance lives on.
         for (size_t i = 0; i < instances.size(); i += 2)
             instances[i] = nullptr;
         instances.clear();

         p.setParameters (100.0f, true);
         p.prepare (48000.0, 512);
         expectTheEchoPattern (p);
     }},

    {"NaNInput", recoveryFrom (std::numeric_limits<float>::quiet_NaN())},
    {"InfinityInput", recoveryFrom (std::numeric_limits<float>::infinity())},
    {"MinusInfinityInput", recoveryFrom (-std::numeric_limits<float>::infinity())},
    {"DenormalInput", recoveryFrom (std::numeric_limits<float>::denorm_min())},
    {"LargestDenormalInput", recoveryFrom (std::nextafter (std::numeric_limits<float>::min(), 0.0f))},
    {"HugeInput", recoveryFrom (1.0e30f)},
    {"MinusHugeInput", recoveryFrom (-1.0e30f)},

    {"StateLoadsWhileProcessing", loadStatesWhileProcessing},
    {"NonFiniteIrisAutomation", expectNonFiniteIrisIgnored},
    {"AbsurdSampleRates", expectAbsurdRatesPassTheDirectSignal},
};

class MisbehavingHost : public ::testing::TestWithParam<HostCase>
{
};

TEST_P (MisbehavingHost, EchoesSurvive)
{
    Plugin plugin;
    ASSERT_TRUE (plugin.ready());
    GetParam().run (plugin);
}

INSTANTIATE_TEST_SUITE_P (Cases, MisbehavingHost, ::testing::ValuesIn (hostCases),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
