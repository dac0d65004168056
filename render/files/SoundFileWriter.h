// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <memory>
#include <vector>

namespace tavelo::render::files
{

/** What the rendered file is written as. */
struct OutputFormat
{
    bool flac = false;
    int bits = 32; // 32: float samples
    bool dither = true;
};

/** A stereo result written through libsndfile to an open file descriptor: FLAC, or WAV, in
    its plain form when it is known to stay under the 4 GB a RIFF header can tell, else as RF64
    that the library writes with a RIFF header after all if it ends up small enough. Integer samples are
    rounded to nearest with TPDF dither of +-1 step (unless turned off), a block at a time,
    and samples beyond full scale are clipped and counted. The dither comes from a hash of
    each sample's place in the file, so the same render gives the same file, whatever the
    block size. */
class SoundFileWriter
{
public:
    /** Takes ownership of fd; expectedFrames is the length to come, -1 if unknown. On failure
        returns nullptr and sets error, naming name. */
    static std::unique_ptr<SoundFileWriter> create (int fd, const juce::String& name, double sampleRate,
                                                    juce::int64 expectedFrames, const OutputFormat& format,
                                                    juce::String& error);

    ~SoundFileWriter();

    bool write (const juce::AudioBuffer<float>& block);

    /** Flushes everything to the disk and closes the file; false with error set on failure. */
    bool finish (juce::String& error);

    juce::int64 getClippedSamples() const { return clipped; }
    float getPeak() const { return peak; }

private:
    SoundFileWriter() = default;
    void convert (const float* samples, int count, int channel, juce::uint64 firstFrame, bool mayClip, int* steps);

    SNDFILE* sound = nullptr;
    juce::String name;
    OutputFormat format;
    std::vector<float> floats;
    std::vector<int> integers, channelSteps;
    juce::int64 clipped = 0;
    juce::uint64 framesWritten = 0;
    float peak = 0.0f;
};

} // namespace tavelo::render::files
