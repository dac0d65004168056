// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP plug-in's process() as a host calls it on the built Tavelo.clap (the raw CLAP host
// of tests/support), 64-frame blocks, against the engine alone on the same host buffers: at
// rest, and with iris moved by an event at every block's first frame.

#include "bench/BenchReport.h"
#include "tavelo/PrimeDelay.h"
#include "tests/support/clap/ClapHost.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <random>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr uint32_t blockSize = 64;
constexpr uint32_t span = 48000 / blockSize * blockSize; // about a second of audio

/** The host's buffers: a second of noise as input, and an output block of its own. */
struct HostBuffers
{
    HostBuffers()
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        for (auto& channel : input)
        {
            channel.resize (span);
            for (auto& s : channel)
                s = dist (rng);
        }
        for (auto& channel : output)
            channel.assign (blockSize, 0.0f);
    }

    std::array<std::vector<float>, 2> input, output;
};

float irisFor (bool ramping, int64_t block)
{
    return ramping ? ((block & 1) ? 80.0f : 20.0f) : 60.0f;
}

void setNsPerFrame (benchmark::State& state)
{
    state.counters["ns/frame"] = benchmark::Counter ((double)state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The engine alone: the host's input block copied into its output block and processed there,
// as an effect on separate host buffers must do at the least.
void engineBlocks (benchmark::State& state)
{
    const bool ramping = state.range (0) != 0;
    HostBuffers buffers;
    tavelo::PrimeDelay engine;
    engine.prepare (sampleRate, 60.0f, 0.0f);
    int64_t block = 0;
    uint32_t offset = 0;
    for (auto _ : state)
    {
        for (size_t ch = 0; ch < 2; ++ch)
            std::copy_n (buffers.input[ch].data() + offset, blockSize, buffers.output[ch].data());
        engine.retarget (irisFor (ramping, block++), 0.0f);
        engine.processBlock (buffers.output[0].data(), buffers.output[1].data(), blockSize, false);
        benchmark::ClobberMemory();
        offset = (offset + blockSize) % span;
    }
    setNsPerFrame (state);
}

void clapBlocks (benchmark::State& state)
{
    const bool ramping = state.range (0) != 0;
    tavelo::test::clap::Module module;
    tavelo::test::clap::Host host;
    tavelo::test::clap::Instance plugin (module, host);
    if (!plugin.isValid() || !plugin.activate (sampleRate, blockSize))
    {
        state.SkipWithError ("Tavelo.clap did not load or activate");
        return;
    }
    HostBuffers buffers;
    float* out[] = {buffers.output[0].data(), buffers.output[1].data()};
    tavelo::test::clap::InputEvents events;
    events.add ({0, 0, 60.0});
    int64_t block = 0;
    uint32_t offset = 0;
    // The first value arrives and its ramp ends before the timing.
    for (; block < 40; ++block)
    {
        float* in[] = {buffers.input[0].data(), buffers.input[1].data()};
        plugin.processBlock (in, 2, out, blockSize, events);
    }
    for (auto _ : state)
    {
        events.clear();
        if (ramping)
            events.add ({0, 0, irisFor (true, block)});
        ++block;
        float* in[] = {buffers.input[0].data() + offset, buffers.input[1].data() + offset};
        plugin.processBlock (in, 2, out, blockSize, events);
        benchmark::ClobberMemory();
        offset = (offset + blockSize) % span;
    }
    setNsPerFrame (state);
}

} // namespace

BENCHMARK (engineBlocks)->ArgName ("ramping")->Arg (0)->Arg (1);
BENCHMARK (clapBlocks)->ArgName ("ramping")->Arg (0)->Arg (1);

int main (int argc, char** argv)
{
    // Denormals flushed to zero on the thread that processes, as hosts' audio threads have them.
#if defined(__SSE__)
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
    return tavelo::bench::runWithRatios (argc, argv,
                                         {{"CLAP process() vs engine alone, 64 frames, at rest (target 1.5x)",
                                           "clapBlocks/ramping:0", "engineBlocks/ramping:0", false},
                                          {"CLAP process() vs engine alone, 64 frames, iris each block (target 1.5x)",
                                           "clapBlocks/ramping:1", "engineBlocks/ramping:1", false}});
}
