// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/files/SoundFileWriter.h"
#include "render/files/VirtualSoundFile.h"
#include "render/files/WaveLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tavelo::render::files
{

struct ReorderedWave;

/** An audio file read through libsndfile, which tells the format from the content, never
    from the name. A WAV file or stream whose data size is a placeholder (what a writer to a
    pipe leaves) is read to its end; one whose declared data is followed by bytes in no
    chunk is read as declared, and says how much it left out. */
class SoundFileReader
{
public:
    /** Opens the file path names; name is how messages call it (the path the user gave). On
        failure returns nullptr and sets error to one line. */
    static std::unique_ptr<SoundFileReader> open (const std::filesystem::path& path, const juce::String& name,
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

    /** Once the audio is read: a warning when bytes outside any chunk follow the declared
        data (a stream is read to its end to count them), else empty. */
    juce::String finishReading();

private:
    SoundFileReader() = default;
    bool openStream (const std::filesystem::path& path, juce::String& error);
    bool openAsRaw (std::unique_ptr<VirtualSoundFile> bytes, const SF_INFO& format);
    void checkWaveLayout (const juce::File& file);
    juce::String describeLeftOut (juce::int64 bytes) const;

    SNDFILE* sound = nullptr;
    SF_INFO info{};
    juce::String name;
    std::unique_ptr<ReorderedWave> reordered;
    std::unique_ptr<VirtualSoundFile> rawBytes;
    std::optional<WaveLayout> streamLayout; // a stream's, to count what follows its data
    int openedFile = -1;                    // a regular file, opened by its path
    int spool = -1;                         // a stream that is no plain WAV, held in a file of no name
    juce::int64 leftOutBytes = 0;
    juce::int64 claimedFrames = -1, expectedFrames = -1;
    std::vector<float> interleaved;
};

/** The file formats this libsndfile reads, one per line, as the library names them. */
juce::String describeReadableFormats();

/** Whether a file name ends in an extension the library lists for one of its formats. */
bool hasAudioFileExtension (const std::filesystem::path& path);

} // namespace tavelo::render::files
