// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the renderer's tests share: a folder of their own, tavelo-render run in it as a child
// process, and audio files written and read with libsndfile.
#include "tests/support/common/ExpectedFigures.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <cstdlib>
#include <optional>
#include <sys/wait.h>
#include <vector>

namespace tavelo::test::renderer
{

using tavelo::test::expected::at22k;
using tavelo::test::expected::at44k;
using tavelo::test::expected::at48k;
using tavelo::test::expected::at96k;
using tavelo::test::expected::fullTap;
using TapTable = tavelo::test::expected::TapSamples;

struct RunResult
{
    int status = -1;
    juce::String out, err;
};

struct Wav
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
    int format = 0;                      // libsndfile's code for the container and encoding
    std::vector<std::vector<int>> steps; // integer samples, each channel, at their own width
};

inline juce::String shellQuoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

inline juce::AudioBuffer<float> impulse (int channels, int length, int at, float level = 1.0f)
{
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();
    for (int channel = 0; channel < channels; ++channel)
        audio.setSample (channel, at, level);
    return audio;
}

/** Writes audio with libsndfile: by default 32-bit float WAV, or 24-bit AIFF for a name
    ending in .aiff; format (a libsndfile format code) says otherwise. */
inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                        int format = 0)
{
    file.deleteFile();
    SF_INFO info{};
    info.samplerate = (int)sampleRate;
    info.channels = audio.getNumChannels();
    info.format = format != 0                      ? format
                  : file.hasFileExtension ("aiff") ? SF_FORMAT_AIFF | SF_FORMAT_PCM_24
                                                   : SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (sound, nullptr) << sf_strerror (nullptr);

    std::vector<float> interleaved ((size_t)(audio.getNumSamples() * audio.getNumChannels()));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            interleaved[(size_t)(i * audio.getNumChannels() + channel)] = audio.getSample (channel, i);

    EXPECT_EQ (sf_writef_float (sound, interleaved.data(), audio.getNumSamples()), audio.getNumSamples());
    EXPECT_EQ (sf_close (sound), 0);
}

/** Reads any audio file libsndfile reads; integer samples also as integers of their width. */
inline std::optional<Wav> readWav (const juce::File& file)
{
    SF_INFO info{};
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sound == nullptr)
        return std::nullopt;

    Wav result;
    result.sampleRate = info.samplerate;
    result.format = info.format;
    const auto encoding = info.format & SF_FORMAT_SUBMASK;
    result.isFloat = encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
    result.bits = encoding == SF_FORMAT_PCM_16   ? 16
                  : encoding == SF_FORMAT_PCM_24 ? 24
                  : encoding == SF_FORMAT_DOUBLE ? 64
                                                 : 32;

    std::vector<int> interleaved ((size_t)(info.frames * info.channels));
    std::vector<float> floats (interleaved.size());
    const auto frames = sf_readf_float (sound, floats.data(), info.frames);
    sf_seek (sound, 0, SEEK_SET);
    sf_readf_int (sound, interleaved.data(), info.frames);
    sf_close (sound);

    result.audio.setSize (info.channels, (int)frames);
    result.steps.resize ((size_t)info.channels);
    const int shift = 32 - (result.isFloat ? 32 : result.bits);
    for (int channel = 0; channel < info.channels; ++channel)
    {
        result.steps[(size_t)channel].resize ((size_t)frames);
        for (int i = 0; i < (int)frames; ++i)
        {
            result.audio.setSample (channel, i, floats[(size_t)(i * info.channels + channel)]);
            result.steps[(size_t)channel][(size_t)i] = interleaved[(size_t)(i * info.channels + channel)] >> shift;
        }
    }
    return result;
}

/** Lists the first samples that differ from a unit impulse at `at` scaled by `direct` on
    both sides plus its echoes of `echo` each on their sides; empty when all match exactly. */
inline juce::String mismatchesWithEchoes (const juce::AudioBuffer<float>& audio, const TapTable& table, int at,
                                          float direct, float echo)
{
    juce::StringArray found;
    for (int channel = 0; channel < 2 && found.size() < 8; ++channel)
    {
        for (int i = 0; i < audio.getNumSamples() && found.size() < 8; ++i)
        {
            float expected = i == at ? direct : 0.0f;
            for (int tap = channel; tap < 6; tap += 2)
                if (i == at + table.taps[(size_t)tap])
                    expected = echo;

            const auto actual = audio.getSample (channel, i);
            if (!juce::exactlyEqual (actual, expected))
                found.add ((channel == 0 ? "left[" : "right[") + juce::String (i) + "] = " + juce::String (actual, 9) +
                           ", expected " + juce::String (expected, 9));
        }
    }
    return found.joinIntoString ("; ");
}

/** A folder of its own for each test, where tavelo-render runs; removed afterwards. */
class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp, not a name picked as unused: ctest runs tests in parallel processes, and
        // two of them could pick the same name and share (and delete) one folder.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("tavelo-render-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        folder = juce::File (pattern);
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        folder.getSiblingFile (folder.getFileName() + ".out").deleteFile();
        folder.getSiblingFile (folder.getFileName() + ".err").deleteFile();
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Runs a shell command, with stdout and stderr caught separately. */
    RunResult runShell (const juce::String& command) const
    {
        const auto outFile = folder.getSiblingFile (folder.getFileName() + ".out");
        const auto errFile = folder.getSiblingFile (folder.getFileName() + ".err");
        const auto redirected =
            command + " >" + shellQuoted (outFile.getFullPathName()) + " 2>" + shellQuoted (errFile.getFullPathName());

        RunResult run;
        const auto status = std::system (redirected.toRawUTF8());
        run.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        run.out = outFile.loadFileAsString();
        run.err = errFile.loadFileAsString();
        return run;
    }

    /** Runs tavelo-render in the folder; commandPrefix goes before it (an env call, say). */
    RunResult render (const juce::StringArray& args, const juce::String& commandPrefix = {}) const
    {
        auto command =
            "cd " + shellQuoted (folder.getFullPathName()) + " && " + commandPrefix + " " + shellQuoted (TAVELO_RENDER);
        for (const auto& arg : args)
            command << " " << shellQuoted (arg);
        return runShell (command);
    }

    juce::StringArray listFolder() const
    {
        juce::StringArray names;
        // Hidden files too: a temporary file left behind counts.
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder;
};

} // namespace tavelo::test::renderer
