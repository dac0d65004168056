// SPDX-License-Identifier: AGPL-3.0-or-later
#include "bench/BenchReport.h"
#include "tavelo/PrimeDelay.h"
#include "tests/support/engine/ReferenceDelay.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace reference = tavelo::test::engine;

namespace
{

constexpr double sampleRate = 48000.0;

// The fixed seed makes the sequence repeatable, so the engine and the reference are timed on
// identical samples.
std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// ns per stereo frame. Blocks go through about a second of noise in turn, as a host's do, so
// the output never comes back as input; the noise is restored outside the timing. With
// ramping set, iris alternates every block so a ramp always runs.
template <typename Engine>
void runBlocks (benchmark::State& state, Engine&& processBlock)
{
    const int blockSize = (int)state.range (0);
    const bool ramping = state.range (1) != 0;
    // Whole blocks that fit in a second, and at least one: 256 frames give 187 blocks, or 47872
    // frames, and 4096 give 11, or 45056.
    const size_t span = (size_t)std::max (1, (int)sampleRate / blockSize) * (size_t)blockSize;
    const auto sourceLeft = noise (span, 1), sourceRight = noise (span, 2);
    auto left = sourceLeft, right = sourceRight;
    size_t offset = 0;
    int block = 0;

    for (auto _ : state)
    {
        // The span is a multiple of the block size, so the offset lands on it exactly and no block
        // runs past the end of the buffers.
        if (offset == span)
        {
            state.PauseTiming();
            left = sourceLeft;
            right = sourceRight;
            offset = 0;
            state.ResumeTiming();
        }
        // The count goes on across restores, so the values keep alternating: 20 for the first
        // block, 80 for the second.
        const float iris = ramping ? ((block++ & 1) ? 80.0f : 20.0f) : 60.0f;
        processBlock (left.data() + offset, right.data() + offset, blockSize, iris);
        // Together these keep the compiler from dropping the processing because nothing reads its
        // output.
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
        offset += (size_t)blockSize;
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // A rate would be frames per second; inverted, it is seconds per frame, which the console
    // prints with an SI prefix such as n.
    state.counters["ns/frame"] = benchmark::Counter ((double)state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineBlocks (benchmark::State& state)
{
    tavelo::PrimeDelay engine;
    // Prepared with the same iris that runBlocks passes at rest, so the target does not move in
    // those runs.
    engine.prepare (sampleRate, 60.0f, 0.0f);
    runBlocks (state,
               [&] (float* l, float* r, int n, float iris)
               {
                   engine.retarget (iris, 0.0f);
                   engine.processBlock (l, r, n, false);
               });
}

void referenceBlocks (benchmark::State& state)
{
    reference::Delay ref;
    ref.prepare (sampleRate, 60.0f, 0.0f);
    runBlocks (state, [&] (float* l, float* r, int n, float iris) { ref.processBlock (l, r, n, false, iris, 0.0f); });
}

void blockArgs (benchmark::internal::Benchmark* b)
{
    // The order must match state.range (0) and state.range (1) in runBlocks, and the names become
    // part of each benchmark's name, which main spells out again.
    b->ArgNames ({"block", "ramping"});
    for (int ramping : {0, 1})
        for (int block : {32, 256, 4096})
            b->Args ({block, ramping});
}

} // namespace

BENCHMARK (referenceBlocks)->Apply (blockArgs);
BENCHMARK (engineBlocks)->Apply (blockArgs);

int main (int argc, char** argv)
{
    std::vector<tavelo::bench::Ratio> ratios;
    for (const char* ramping : {"0", "1"})
        for (const char* block : {"32", "256", "4096"})
        {
            // Gives, for example, engineBlocks/block:32/ramping:0, the name the library builds
            // from the function and blockArgs; a change to either must be repeated here.
            const auto args = std::string ("/block:") + block + "/ramping:" + ramping;
            ratios.push_back ({std::string ("engine vs reference, ") + block + " frames" +
                                   (ramping[0] == '1' ? ", ramp running" : ", at rest"),
                               "engineBlocks" + args, "referenceBlocks" + args});
        }
    return tavelo::bench::runWithRatios (argc, argv, std::move (ratios));
}
