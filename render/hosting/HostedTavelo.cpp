// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/hosting/HostedTavelo.h"

#include "host/PluginHost.h"
#include "plugin/processor/ParameterIds.h"
#include "tavelo/Identity.h"

#include <cmath>
#include <limits>

namespace tavelo::render::hosting
{

// Runs the plug-in offline through one instance that load creates and this object owns. prepare
// must succeed before restart or render, since it activates the instance and sizes the buffer that
// render processes in place. render pulls input from one callback, pushes processed blocks to
// another, and follows the input with silence for the tail. It does not reset the plug-in, so
// restart or prepare belongs between unrelated inputs.
HostedTavelo::HostedTavelo (std::unique_ptr<juce::AudioPluginInstance> loaded, double rate, int samplesPerBlock)
    : instance (std::move (loaded))
    , sampleRate (rate)
    , blockSize (samplesPerBlock)
{
}

HostedTavelo::~HostedTavelo()
{
    // An instance never activated, or whose last prepare failed, has nothing to release here.
    if (active)
        instance->releaseResources();
}

std::unique_ptr<HostedTavelo> HostedTavelo::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                  juce::String& error)
{
    auto instance = host::loadVst3 (bundle, sampleRate, blockSize, error,
                                    host::PluginIdentity{identity::productName, identity::companyName});
    if (instance == nullptr)
        return nullptr;

    return std::unique_ptr<HostedTavelo> (new HostedTavelo (std::move (instance), sampleRate, blockSize));
}

bool HostedTavelo::prepare (double rate, int numInputChannels, float iris, bool wet, juce::String& error)
{
    jassert (numInputChannels == 1 || numInputChannels == 2);
    if (active)
        instance->releaseResources();
    // Cleared before the steps that can fail, so that after a failed prepare neither the next one
    // nor the destructor releases the instance again.
    active = false;
    sampleRate = rate;
    inputChannels = numInputChannels;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());

    if (!instance->setBusesLayout (layout))
    {
        error = juce::String ("Tavelo refused a ") + (inputChannels == 1 ? "mono" : "stereo") +
                " input into a stereo output";
        return false;
    }

    auto* irisParameter = host::findParameter (*instance, processor::parameter_ids::iris);
    auto* wetParameter = host::findParameter (*instance, processor::parameter_ids::wet);

    if (irisParameter == nullptr || wetParameter == nullptr)
    {
        error = "the plug-in does not offer Tavelo's iris and wet parameters";
        return false;
    }

    // Set while inactive, so the values are in place when activation sets up the engine.
    // The plug-in turns the plain value into its normalised one by its own range; nine
    // significant digits carry any float exactly.
    irisParameter->setValue (irisParameter->getValueForText (juce::String::formatted ("%.9g", (double)iris)));
    // Written directly as a normalised value, the two ends of the range standing for off and on.
    wetParameter->setValue (wet ? 1.0f : 0.0f);

    instance->setNonRealtime (true);
    instance->prepareToPlay (sampleRate, blockSize);
    active = true;
    // Input and output share these channels, so there must be enough for the larger side: mono
    // into stereo needs two.
    blockBuffer.setSize (std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
                         blockSize);
    return true;
}

void HostedTavelo::restart()
{
    // Needs an earlier successful prepare, whose rate, block size, layout and parameters are kept.
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);
}

juce::int64 HostedTavelo::getTailSamples() const
{
    const auto seconds = instance->getTailLengthSeconds();
    // An infinite tail would leave render without an end, so it counts as none. A tail of 2.5
    // seconds at 48000 Hz gives 120000 samples.
    if (!std::isfinite (seconds) || seconds <= 0.0)
        return 0;

    return std::llround (seconds * sampleRate);
}

bool HostedTavelo::render (juce::int64 inputLength, const Reader& read, const Writer& write, const Progress& progress,
                           juce::int64* inputRead)
{
    const auto tail = getTailSamples();
    auto* const* channels = blockBuffer.getArrayOfWritePointers();
    const int numChannels = blockBuffer.getNumChannels();
    // Half the maximum leaves room to add the tail without overflow.
    constexpr auto unbounded = std::numeric_limits<juce::int64>::max() / 2;
    auto inputEnd = inputLength < 0 ? unbounded : inputLength;
    const auto expectedTotal = inputLength < 0 ? -1 : inputLength + tail;

    for (juce::int64 position = 0; position < inputEnd + tail;)
    {
        auto length = (int)std::min<juce::int64> (blockSize, inputEnd + tail - position);
        // The buffer still holds the previous block's output. Clearing it gives the tail silent
        // input and empties channels the reader does not fill.
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::clear (channels[channel], length);

        if (position < inputEnd)
        {
            const auto wanted = (int)std::min<juce::int64> (length, inputEnd - position);
            // Wraps the existing channel memory without copying, so the reader writes straight
            // into the block to be processed.
            juce::AudioBuffer<float> input (channels, inputChannels, wanted);
            const auto got = read (input, position);
            if (got < 0)
                return false;

            if (got < wanted) // the input ends here, and the block carries on into the tail
            {
                // With blocks of 512, position 1024, 100 samples read and a tail of 300, the input
                // ends at 1124 and the block shrinks to 400: 100 of input and 300 of tail. Later
                // rounds no longer call read.
                inputEnd = position + got;
                length = (int)std::min<juce::int64> (blockSize, inputEnd + tail - position);
                // Nothing was read and there is no tail, so no empty block reaches the plug-in or
                // the writer.
                if (length == 0)
                    break;
            }
        }

        juce::AudioBuffer<float> block (channels, numChannels, length);
        instance->processBlock (block, noMidi);

        if (!write (block))
            return false;

        position += length;
        // With an unknown length, the total passed on is a huge number until the input's end is
        // found.
        if (progress)
            progress (position, expectedTotal < 0 ? inputEnd + tail : std::max (expectedTotal, position));
    }

    // Reached only when the render runs to its end; if a callback stops it, the caller's variable
    // keeps its old value.
    if (inputRead != nullptr)
        *inputRead = inputEnd;
    return true;
}

} // namespace tavelo::render::hosting
