#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <memory>
#include <random>
#include <vector>

namespace tavelo::render
{

/** An audio file read through libsndfile, which tells the format from the content, never
    from the name. */
class SoundFileReader
{
public:
    /** Opens file; name is how messages call it (the path the user gave). On failure returns
        nullptr and sets error to one line. */
    static std::unique_ptr<SoundFileReader> open (const juce::File& file, const juce::String& name,
                                                  juce::String& error);

    ~SoundFileReader();

    double getSampleRate() const { return (double)info.samplerate; }
    int getNumChannels() const { return info.channels; }

    /** The length the header gives, in frames; -1 when it gives none (a stream of unknown
        length). It may be more than the file holds. */
    juce::int64 getClaimedFrames() const { return claimedFrames; }

    /** The length the library found the file to hold, where it knows; else the claimed one. */
    juce::int64 getExpectedFrames() const { return expectedFrames; }

    /** Fills block's channels from the current position; returns the frames read, fewer than
        asked at the end of the audio, or -1 on a read error. */
    int read (juce::AudioBuffer<float>& block);

private:
    struct Reordered;
    SoundFileReader() = default;

    SNDFILE* sound = nullptr;
    SF_INFO info{};
    std::unique_ptr<Reordered> reordered;
    juce::int64 claimedFrames = -1, expectedFrames = -1;
    std::vector<float> interleaved;
};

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
    rounded to nearest with TPDF dither (unless turned off), and samples beyond full scale
    are clipped and counted. */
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

    SNDFILE* sound = nullptr;
    juce::String name;
    OutputFormat format;
    std::vector<float> floats;
    std::vector<int> integers;
    juce::int64 clipped = 0;
    float peak = 0.0f;
    std::minstd_rand noise{0x7a76e1u}; // a fixed seed: the same render gives the same file
};

/** The file formats this libsndfile reads, one per line, as the library names them. */
juce::String describeReadableFormats();

/** Whether a file name ends in an extension the library lists for one of its formats. */
bool hasAudioFileExtension (const juce::File& file);

} // namespace tavelo::render
