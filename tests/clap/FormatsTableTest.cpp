// SPDX-License-Identifier: AGPL-3.0-or-later
// The same host values through the three plug-in formats, each in a host of its kind: the
// VST3 in JUCE's VST3 hosting, the LV2 through lilv, the CLAP in the raw CLAP host. Each row
// is a rate, a block size and values set at block starts; every format must give the same
// samples, and those of the engine retargeted at the same frames.

#include "host/PluginHost.h"
#include "tavelo/PrimeDelay.h"
#include "tests/support/clap/ClapHost.h"
#include "tests/support/lv2/Lv2Host.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace tavelo::test
{
namespace
{

using Stereo = std::array<std::vector<float>, 2>;

/** Values a host sets before a block: iris in percent, wet 0 or 1. */
struct Values
{
    float iris, wet;
};

struct Row
{
    const char* name;
    double rate;
    int block;
    std::map<int, Values> atBlock; ///< from block index: the values set before it
};

Stereo testSignal (int length)
{
    Stereo s{std::vector<float> ((size_t)length), std::vector<float> ((size_t)length)};
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (size_t i = 0; i < (size_t)length; ++i)
    {
        s[0][i] = dist (rng);
        s[1][i] = i % 3001 == 17 ? 1.0f : dist (rng);
    }
    return s;
}

Stereo throughEngine (const Row& row, const Stereo& input)
{
    // The values set before the first block are where the sound starts; later ones ramp.
    PrimeDelay engine;
    const auto first = row.atBlock.find (0);
    const auto initial = first != row.atBlock.end() ? first->second : Values{0.0f, 0.0f};
    engine.prepare (row.rate, initial.iris, initial.wet);
    auto out = input;
    const int length = (int)input[0].size();
    for (int start = 0, b = 0; start < length; start += row.block, ++b)
    {
        if (auto v = row.atBlock.find (b); b > 0 && v != row.atBlock.end())
            engine.retarget (v->second.iris, v->second.wet);
        engine.processBlock (out[0].data() + start, out[1].data() + start, std::min (row.block, length - start), false);
    }
    return out;
}

Stereo throughVst3 (const Row& row, const Stereo& input)
{
    juce::String error;
    auto plugin = host::loadVst3 (juce::File (TAVELO_VST3_BUNDLE), row.rate, row.block, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return {};
    auto* iris = host::findParameter (*plugin, "iris");
    auto* wet = host::findParameter (*plugin, "wet");
    plugin->prepareToPlay (row.rate, row.block);
    const int length = (int)input[0].size();
    Stereo out{std::vector<float> ((size_t)length), std::vector<float> ((size_t)length)};
    juce::AudioBuffer<float> buffer (2, row.block);
    juce::MidiBuffer midi;
    for (int start = 0, b = 0; start < length; start += row.block, ++b)
    {
        // The host's value reaches the plug-in with its next block, at the block's first frame.
        if (auto v = row.atBlock.find (b); v != row.atBlock.end())
        {
            iris->setValueNotifyingHost (v->second.iris / 100.0f);
            wet->setValueNotifyingHost (v->second.wet);
        }
        const int n = std::min (row.block, length - start);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t)ch].data() + start, n);
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy_n (buffer.getReadPointer (ch), n, out[(size_t)ch].data() + start);
    }
    plugin->releaseResources();
    return out;
}

Stereo throughLv2 (const Row& row, const Stereo& input)
{
    lv2::Instance plugin (row.rate, row.block);
    EXPECT_TRUE (plugin.valid());
    if (!plugin.valid())
        return {};
    const int length = (int)input[0].size();
    Stereo out{std::vector<float> ((size_t)length), std::vector<float> ((size_t)length)};
    for (int start = 0, b = 0; start < length; start += row.block, ++b)
    {
        // Control ports, read by the plug-in at each run.
        if (auto v = row.atBlock.find (b); v != row.atBlock.end())
        {
            plugin.iris = v->second.iris;
            plugin.wet = v->second.wet;
        }
        const auto n = (uint32_t)std::min (row.block, length - start);
        plugin.run (input[0].data() + start, input[1].data() + start, out[0].data() + start, out[1].data() + start, n);
    }
    return out;
}

Stereo throughClap (const Row& row, const Stereo& input)
{
    clap::Module module;
    clap::Host host;
    clap::Instance plugin (module, host);
    EXPECT_TRUE (plugin.isValid()) << module.error();
    if (!plugin.isValid() || !plugin.activate (row.rate, (uint32_t)row.block))
        return {};
    std::vector<std::vector<clap::ParamEvent>> events ((input[0].size() + (size_t)row.block - 1) / (size_t)row.block);
    for (const auto& [b, v] : row.atBlock)
        events[(size_t)b] = {{0, 0, v.iris}, {0, 1, v.wet}};
    return plugin.run (input, (uint32_t)row.block, events);
}

size_t differences (const Stereo& a, const Stereo& b, std::string& where)
{
    if (a[0].size() != b[0].size() || a[1].size() != b[1].size())
    {
        where = "different lengths";
        return std::max (a[0].size(), b[0].size()) + 1;
    }
    size_t count = 0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            if (a[ch][i] != b[ch][i] && count++ == 0)
                where = "channel " + std::to_string (ch) + ", frame " + std::to_string (i) + ": " +
                        std::to_string (a[ch][i]) + " against " + std::to_string (b[ch][i]);
    return count;
}

TEST (Formats, TheSameHostValuesGiveTheSameSamplesInEveryFormat)
{
    const Row rows[] = {
        {"48 kHz, 64-frame blocks, iris and wet moved",
         48000.0,
         64,
         {{0, {100, 0}}, {10, {25, 0}}, {30, {25, 1}}, {50, {75, 0}}, {80, {0, 0}}, {120, {50, 1}}}},
        {"44.1 kHz, 333-frame blocks, a value every block",
         44100.0,
         333,
         {{0, {12.5f, 0}}, {1, {87.5f, 0}}, {2, {37.5f, 1}}, {3, {62.5f, 1}}, {4, {100, 0}}, {5, {0, 1}}}},
        {"96 kHz, 1024-frame blocks, set once", 96000.0, 1024, {{0, {50, 0}}}},
        {"22.05 kHz, 1-frame blocks", 22050.0, 1, {{0, {100, 1}}, {900, {25, 0}}, {2500, {75, 1}}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto input = testSignal ((int)(row.rate / 4));
        const auto want = throughEngine (row, input);
        const std::pair<const char*, Stereo> formats[] = {
            {"VST3", throughVst3 (row, input)}, {"LV2", throughLv2 (row, input)}, {"CLAP", throughClap (row, input)}};
        for (const auto& [format, got] : formats)
        {
            std::string where;
            EXPECT_EQ (differences (got, want, where), 0u) << format << " differs from the engine, first at " << where;
        }
    }
}

} // namespace
} // namespace tavelo::test
