// SPDX-License-Identifier: AGPL-3.0-or-later
#include "bench/BenchReport.h"
#include "tavelo/PrimeDelay.h"
#include "tests/support/clap/ClapHost.h"
#include "tests/support/common/BundleUnderTest.h"
#include "tests/support/lv2/Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <xmmintrin.h>

#include <array>
#include <filesystem>
#include <random>
#include <vector>

// What a host pays for the plug-in's own clients on 64-frame blocks: the built Tavelo.lv2's
// run() hosted through lilv as jalv and Ardour host it (URID map, options, bounded blocks; in
// place, as Ardour runs it, or with separate input and output buffers) and the built
// Tavelo.clap's process() called as the raw CLAP host calls it (separate buffers, iris as an
// event at the block's first frame). The references, in the same run: the engine alone on the same
// blocks (in place, or copying the input into the output first, as an effect on separate
// buffers must at the least), and x42's nodelay, a plain delay line, run as two mono
// instances for the two channels, at rest and with its delay moved every block. Only the
// plug-ins' calls are in the loop, beside the host's write of the controls. The benchmark's
// thread flushes denormals, as DAWs' audio threads do.

namespace
{

constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 64;
constexpr uint32_t span = 48000 / blockSize * blockSize; // about a second of audio
constexpr const char* nodelayUri = "http://gareus.org/oss/lv2/nodelay";
// Debian's x42-plugins installs it here (scripts/bootstrap.sh installs the package).
constexpr const char* nodelayBundle = "/usr/lib/lv2/nodelay.lv2/";

std::vector<float> noise (unsigned seed)
{
    std::vector<float> samples (span);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (auto& s : samples)
        s = dist (rng);
    return samples;
}

// With moving set, iris alternates between 20 and 80 % every block so a ramp always runs.
float irisFor (bool moving, uint64_t block)
{
    return moving ? ((block & 1) ? 80.0f : 20.0f) : 60.0f;
}

/** A second of noise for each channel, and an output block of the host's own. Processed in
    place, the noise is restored outside the timing at its end, so that output never comes
    back as input. */
struct HostBuffers
{
    std::array<std::vector<float>, 2> source{noise (1), noise (2)}, input = source;
    std::array<std::vector<float>, 2> output{std::vector<float> (blockSize), std::vector<float> (blockSize)};
    uint32_t offset = 0;

    float* in (size_t channel) { return input[channel].data() + offset; }
    float* out (size_t channel) { return output[channel].data(); }

