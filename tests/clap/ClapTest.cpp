// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Tavelo.clap in a raw CLAP host: what a host sees of it (identity, ports, latency,
// tail, parameters), the exact echoes, parameter values inside blocks and by flush.

#include "plugin/processor/PluginProcessor.h"
#include "tavelo/PrimeDelay.h"
#include "tests/support/clap/ClapHost.h"
#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/lv2/Impulse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace tavelo::test::clap
{
namespace
{

using lv2::expectImpulseResponse;
using lv2::impulseWithRoom;
using lv2::settle;

// The ids double as parameter indexes: ParametersAsTheHostSeesThem checks that index i reports id
// i.
constexpr clap_id iris = 0, wet = 1, bypass = 2;

// Members are built in this order and destroyed in reverse, so the instance, which is made from
// the module and the host, goes before either of them. Keep it last.
struct Fixture
{
    Module module;
    Host host;
    Instance instance{module, host};
};

TEST (ClapPlugin, TheFactoryDescribesTavelo)
{
    Module module;
    ASSERT_TRUE (module.isOpen()) << module.error();
    ASSERT_EQ (module.factory->get_plugin_count (module.factory), 1u);
    const auto* d = module.factory->get_plugin_descriptor (module.factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, "com.brannickplugins.tavelo");
    EXPECT_STREQ (d->name, "Tavelo");
    EXPECT_STREQ (d->vendor, "Brannick Plugins");
    EXPECT_STREQ (d->version, "0.1.4");
    std::vector<std::string> features;
    // The feature list ends with a null entry instead of carrying a count; the test on f itself
    // covers a descriptor with no list at all.
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ (features, (std::vector<std::string>{"audio-effect", "delay", "stereo"}));
    EXPECT_EQ (module.factory->get_plugin_descriptor (module.factory, 1), nullptr);

    Host host;
    // An unknown id and a null one must both give no plug-in, not the only one the factory has.
    EXPECT_EQ (module.factory->create_plugin (module.factory, &host.host, "com.brannickplugins.other"), nullptr);
    EXPECT_EQ (module.factory->create_plugin (module.factory, &host.host, nullptr), nullptr);
}

TEST (ClapPlugin, PortsLatencyAndTail)
{
    Fixture f;
    ASSERT_TRUE (f.instance.isValid());
    auto& in = f.instance;
    ASSERT_NE (in.ports, nullptr);
    for (const bool input : {true, false})
    {
        SCOPED_TRACE (input ? "input" : "output");
        ASSERT_EQ (in.ports->count (in.plugin, input), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE (in.ports->get (in.plugin, 0, input, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        // With a count of one, index 1 is the first out of range and must be refused in both
        // directions.
        EXPECT_FALSE (in.ports->get (in.plugin, 1, input, &info));
    }
    // A host may choose a mono input; the output stays stereo.
    ASSERT_TRUE (in.selectPorts (1));
    clap_audio_port_info_t info{};
    ASSERT_TRUE (in.ports->get (in.plugin, 0, true, &info));
    EXPECT_EQ (info.channel_count, 1u);
    EXPECT_STREQ (info.port_type, CLAP_PORT_MONO);
    ASSERT_TRUE (in.ports->get (in.plugin, 0, false, &info));
    EXPECT_EQ (info.channel_count, 2u);
    // Choice 2 must be refused, as there is none beyond the mono one at 1.
    EXPECT_FALSE (in.selectPorts (2));

    ASSERT_NE (in.latency, nullptr);
    EXPECT_EQ (in.latency->get (in.plugin), 0u);

    // The extension's table as this test reads it: a single function pointer. The cast below holds
    // only while this layout matches what the plug-in returns for "clap.tail".
    struct Tail
    {
        uint32_t (*get) (const clap_plugin_t*);
    };
    const auto* tail = static_cast<const Tail*> (in.plugin->get_extension (in.plugin, "clap.tail"));
    ASSERT_NE (tail, nullptr);
    for (const auto& taps : {expected::at44k, expected::at48k, expected::at96k})
    {
        // CLAP allows activation only from the inactive state, so each rate needs a deactivate
        // first. The tail is counted in samples and so changes with the rate; it must equal the
        // position of the last tap.
        in.deactivate();
        ASSERT_TRUE (in.activate (taps.sampleRate, 512));
        EXPECT_EQ (tail->get (in.plugin), (uint32_t)taps.taps.back()) << taps.sampleRate;
    }
}

TEST (ClapPlugin, ParametersAsTheHostSeesThem)
{
    Fixture f;
    auto& in = f.instance;
    ASSERT_TRUE (in.isValid());
    ASSERT_EQ (in.params->count (in.plugin), 3u);
    struct Row
    {
        const char* name;
        double min, max, def;
        uint32_t flags;
    };
    // Rows stand in id order, because i below serves as index, expected id and row number at once.
    const Row rows[] = {
        {"IRIS", 0.0, 100.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE},
        {"WET", 0.0, 1.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED},
        {"Bypass", 0.0, 1.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        clap_param_info_t info{};
        ASSERT_TRUE (in.params->get_info (in.plugin, i, &info));
        EXPECT_EQ (info.id, i);
        EXPECT_STREQ (info.name, rows[i].name);
        EXPECT_EQ (info.min_value, rows[i].min);
        EXPECT_EQ (info.max_value, rows[i].max);
        EXPECT_EQ (info.default_value, rows[i].def);
        EXPECT_EQ (info.flags, rows[i].flags) << rows[i].name;
        // Nothing has been set on this instance yet, so the current value must still be the
        // default.
        EXPECT_EQ (in.value (i), rows[i].def);
    }
    clap_param_info_t info{};
    EXPECT_FALSE (in.params->get_info (in.plugin, 3, &info));

    // The same text as the processor gives the other formats, and back again.
    tavelo::processor::TaveloProcessor processor;
    auto* irisParameter = processor.apvts.getParameter ("iris");
    auto* wetParameter = processor.apvts.getParameter ("wet");
    for (const double v : {0.0, 12.5, 33.3, 50.0, 100.0})
    {
        const auto text = in.text (iris, v);
        // The host's iris runs from 0 to 100 and the processor's normalised value from 0 to 1, so
        // 12.5 here is asked of the processor as 0.125.
        EXPECT_EQ (text, irisParameter->getText ((float)(v / 100.0), 1024).toStdString());
        // -1 lies outside the range, so a conversion that reports success without writing a value
        // fails the comparison, even for 0.0.
        double back = -1.0;
        ASSERT_TRUE (in.params->text_to_value (in.plugin, iris, text.c_str(), &back));
        EXPECT_NEAR (back, v, 1e-4) << text;
    }
    EXPECT_EQ (in.text (wet, 1.0), wetParameter->getText (1.0f, 1024).toStdString());
    EXPECT_EQ (in.text (wet, 0.0), wetParameter->getText (0.0f, 1024).toStdString());
    // No parameter has id 7, so there is no text to give.
    EXPECT_EQ (in.text (7, 0.0), "(none)");
}

// The exact echoes at several rates and block sizes, with a stereo and a mono input.
TEST (ClapPlugin, ExactImpulseResponse)
{
    struct Case
    {
        expected::TapSamples taps;
        uint32_t block;
        bool wetOn;
        bool mono;
    };
    const Case cases[] = {{expected::at44k, 64, false, false},
                          {expected::at48k, 1, true, false},
                          {expected::at96k, 333, false, false},
                          {expected::at48k, 512, false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.taps.sampleRate) + " Hz, blocks of " + std::to_string (c.block) +
                      (c.mono ? ", mono input" : ""));
        Fixture f;
        ASSERT_TRUE (f.instance.isValid());
        if (c.mono)
        {
            ASSERT_TRUE (f.instance.selectPorts (1));
        }
        // The values go in while the plug-in is inactive, so they are in place before activation
        // and the first block.
        f.instance.flush ({{0, iris, 100.0}, {0, wet, c.wetOn ? 1.0 : 0.0}});
        ASSERT_TRUE (f.instance.activate (c.taps.sampleRate, c.block));
        auto input = impulseWithRoom (c.taps);
        if (c.mono)
            std::fill (input[1].begin(), input[1].end(), 0.0f);
        // In the mono case only one input channel is handed over, yet both output channels come
        // back and are held to the same expectation as a stereo run's.
        const auto output = f.instance.run (input, c.block, {}, c.mono ? 1u : 2u);
        expectImpulseResponse (output, c.taps, expected::fullTap, c.wetOn);
    }
}

/** The engine alone, retargeted at the given frames: what values at those frames must give. */
lv2::Stereo engineWithChanges (const lv2::Stereo& input, double rate, const std::vector<std::array<float, 3>>& changes)
{
    // Changes must be in ascending frame order, or a piece's length would come out negative. The
    // frame numbers are stored as floats, which hold whole numbers of this size exactly.
    PrimeDelay engine;
    engine.prepare (rate, 0.0f, 0.0f);
    auto out = input;
    int done = 0;
    const int length = (int)input[0].size();
    // One pass more than there are changes: the last plays from the final change to the end. With
    // changes at 1000 and 1003 the pieces are frames 0 to 999, 1000 to 1002 and 1003 onwards, so a
    // change's own frame is the first to be processed after its retarget.
    for (size_t i = 0; i <= changes.size(); ++i)
    {
        const int until = i < changes.size() ? (int)changes[i][0] : length;
        engine.processBlock (out[0].data() + done, out[1].data() + done, until - done, false);
        done = until;
        if (i < changes.size())
            engine.retarget (changes[i][1], changes[i][2]);
    }
    return out;
}

// Values sent inside blocks take effect at their frames: the output equals the engine's when it
// is retargeted at exactly those frames, whatever the host's block size.
TEST (ClapPlugin, ValuesInsideBlocksTakeEffectAtTheirFrame)
{
    const double rate = 48000.0;
    lv2::Stereo input{std::vector<float> (24000), std::vector<float> (24000)};
    for (size_t i = 0; i < input[0].size(); ++i)
    {
        input[0][i] = (float)std::sin ((double)i * 0.013);
        input[1][i] = (float)std::cos ((double)i * 0.029) * 0.5f;
    }
    // Frame, iris, wet.
    const std::vector<std::array<float, 3>> changes{{1000, 100, 0}, {1003, 50, 0}, {5000, 50, 1},
                                                    {9001, 25, 1},  {9002, 75, 0}, {17777, 0, 0}};
    const auto want = engineWithChanges (input, rate, changes);

    for (const uint32_t block : {64u, 100u, 4096u})
    {
        SCOPED_TRACE ("blocks of " + std::to_string (block));
        Fixture f;
        ASSERT_TRUE (f.instance.activate (rate, block));
        // The block count is rounded up so that a short last block has its own list: 24000 frames
        // make 375 blocks of 64, and 6 of 4096, the last one partly filled.
        std::vector<std::vector<ParamEvent>> events ((input[0].size() + block - 1) / block);
        for (const auto& c : changes)
        {
            // Frame 1003 becomes offset 43 of block 15 with blocks of 64, offset 3 of block 10
            // with blocks of 100, and offset 1003 of block 0 with blocks of 4096. As the changes
            // ascend, each block's events are already in time order, which CLAP requires.
            const auto at = (uint32_t)c[0];
            events[at / block].push_back ({at % block, iris, c[1]});
            // Both values carry the same offset: two events at one frame must give the same
            // samples as the engine's single retarget with both.
            events[at / block].push_back ({at % block, wet, c[2]});
        }
        const auto output = f.instance.run (input, block, events);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            size_t wrong = 0, first = 0;
            // Samples are compared for exact equality, without a tolerance. The count rises only
            // on a mismatch, so it is still zero just at the first one, whose frame is kept for
            // the message.
            for (size_t i = 0; i < output[ch].size(); ++i)
                if (output[ch][i] != want[ch][i] && wrong++ == 0)
                    first = i;
            EXPECT_EQ (wrong, 0u) << "channel " << ch << ", first at frame " << first;
        }
        EXPECT_EQ (f.instance.value (iris), 0.0);
    }
}

// Flush without audio: values set then hold in the next blocks; bypass passes the input
// through untouched; events of other kinds and malformed values are ignored.
TEST (ClapPlugin, FlushBypassAndStrayEvents)
{
    Fixture f;
    auto& in = f.instance;
    // The not-a-number comes after the 50, so it would show if it replaced the earlier value; 99
    // is no parameter's id.
    in.flush ({{0, iris, 50.0}, {0, wet, 0.7}, {0, iris, std::nan ("")}, {0, 99, 1.0}});
    EXPECT_EQ (in.value (iris), 50.0);
    EXPECT_EQ (in.value (wet), 1.0) << "a switch takes the nearer step";
    ASSERT_TRUE (in.activate (expected::at44k.sampleRate, 256));
    const auto input = impulseWithRoom (expected::at44k);
    expectImpulseResponse (in.run (input, 256), expected::at44k, lv2::echoAt (50.0f), true);

    in.flush ({{0, bypass, 1.0}});
    EXPECT_EQ (in.value (bypass), 1.0);
    // The instance has just played echoes, and exact equality with the input means none of them
    // may remain in the bypassed output.
    EXPECT_EQ (in.run (input, 256), input);
    in.flush ({{0, bypass, 0.0}});

    // A note event and a value event cut short go by without effect.
    InputEvents events;
    clap_event_header_t note{sizeof (clap_event_note_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    events.addRaw (note);
    // The stated size of 8 bytes is smaller than even the event header, so the plug-in has to go
    // by the size before it reads a value.
    clap_event_header_t shortValue{8, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    events.addRaw (shortValue);
    std::vector<float> l (64), r (64);
    // The same buffers serve as input and output, so this block is also processed in place.
    float* buffers[] = {l.data(), r.data()};
    EXPECT_EQ (in.processBlock (buffers, 2, buffers, 64, events), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (in.value (iris), 50.0);
}

// The host's own values reach the processor's listeners on the plug-in's message thread (twice
// a second with no editor open), and none comes back to the host as an edit of the plug-in's.
TEST (ClapPlugin, TheHostsValuesAreNotSentBack)
{
    Fixture f;
    auto& in = f.instance;
    ASSERT_TRUE (in.activate (48000.0, 64));
    // Two blocks of 64 frames: iris moves at frame 5 of the first, wet at the start of the second.
    in.run ({std::vector<float> (128), std::vector<float> (128)}, 64, {{{5, iris, 75.0}}, {{0, wet, 1.0}}});
    in.flush ({{0, iris, 25.0}});
    // At two passes a second this leaves time for two, with 200 ms to spare.
    std::this_thread::sleep_for (std::chrono::milliseconds (1200));
    // An empty flush gives the plug-in the chance to hand over events; an edit it had queued would
    // land in sent.
    in.flush ({});
    EXPECT_TRUE (in.sent.empty()) << in.sent.size() << " events sent back";
    EXPECT_EQ (f.host.flushRequests.load(), 0);
    // The flushed 25 came after the block's 75 and stands, while wet keeps its value from the
    // second block.
    EXPECT_EQ (in.value (iris), 25.0);
    EXPECT_EQ (in.value (wet), 1.0);
}

} // namespace
} // namespace tavelo::test::clap
