// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/editor/ValueDelivery.h"
#include "tavelo/PrimeDelay.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tavelo::processor
{

class FiniteParameter;

/** The effect: stereo or mono in, stereo out, a thin shell over tavelo::PrimeDelay. */
class TaveloProcessor : public juce::AudioProcessor
{
public:
    TaveloProcessor();
    ~TaveloProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** For a plug-in client: processBlock on the host's own buffers, in place, with no
        framework buffer around them. Real-time safe. */
    void processInPlace (float* left, float* right, int numSamples, bool monoInput);

    /** setStateInformation, telling whether the block was taken (false: refused, nothing changed). */
    bool restoreState (const void* data, int sizeInBytes);

    /** How the client that made this processor tells the parameters' listeners of the host's
        values: the editor follows the values accordingly. Known from the framework's wrapper
        type for its clients; a client of our own that is not one of them says so here. */
    editor::ValueDelivery getValueDelivery() const noexcept { return valueDelivery; }
    void setValueDelivery (editor::ValueDelivery delivery) noexcept { valueDelivery = delivery; }

    juce::AudioProcessorValueTreeState apvts;

private:
    /** New ramp targets from the parameters, when their values changed since the last ones;
        in the first block after prepareToPlay, the gains snapped to them instead. */
    void followParameters();
    void retargetFromParameters();

    tavelo::PrimeDelay primeDelay;
    // Read for their plain values straight from the parameters, not from the tree's copies:
    // a host's values sent inside a block reach the parameters at once, the tree later.
    FiniteParameter* irisParameter = nullptr;
    FiniteParameter* wetParameter = nullptr;
    // The normalised values the ramps were last retargeted to: unchanged, so are the targets.
    // NaN after the engine set its gains another way.
    float retargetedIris = std::numeric_limits<float>::quiet_NaN();
    float retargetedWet = std::numeric_limits<float>::quiet_NaN();
    float irisPlain = 0.0f, wetPlain = 0.0f;
    // Set by prepareToPlay: the values a host sets before the first block are where the sound
    // starts, with no ramp from the ones the engine was prepared with.
    bool startPending = false;
    editor::ValueDelivery valueDelivery = editor::valueDeliveryFor (wrapperType);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaveloProcessor)
};

} // namespace tavelo::processor