    void next (benchmark::State& state, bool restore)
    {
        if (offset + blockSize < span)
        {
            offset += blockSize;
            return;
        }
        offset = 0;
        if (!restore)
            return;
        state.PauseTiming();
        input = source;
        state.ResumeTiming();
    }
};

void perFrame (benchmark::State& state)
{
    state.counters["ns/frame"] = benchmark::Counter ((double)state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The lilv world with the build's Tavelo.lv2 and x42's nodelay, and the features a full host gives. */
struct World
{
    World()
    {
        world = lilv_world_new();
        const auto bundle = std::filesystem::absolute (tavelo::test::common::lv2BundleUnderTest()).string() + "/";
        for (const auto& path : {bundle, std::string (nodelayBundle)})
        {
            LilvNode* node = lilv_new_file_uri (world, nullptr, path.c_str());
            lilv_world_load_bundle (world, node);
            lilv_node_free (node);
        }
        options[0] = {LV2_OPTIONS_INSTANCE,      0,        urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                      urids.map (LV2_ATOM__Int), &maxBlock};
        options[1] = {};
        mapFeature = {LV2_URID__map, &urids.mapFeatureData};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};
    }
    ~World() { lilv_world_free (world); }

    LilvInstance* instantiate (const char* uri)
    {
        LilvNode* node = lilv_new_uri (world, uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return plugin != nullptr ? lilv_plugin_instantiate (plugin, sampleRate, features.data()) : nullptr;
    }

    LilvWorld* world;
    tavelo::test::lv2::UridMap urids;
    int32_t maxBlock = blockSize;
    std::array<LV2_Options_Option, 2> options{};
    LV2_Feature mapFeature, optionsFeature, boundedFeature;
    std::array<const LV2_Feature*, 4> features{};
};

World& world()
{
    static World w;
    return w;
}

void engineBlocks (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    const bool inPlace = state.range (1) != 0;
    HostBuffers buffers;
    tavelo::PrimeDelay engine;
    engine.prepare (sampleRate, 60.0f, 0.0f);
    uint64_t block = 0;
    for (auto _ : state)
    {
        float* left = buffers.in (0);
        float* right = buffers.in (1);
        if (!inPlace)
        {
            std::copy_n (left, blockSize, left = buffers.out (0));
            std::copy_n (right, blockSize, right = buffers.out (1));
        }
        engine.retarget (irisFor (moving, block++), 0.0f);
        engine.processBlock (left, right, blockSize, false);
        benchmark::ClobberMemory();
        buffers.next (state, inPlace);
    }
    perFrame (state);
}

void lv2Blocks (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    const bool inPlace = state.range (1) != 0;
    LilvInstance* instance = world().instantiate (tavelo::test::lv2::pluginUri);
    if (instance == nullptr)
    {
        state.SkipWithError ("Tavelo.lv2 not found");
        return;
    }
    HostBuffers buffers;
    float iris = 60.0f, wet = 0.0f, enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;
    // The host's atom ports: an empty sequence in, room for replies out.
    std::array<uint64_t, 1024> atomIn{}, atomOut{};
    auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
    in->atom = {sizeof (LV2_Atom_Sequence_Body), world().urids.map (LV2_ATOM__Sequence)};
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
    void* ports[] = {nullptr, nullptr, buffers.out (0), buffers.out (1), in,      out,
                     &iris,   &wet,    &latency,        &freeWheeling,   &enabled};
    for (uint32_t p = 0; p < std::size (ports); ++p)
        lilv_instance_connect_port (instance, p, ports[p]);
    lilv_instance_activate (instance);

    uint64_t block = 0;
    for (auto _ : state)
    {
        lilv_instance_connect_port (instance, 0, buffers.in (0));
        lilv_instance_connect_port (instance, 1, buffers.in (1));
        if (inPlace)
        {
            lilv_instance_connect_port (instance, 2, buffers.in (0));
            lilv_instance_connect_port (instance, 3, buffers.in (1));
        }
        out->atom.size = sizeof (atomOut) - sizeof (LV2_Atom);
        iris = irisFor (moving, block++);
        lilv_instance_run (instance, blockSize);
        benchmark::ClobberMemory();
        buffers.next (state, inPlace);
    }
    perFrame (state);
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

void clapBlocks (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    tavelo::test::clap::Module module;
    tavelo::test::clap::Host host;
    tavelo::test::clap::Instance plugin (module, host);
    if (!plugin.isValid() || !plugin.activate (sampleRate, blockSize))
    {
        state.SkipWithError ("Tavelo.clap did not load or activate");
        return;
    }
    HostBuffers buffers;
    float* out[] = {buffers.out (0), buffers.out (1)};
    tavelo::test::clap::InputEvents events;
    events.add ({0, 0, 60.0});
    uint64_t block = 0;
    // The first value arrives and its ramp ends before the timing.
    for (; block < 40; ++block)
    {
        float* in[] = {buffers.in (0), buffers.in (1)};
        plugin.processBlock (in, 2, out, blockSize, events);
    }

    // The host's process structure, made once: in the loop only its input moves.
    tavelo::test::clap::OutputEvents sent;
    float* in[] = {buffers.in (0), buffers.in (1)};
    clap_audio_buffer_t inBuffer{}, outBuffer{};
    inBuffer.data32 = in;
    inBuffer.channel_count = 2;
    outBuffer.data32 = out;
    outBuffer.channel_count = 2;
    clap_process_t process{};
    process.frames_count = blockSize;
    process.audio_inputs = &inBuffer;
    process.audio_outputs = &outBuffer;
    process.audio_inputs_count = process.audio_outputs_count = 1;
    process.in_events = &events.list;
    process.out_events = &sent.list;
    for (auto _ : state)
    {
        events.clear();
        if (moving)
            events.add ({0, 0, irisFor (true, block)});
        ++block;
        in[0] = buffers.in (0);
        in[1] = buffers.in (1);
        plugin.plugin->process (plugin.plugin, &process);
        process.steady_time += blockSize;
        benchmark::ClobberMemory();
        buffers.next (state, false);
    }
    perFrame (state);
}

void nodelayBlocks (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    std::array<LilvInstance*, 2> instances{world().instantiate (nodelayUri), world().instantiate (nodelayUri)};
    if (instances[0] == nullptr || instances[1] == nullptr)
    {
        state.SkipWithError ("x42's nodelay not found: scripts/bootstrap.sh installs x42-plugins");
        return;
    }
    HostBuffers buffers;
    // 107 ms, Tavelo's longest tap, and no latency reported: a plain delay line. Moving, it
    // alternates with 29 ms, the shortest.
    float delay = 5136.0f, mode = 0.0f, latency = 0.0f;
    for (size_t c = 0; c < 2; ++c)
    {
        lilv_instance_connect_port (instances[c], 0, &delay);
        lilv_instance_connect_port (instances[c], 1, &mode);
        lilv_instance_connect_port (instances[c], 2, &latency);
        lilv_instance_connect_port (instances[c], 4, buffers.out (c));
        lilv_instance_activate (instances[c]);
    }

    uint64_t block = 0;
    for (auto _ : state)
    {
        if (moving)
            delay = (block & 1) ? 5136.0f : 1392.0f;
        ++block;
        for (size_t c = 0; c < 2; ++c)
        {
            lilv_instance_connect_port (instances[c], 3, buffers.in (c));
            lilv_instance_run (instances[c], blockSize);
        }
        benchmark::ClobberMemory();
        buffers.next (state, false);
    }
    perFrame (state);
    for (auto* instance : instances)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

} // namespace

BENCHMARK (engineBlocks)->ArgNames ({"moving", "inPlace"})->ArgsProduct ({{0, 1}, {0, 1}});
BENCHMARK (lv2Blocks)->ArgNames ({"moving", "inPlace"})->ArgsProduct ({{0, 1}, {0, 1}});
BENCHMARK (clapBlocks)->ArgName ("moving")->Arg (0)->Arg (1);
BENCHMARK (nodelayBlocks)->ArgName ("moving")->Arg (0)->Arg (1);

int main (int argc, char** argv)
{
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush to zero, denormals are zero
    using tavelo::bench::Ratio;
    std::vector<Ratio> ratios;
    const auto add = [&] (const std::string& name, const std::string& run, const char* moving, const char* inPlace)
    {
        const bool moved = *moving == '1';
        const std::string how = std::string (*inPlace == '1' ? "in place" : "separate buffers") +
                                (moved ? ", iris moved every block" : ", at rest");
        const std::string engine = std::string ("engineBlocks/moving:") + moving + "/inPlace:" + inPlace;
        ratios.push_back ({name + " vs engine alone, " + how + " (target 1.5x)", run, engine, false});
        ratios.push_back (
            {name + " vs x42 nodelay at rest, " + how + " (target <1x)", run, "nodelayBlocks/moving:0", false});
        if (moved)
            ratios.push_back (
                {name + " vs x42 nodelay, its delay moved every block, " + how, run, "nodelayBlocks/moving:1", false});
    };
    for (const char* inPlace : {"1", "0"})
        for (const char* moving : {"0", "1"})
            add ("LV2 run()", std::string ("lv2Blocks/moving:") + moving + "/inPlace:" + inPlace, moving, inPlace);
    for (const char* moving : {"0", "1"})
        add ("CLAP process()", std::string ("clapBlocks/moving:") + moving, moving, "0");
    return tavelo::bench::runWithRatios (argc, argv, ratios);
}
