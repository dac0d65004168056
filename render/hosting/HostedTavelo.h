// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tavelo::render::hosting
{

/** Tavelo loaded from a VST3 bundle through JUCE's VST3 hosting and driven as a DAW
    drives it: a mono or stereo input into the stereo output, parameters set through the
    host's parameter interface while the instance is inactive, offline processing in blocks
    of a fixed size. Use on the message thread. */
class HostedTavelo
{
public:
    /** Loads the bundle and checks that the plug-in in it is Tavelo. On failure returns
        nullptr and sets error to one line. */
    static std::unique_ptr<HostedTavelo> load (const juce::File& bundle, double sampleRate, int blockSize,
                                               juce::String& error);

    ~HostedTavelo();

    /** Negotiates inputChannels (1 or 2) into stereo, sets iris (0..100) and wet, and
        activates the instance at sampleRate; deactivates it first if it was active. */
    bool prepare (double sampleRate, int inputChannels, float iris, bool wet, juce::String& error);

    /** Reactivates the instance, which silences the echoes of everything played before. */
    void restart();

    /** The tail the plug-in reports, in samples at the current rate. */
    juce::int64 getTailSamples() const;

    /** Fills the input channels of a block with the input from a position; returns the
        samples filled: fewer than the block ends the input, -1 stops the render. */
    using Reader = std::function<int (juce::AudioBuffer<float>& block, juce::int64 position)>;
    /** Takes each processed block; false stops the render. */
    using Writer = std::function<bool (const juce::AudioBuffer<float>& block)>;
    using Progress = std::function<void (juce::int64 done, juce::int64 total)>;

    /** Plays the input, at most inputLength samples (-1: until read ends it), and then the
        tail through the plug-in, block by block. Returns false as soon as read or write
        stops it; inputRead is set to the input samples played. */
    bool render (juce::int64 inputLength, const Reader& read, const Writer& write, const Progress& progress = {},
                 juce::int64* inputRead = nullptr);

    juce::AudioPluginInstance& getInstance() { return *instance; }
    int getInputChannels() const { return inputChannels; }

private:
    explicit HostedTavelo (std::unique_ptr<juce::AudioPluginInstance>, double sampleRate, int blockSize);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate;
    int blockSize;
    int inputChannels = 2;
    bool active = false;
    juce::AudioBuffer<float> blockBuffer;
    juce::MidiBuffer noMidi;
};

} // namespace tavelo::render::hosting
