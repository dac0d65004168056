// SPDX-License-Identifier: AGPL-3.0-or-later
#include "bench/BenchReport.h"
#include "tavelo/PrimeDelay.h"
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

// What an LV2 host pays for Tavelo's run() on 64-frame blocks, hosted through lilv as jalv
// and Ardour host it (URID map, options, bounded blocks; in place, as Ardour runs it, or with
// separate input and output buffers), against the engine alone in place on the same blocks
// and x42's nodelay, a plain delay line, run as two mono instances for the two channels. Only
// the plug-ins' calls are in the loop, beside the host's write of the control port. The
// benchmark's thread flushes denormals, as DAWs' audio threads do.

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

// With ramping set, iris alternates between 20 and 80 % every block so a ramp always runs.
float irisFor (bool ramping, uint64_t block)
{
    return ramping ? ((block & 1) ? 80.0f : 20.0f) : 60.0f;
}

// The next block's place in the second of noise; at its end the noise is restored outside the
// timing, so that output processed in place never comes back as input.
uint32_t nextOffset (benchmark::State& state, uint32_t offset, std::vector<float>& left, std::vector<float>& right,
                     const std::vector<float>& sourceLeft, const std::vector<float>& sourceRight)
{
    if (offset + blockSize < span)
        return offset + blockSize;
    state.PauseTiming();
    left = sourceLeft;
    right = sourceRight;
    state.ResumeTiming();
    return 0;
}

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
    const bool ramping = state.range (0) != 0;
    auto left = noise (1), right = noise (2);
    const auto sourceLeft = left, sourceRight = right;
    tavelo::PrimeDelay engine;
    engine.prepare (sampleRate, 60.0f, 0.0f);
    uint64_t block = 0;
    uint32_t offset = 0;
    for (auto _ : state)
    {
        engine.retarget (irisFor (ramping, block++), 0.0f);
        engine.processBlock (left.data() + offset, right.data() + offset, blockSize, false);
        benchmark::ClobberMemory();
        offset = nextOffset (state, offset, left, right, sourceLeft, sourceRight);
    }
    perFrame (state);
}

void taveloBlocks (benchmark::State& state)
{
    const bool ramping = state.range (0) != 0;
    const bool inPlace = state.range (1) != 0;
    LilvInstance* instance = world().instantiate (tavelo::test::lv2::pluginUri);
    if (instance == nullptr)
    {
        state.SkipWithError ("Tavelo.lv2 not found");
        return;
    }
    auto left = noise (1), right = noise (2);
    const auto sourceLeft = left, sourceRight = right;
    std::vector<float> outLeft (blockSize), outRight (blockSize);
    float iris = 60.0f, wet = 0.0f, enabled = 1.0f, freeWheeling = 0.0f, latency = 0.0f;
    // The host's atom ports: an empty sequence in, room for replies out.
    std::array<uint64_t, 1024> atomIn{}, atomOut{};
    auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
    in->atom = {sizeof (LV2_Atom_Sequence_Body), world().urids.map (LV2_ATOM__Sequence)};
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
    void* ports[] = {nullptr, nullptr, outLeft.data(), outRight.data(), in,      out,
                     &iris,   &wet,    &latency,       &freeWheeling,   &enabled};
    for (uint32_t p = 0; p < std::size (ports); ++p)
        lilv_instance_connect_port (instance, p, ports[p]);
    lilv_instance_activate (instance);

    uint64_t block = 0;
    uint32_t offset = 0;
    for (auto _ : state)
    {
        lilv_instance_connect_port (instance, 0, left.data() + offset);
        lilv_instance_connect_port (instance, 1, right.data() + offset);
        if (inPlace)
        {
            lilv_instance_connect_port (instance, 2, left.data() + offset);
            lilv_instance_connect_port (instance, 3, right.data() + offset);
        }
        out->atom.size = sizeof (atomOut) - sizeof (LV2_Atom);
        iris = irisFor (ramping, block++);
        lilv_instance_run (instance, blockSize);
        benchmark::ClobberMemory();
        offset = nextOffset (state, offset, left, right, sourceLeft, sourceRight);
    }
    perFrame (state);
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

void nodelayBlocks (benchmark::State& state)
{
    std::array<LilvInstance*, 2> instances{world().instantiate (nodelayUri), world().instantiate (nodelayUri)};
    if (instances[0] == nullptr || instances[1] == nullptr)
    {
        state.SkipWithError ("x42's nodelay not found: scripts/bootstrap.sh installs x42-plugins");
        return;
    }
    const std::array<std::vector<float>, 2> inputs{noise (1), noise (2)};
    std::array<std::vector<float>, 2> outputs{std::vector<float> (blockSize), std::vector<float> (blockSize)};
    // 107 ms, Tavelo's longest tap, and no latency reported: a plain delay line.
    float delay = 5136.0f, mode = 0.0f, latency = 0.0f;
    for (size_t c = 0; c < 2; ++c)
    {
        lilv_instance_connect_port (instances[c], 0, &delay);
        lilv_instance_connect_port (instances[c], 1, &mode);
        lilv_instance_connect_port (instances[c], 2, &latency);
        lilv_instance_connect_port (instances[c], 4, outputs[c].data());
        lilv_instance_activate (instances[c]);
    }

    uint32_t offset = 0;
    for (auto _ : state)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            lilv_instance_connect_port (instances[c], 3, const_cast<float*> (inputs[c].data() + offset));
            lilv_instance_run (instances[c], blockSize);
        }
        benchmark::ClobberMemory();
        offset = offset + blockSize == span ? 0 : offset + blockSize;
    }
    perFrame (state);
    for (auto* instance : instances)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

} // namespace

BENCHMARK (engineBlocks)->ArgName ("ramping")->Arg (0)->Arg (1);
BENCHMARK (taveloBlocks)->ArgNames ({"ramping", "inPlace"})->ArgsProduct ({{0, 1}, {0, 1}});
BENCHMARK (nodelayBlocks);

int main (int argc, char** argv)
{
    _mm_setcsr (_mm_getcsr() | 0x8040); // flush to zero, denormals are zero
    using tavelo::bench::Ratio;
    std::vector<Ratio> ratios;
    for (const char* place : {"1", "0"})
        for (const char* ramping : {"0", "1"})
        {
            const std::string tavelo = std::string ("taveloBlocks/ramping:") + ramping + "/inPlace:" + place;
            const std::string how = std::string (*place == '1' ? "in place" : "separate buffers") +
                                    (*ramping == '1' ? ", iris moved every block" : ", at rest");
            ratios.push_back ({"LV2 run() vs engine alone, 64 frames, " + how, tavelo,
                               std::string ("engineBlocks/ramping:") + ramping, false});
            ratios.push_back (
                {"LV2 run() vs x42 nodelay on two channels, 64 frames, " + how, tavelo, "nodelayBlocks", false});
        }
    return tavelo::bench::runWithRatios (argc, argv, ratios);
}
