// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/jobs/RenderSource.h"

#include "render/files/FileHelpers.h"
#include "render/hosting/DemoPhrase.h"
#include "render/options/RenderOptions.h"

#include <algorithm>
#include <unistd.h>

namespace tavelo::render::jobs
{

using files::isFolder;
using files::NamedPath;
using files::SoundFileReader;
using hosting::makeDemoPhrase;
using options::highestSampleRate;
using options::lowestSampleRate;

// Gives the renderer one way to read either a sound file or the demo phrase. One of the two open
// methods must succeed before reading; whether reader is set then decides where samples and length
// come from. Each read also raises the running peak, which therefore covers the whole input only
// after the last block.
bool RenderSource::openFile (const NamedPath& file, juce::String& error)
{
    name = file.name;

    if (isFolder (file.path))
    {
        error = "cannot read " + name + ": it is a folder";
        return false;
    }

    // Checked here so that a missing file gets a plain message of its own before the reader is
    // tried.
    if (::access (file.path.c_str(), F_OK) != 0)
    {
        error = "cannot read " + name + ": no such file";
        return false;
    }

    reader = SoundFileReader::open (file.path, name, error);
    if (reader == nullptr)
        return false;

    sampleRate = reader->getSampleRate();
    numChannels = reader->getNumChannels();

    if (numChannels != 1 && numChannels != 2)
    {
        error = name + " has " + juce::String (numChannels) + " channels: Tavelo takes a mono or stereo input";
        return false;
    }

    // Written as a negated range so that a rate that is not a number is refused too.
    if (!(sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate))
    {
        error = name + " plays at " + juce::String (sampleRate) + " Hz: the rates rendered are " +
                juce::String ((int)lowestSampleRate) + " to " + juce::String ((int)highestSampleRate) + " Hz";
        return false;
    }

    return true;
}

void RenderSource::openDemo (double rate)
{
    demo = makeDemoPhrase (rate);
    name = "the demo phrase";
    sampleRate = rate;
    numChannels = demo.getNumChannels();
}

int RenderSource::read (juce::AudioBuffer<float>& block, juce::int64 position)
{
    int got = block.getNumSamples();
    // A file is read on from where the last block ended and ignores position. The demo is copied
    // from position for the full block, so the range asked for must lie inside the phrase.
    if (reader != nullptr)
        got = reader->read (block);
    else
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, demo, channel, (int)position, block.getNumSamples());

    // Only the frames just filled are measured, as the rest of a last, shorter block is not input.
    if (got > 0)
        peak = std::max (peak, block.getMagnitude (0, got));
    return got;
}

juce::int64 RenderSource::expectedLength() const
{
    return reader != nullptr ? reader->getExpectedFrames() : demo.getNumSamples();
}

juce::String describeLength (juce::int64 frames, double sampleRate)
{
    const auto seconds = (double)frames / sampleRate;
    // 59.5 seconds read 59.500 s, 90 seconds 1.5 min and 5400 seconds 1.50 h.
    if (seconds < 60.0)
        return juce::String (seconds, 3) + " s";
    if (seconds < 3600.0)
        return juce::String (seconds / 60.0, 1) + " min";
    return juce::String (seconds / 3600.0, 2) + " h";
}

} // namespace tavelo::render::jobs
