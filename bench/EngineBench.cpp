#include "PrimeDelay.h"
#include "ReferenceDelay.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{

constexpr double sampleRate = 48000.0;

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// ns per stereo frame. With ramping set, iris alternates every block so a ramp always runs.
template <typename Engine>
void runBlocks (benchmark::State& state, Engine&& processBlock)
{
    const int blockSize = (int)state.range (0);
    const bool ramping = state.range (1) != 0;
    auto left = noise ((size_t)blockSize, 1), right = noise ((size_t)blockSize, 2);
    int block = 0;

    for (auto _ : state)
    {
        const float iris = ramping ? ((block++ & 1) ? 80.0f : 20.0f) : 60.0f;
        processBlock (left.data(), right.data(), blockSize, iris);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter ((double)state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void engineBlocks (benchmark::State& state)
{
    tavelo::PrimeDelay engine;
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
    b->ArgNames ({"block", "ramping"});
    for (int ramping : {0, 1})
        for (int block : {32, 256, 4096})
            b->Args ({block, ramping});
}

} // namespace

BENCHMARK (referenceBlocks)->Apply (blockArgs);
BENCHMARK (engineBlocks)->Apply (blockArgs);
