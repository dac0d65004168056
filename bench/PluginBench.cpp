// SPDX-License-Identifier: AGPL-3.0-or-later
#include "bench/BenchReport.h"
#include "host/PluginHost.h"
#include "tavelo/PrimeDelay.h"

#include <random>

// A whole processBlock through the VST3 interface, as a host calls it on the built bundle,
// against the engine alone on the same blocks.

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int span = 48000 / blockSize * blockSize; // about a second of audio

juce::AudioBuffer<float> noise()
{
    juce::AudioBuffer<float> buffer (2, span);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < span; ++i)
            buffer.setSample (ch, i, dist (rng));
    return buffer;
}

// Blocks go through the second of noise in turn and it is restored outside the timing, so
// output never comes back as input. onBlock (block index, channel pointers) does one block.
template <typename Process>
void runBlocks (benchmark::State& state, Process&& onBlock)
{
    const auto source = noise();
    auto audio = source;
    int offset = 0, block = 0;

    for (auto _ : state)
    {
        if (offset == span)
        {
            state.PauseTiming();
            audio.makeCopyOf (source, true);
            offset = 0;
            state.ResumeTiming();
        }
        float* channels[] = {audio.getWritePointer (0) + offset, audio.getWritePointer (1) + offset};
        onBlock (block++, channels);
        benchmark::ClobberMemory();
        offset += blockSize;
    }

    state.counters["ns/frame"] = benchmark::Counter ((double)state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// With ramping set, iris alternates between 20 and 80 % every block so a ramp always runs.
float irisFor (bool ramping, int block)
{
    return ramping ? ((block & 1) ? 80.0f : 20.0f) : 60.0f;
}

void engineBlocks (benchmark::State& state)
{
    const bool ramping = state.range (0) != 0;
    tavelo::PrimeDelay engine;
    engine.prepare (sampleRate, 60.0f, 0.0f);
    runBlocks (state,
               [&] (int block, float* const* channels)
               {
                   engine.retarget (irisFor (ramping, block), 0.0f);
                   engine.processBlock (channels[0], channels[1], blockSize, false);
               });
}

// Ramping includes the host's own parameter write before each block, which is how automation
// reaches a VST3 plug-in: as a parameter change delivered with the next process call.
void vst3Blocks (benchmark::State& state)
{
    const bool ramping = state.range (0) != 0;
    juce::String error;
    auto plugin = tavelo::host::loadVst3 (juce::File (TAVELO_VST3_BUNDLE), sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    juce::AudioProcessorParameter* iris = nullptr;
    for (auto* p : plugin->getParameters())
        if (p->getName (100) == "IRIS")
            iris = p;
    if (iris == nullptr)
    {
        state.SkipWithError ("no IRIS parameter");
        return;
    }

    plugin->prepareToPlay (sampleRate, blockSize);
    juce::MidiBuffer midi;
    auto process = [&] (int block, float* const* channels)
    {
        const float value = irisFor (ramping, block) / 100.0f;
        if (block == 0 || ramping)
            iris->setValueNotifyingHost (value);
        juce::AudioBuffer<float> buffer (channels, 2, blockSize);
        plugin->processBlock (buffer, midi);
    };

    // Let the first parameter change arrive and its ramp finish before timing.
    auto warmUp = noise();
    for (int block = 0; block < 20; ++block)
    {
        float* channels[] = {warmUp.getWritePointer (0) + block * blockSize,
                             warmUp.getWritePointer (1) + block * blockSize};
        process (block, channels);
    }

    runBlocks (state, [&] (int block, float* const* channels) { process (block + 20, channels); });
    plugin->releaseResources();
}

} // namespace

BENCHMARK (engineBlocks)->ArgName ("ramping")->Arg (0)->Arg (1);
BENCHMARK (vst3Blocks)->ArgName ("ramping")->Arg (0)->Arg (1);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    return tavelo::bench::runWithRatios (argc, argv,
                                         {{"VST3 processBlock vs engine alone, 256 frames, at rest",
                                           "vst3Blocks/ramping:0", "engineBlocks/ramping:0", false},
                                          {"VST3 processBlock vs engine alone, 256 frames, automated",
                                           "vst3Blocks/ramping:1", "engineBlocks/ramping:1", false}});
}
