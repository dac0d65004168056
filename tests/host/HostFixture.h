// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "host/PluginHost.h"
#include "tests/support/common/BundleUnderTest.h"
#include "tests/support/common/ExpectedFigures.h"

#include <gtest/gtest.h>

/** Helpers for tests that load the built Tavelo.vst3 through JUCE's VST3 hosting. */
namespace tavelo::test
{

// VST3 parameter IDs as the host sees them.
constexpr juce::uint32 irisParamId = expected::irisVst3Id;
constexpr juce::uint32 wetParamId = expected::wetVst3Id;
constexpr juce::uint32 bypassParamId = expected::bypassVst3Id;

inline std::unique_ptr<juce::AudioPluginInstance> loadTavelo (double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = tavelo::host::loadVst3 (juce::File (common::vst3BundleUnderTest()), sampleRate, blockSize, error);
    if (plugin == nullptr)
        ADD_FAILURE() << "loading " << common::vst3BundleUnderTest() << " failed: " << error;
    return plugin;
}

/** The host-side parameter with the given VST3 ID, or nullptr. */
inline juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& plugin, juce::uint32 vst3Id)
{
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == juce::String (vst3Id))
                return p;
    return nullptr;
}

/** Sets a parameter as a host's automation does; it reaches the plug-in with the next block. */
inline void setParameter (juce::AudioPluginInstance& plugin, juce::uint32 vst3Id, float normalised)
{
    auto* p = parameterWithId (plugin, vst3Id);
    ASSERT_NE (p, nullptr) << "no parameter " << vst3Id;
    p->setValueNotifyingHost (normalised);
}

/** Runs `input` through the plug-in's VST3 processing in blocks of `blockSize` and returns the
    two output channels. The buffer handed over has as many channels as the wider bus. */
inline juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                        int blockSize)
{
    const int numIn = plugin.getTotalNumInputChannels();
    const int numOut = plugin.getTotalNumOutputChannels();
    const int numSamples = input.getNumSamples();
    juce::AudioBuffer<float> output (numOut, numSamples);
    juce::AudioBuffer<float> block (juce::jmax (numIn, numOut), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - start);
        block.setSize (block.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            if (ch < numIn)
                block.copyFrom (ch, 0, input, ch, start, n);
            else
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.75f, n); // must be overwritten
        }

        plugin.processBlock (block, midi);

        for (int ch = 0; ch < numOut; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }
    return output;
}

inline juce::AudioChannelSet mono()
{
    return juce::AudioChannelSet::mono();
}

inline juce::AudioChannelSet stereo()
{
    return juce::AudioChannelSet::stereo();
}

inline juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

} // namespace tavelo::test
