// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/files/NativeNames.h"
#include "render/files/SoundFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace tavelo::render::jobs
{

/** What is rendered: an audio file, or the demo phrase in memory. */
class RenderSource
{
public:
    /** Opens an audio file, mono or stereo at a rate the renderer takes; its name is how
        messages call it. On failure sets error to one line. */
    bool openFile (const files::NamedPath& file, juce::String& error);

    /** The demo phrase at sampleRate. */
    void openDemo (double sampleRate);

    /** Fills block from position on; returns the frames filled, fewer at the end. */
    int read (juce::AudioBuffer<float>& block, juce::int64 position);

    /** The frames expected, -1 when not known before the end. */
    juce::int64 expectedLength() const;

    /** The reader of a file source, nullptr for the demo. */
    files::SoundFileReader* getReader() const { return reader.get(); }

    const juce::String& getName() const { return name; }
    double getSampleRate() const { return sampleRate; }
    int getNumChannels() const { return numChannels; }

    /** The largest magnitude among the samples read so far. */
    float getPeak() const { return peak; }

private:
    std::unique_ptr<files::SoundFileReader> reader;
    juce::AudioBuffer<float> demo;
    juce::String name;
    double sampleRate = 0.0;
    int numChannels = 0;
    float peak = 0.0f;
};

/** A length as a person reads it: seconds, minutes or hours. */
juce::String describeLength (juce::int64 frames, double sampleRate);

} // namespace tavelo::render::jobs
