// SPDX-License-Identifier: AGPL-3.0-or-later
#include "jobs/RenderSource.h"

#include "hosting/DemoPhrase.h"
#include "options/RenderOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavelo::render
{

bool RenderSource::openFile (const juce::File& file, const juce::String& sourceName, juce::String& error)
{
    name = sourceName;

    if (file.isDirectory())
    {
        error = "cannot read " + name + ": it is a folder";
        return false;
    }

    if (!file.exists())
    {
        error = "cannot read " + name + ": no such file";
        return false;
    }

    reader = SoundFileReader::open (file, name, error);
    if (reader == nullptr)
        return false;

    sampleRate = reader->getSampleRate();
    numChannels = reader->getNumChannels();

    if (numChannels != 1 && numChannels != 2)
    {
        error = name + " has " + juce::String (numChannels) + " channels: Tavelo takes a mono or stereo input";
        return false;
    }

    if (!(sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate))
    {
        error = name + " plays at " + juce::String (sampleRate) + " Hz: the rates rendered are " +
                juce::String ((int)lowestSampleRate) + " to " + juce::String ((int)highestSampleRate) + " Hz";
        return false;
    }

    return true;
}

bool RenderSource::openBytes (const std::string& path, const juce::String& sourceName, juce::String& error)
{
    if (!openedByBytes.open (path))
    {
        name = sourceName;
        error =
            "cannot read " + name + ": " + (errno == ENOENT ? juce::String ("no such file") : std::strerror (errno));
        return false;
    }
    return openFile (openedByBytes.getFile(), sourceName, error);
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
    if (reader != nullptr)
        got = reader->read (block);
    else
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, demo, channel, (int)position, block.getNumSamples());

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
    if (seconds < 60.0)
        return juce::String (seconds, 3) + " s";
    if (seconds < 3600.0)
        return juce::String (seconds / 60.0, 1) + " min";
    return juce::String (seconds / 3600.0, 2) + " h";
}

} // namespace tavelo::render
