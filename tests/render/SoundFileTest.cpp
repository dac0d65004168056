// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-render on the files people have: every format libsndfile reads, told by content;
// files whose header claims more than they hold; 16- and 24-bit results rounded and dithered.
#include "tests/render/RenderFixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace tavelo::test::renderer;

constexpr int fixtureLength = 4800;

/** A 10 ms burst of 1 kHz at half scale, then silence: what a lossy encoding keeps recognisably. */
juce::AudioBuffer<float> toneBurst (int channels, double sampleRate)
{
    juce::AudioBuffer<float> audio (channels, fixtureLength);
    audio.clear();
    for (int i = 0; i < (int)(0.01 * sampleRate); ++i)
        for (int channel = 0; channel < channels; ++channel)
            audio.setSample (channel, i,
                             0.5f * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate));
    return audio;
}

juce::String firstBytes (const juce::File& file, int offset, int count)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    if ((int)bytes.getSize() < offset + count)
        return {};
    return juce::String (static_cast<const char*> (bytes.getData()) + offset, (size_t)count);
}

TEST_F (RenderTest, ReadsEveryFormatByItsContentNotItsName)
{
    struct FormatCase
    {
        const char* name;
        int format;
        bool lossless;
        const char* magic = nullptr; // bytes 8..11, where they tell the container apart
    };
    const FormatCase cases[] = {
        {"plain.wave", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, "WAVE"},
        {"no-extension", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
        {"called.aiff", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true, "WAVE"},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, true},
        {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, true},
        {"mu-law.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, false},
        {"a-law.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, false},
        {"ima-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, false},
        {"ms-adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, false},
        {"take.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, true},
        {"take.rf64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, true, "WAVE"},
        {"take.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true, "AIFC"},
        {"take.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, true},
        {"take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"take.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false},
        {"take.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
        {"take.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = file (c.name);
        writeAudio (input, c.lossless ? impulse (2, fixtureLength, 0, 0.5f) : toneBurst (2, at48k.sampleRate),
                    at48k.sampleRate, c.format);
        if (c.magic != nullptr)
            ASSERT_EQ (firstBytes (input, 8, 4), c.magic) << "the fixture is not what it says";
        const auto held = readWav (input);
        ASSERT_TRUE (held.has_value());

        const auto run = render ({c.name, "--iris", "100", "--wet", "--out", "echoes.wav"});
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_EQ (run.err, "");

        const auto output = readWav (file ("echoes.wav"));
        ASSERT_TRUE (output.has_value());
        ASSERT_EQ (output->audio.getNumChannels(), 2);
        EXPECT_EQ (output->audio.getNumSamples(), held->audio.getNumSamples() + at48k.taps[5]);

        if (c.lossless)
        {
            EXPECT_EQ (mismatchesWithEchoes (output->audio, at48k, 0, 0.0f, 0.5f * fullTap), "");
        }
        else
        {
            // Echoes only: silence up to the first tap, then the burst, decoded (some codecs
            // delay it), on the left.
            const auto firstTap = at48k.taps[0];
            EXPECT_EQ (output->audio.getMagnitude (0, firstTap), 0.0f);
            EXPECT_GT (output->audio.getMagnitude (0, firstTap, output->audio.getNumSamples() - firstTap),
                       0.6f * 0.5f * fullTap);
        }
        input.deleteFile();
    }
}

/** A 16-bit stereo WAV header at 48 kHz whose data chunk claims dataBytes. */
juce::MemoryBlock wavHeader (juce::uint32 dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int)(dataBytes + 36));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (2);
    out.writeInt (48000);
    out.writeInt (48000 * 4);
    out.writeShort (4);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int)dataBytes);
    return out.getMemoryBlock();
}

/** Frames of 16-bit stereo: the first at half scale on both sides, the rest silent. */
juce::MemoryBlock impulseFrames (int frames)
{
    juce::MemoryBlock data ((size_t)frames * 4, true);
    auto* samples = static_cast<juce::int16*> (data.getData());
    samples[0] = samples[1] = (juce::int16)juce::ByteOrder::swapIfBigEndian ((juce::uint16)16384);
    return data;
}

TEST_F (RenderTest, RendersWhatAFileHoldsAndSaysWhatItClaimed)
{
    // What a writer to a pipe leaves: a header it could not go back to, claiming 0x7FFFF000 bytes.
    constexpr juce::uint32 pipeClaim = 0x7FFFF000;
    constexpr int held = 1000;
    auto claims = wavHeader (pipeClaim);
    claims.append (impulseFrames (held).getData(), held * 4);
    ASSERT_TRUE (file ("claims.wav").replaceWithData (claims.getData(), claims.getSize()));

    // Cut short: a whole file of 2000 frames with its second half gone.
    writeAudio (file ("cut.wav"), impulse (2, 2 * held, 0, 0.5f), at48k.sampleRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto whole = file ("cut.wav").getSize();
    ASSERT_EQ (truncate (file ("cut.wav").getFullPathName().toRawUTF8(), (off_t)(whole - held * 4)), 0);

    // The same as AIFF, whose header counts frames.
    writeAudio (file ("cut.aiff"), impulse (2, 2 * held, 0, 0.5f), at48k.sampleRate);
    const auto wholeAiff = file ("cut.aiff").getSize();
    ASSERT_EQ (truncate (file ("cut.aiff").getFullPathName().toRawUTF8(), (off_t)(wholeAiff - held * 6)), 0);

    // The data chunk before the fmt chunk: valid RIFF, in an order some writers use.
    {
        juce::MemoryOutputStream out;
        const auto header = wavHeader (held * 4);
        out.write ("RIFF", 4);
        out.writeInt (4 + 8 + held * 4 + 24);
        out.write ("WAVE", 4);
        out.write ("data", 4);
        out.writeInt (held * 4);
        out << impulseFrames (held);
        out.write (static_cast<const char*> (header.getData()) + 12, 24); // its fmt chunk
        ASSERT_TRUE (file ("data-first.wav").replaceWithData (out.getData(), out.getDataSize()));
    }

    // A header and nothing after it.
    ASSERT_TRUE (file ("header-only.wav").replaceWithData (claims.getData(), 44));

    // Headers that say something else than what follows: a data size of 0 or all ones (what
    // writers that cannot go back leave), a size half of what follows, and a size followed
    // by a chunk, as it should be.
    auto withHeader = [&] (const char* name, juce::uint32 dataBytes, int frames, const juce::MemoryBlock& after = {})
    {
        auto bytes = wavHeader (dataBytes);
        bytes.append (impulseFrames (frames).getData(), (size_t)frames * 4);
        bytes.append (after.getData(), after.getSize());
        ASSERT_TRUE (file (name).replaceWithData (bytes.getData(), bytes.getSize()));
    };
    withHeader ("zero.wav", 0, held);
    withHeader ("ones.wav", 0xFFFFFFFFu, held);
    withHeader ("half.wav", held * 2, held);
    withHeader ("listed.wav", held * 4, held, juce::MemoryBlock ("LIST\x04\0\0\0INFO", 12));
    // A placeholder size and chunks after the audio, as writers that never came back leave:
    // a LIST of the program's name, and one of an odd size without its pad byte.
    const juce::MemoryBlock trailingList ("LIST\x1a\0\0\0INFOISFT\x0e\0\0\0Lavf58.76.100\0", 34);
    auto trailingTwo = trailingList;
    trailingTwo.append ("id3 \x03\0\0\0ID3", 11);
    withHeader ("placeholder-listed.wav", 0x7FFFF000u, held, trailingList);
    withHeader ("zero-listed.wav", 0, held, trailingTwo);
    writeAudio (file ("take.rf64"), impulse (2, held, 0, 0.5f), at48k.sampleRate, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    writeAudio (file ("take.aiff"), impulse (2, held, 0, 0.5f), at48k.sampleRate);

    struct HeldCase
    {
        const char* input;
        const char* prefix;
        int rendered;        // input frames rendered
        const char* warning; // the one warning, nullptr for none
        bool fails = false;
        bool bySox = false; // what sox writes to a pipe (of unknown length: a placeholder size), where installed
    };
    const bool haveSox = std::system ("sox --version >/dev/null 2>&1") == 0;
    const juce::String cutShort = "is cut short: its header claims " + juce::String (2 * held) + " frames";
    const char* halfLeftOut = "has 2000 bytes after the audio its header declares, in no chunk (0.010 s of audio); "
                              "left them out";
    const HeldCase cases[] = {
        {"claims.wav", "", held, nullptr},
        {"/dev/stdin", "cat claims.wav |", held, nullptr},
        {"zero.wav", "", held, nullptr},
        {"/dev/stdin", "cat zero.wav |", held, nullptr},
        {"/dev/stdin", "cat ones.wav |", held, nullptr},
        {"cut.wav", "", held, cutShort.toRawUTF8()},
        {"/dev/stdin", "cat cut.wav |", held, cutShort.toRawUTF8()},
        {"cut.aiff", "", held, cutShort.toRawUTF8()},
        {"/dev/stdin", "cat cut.aiff |", held, cutShort.toRawUTF8()},
        {"half.wav", "", held / 2, halfLeftOut},
        {"/dev/stdin", "cat half.wav |", held / 2, halfLeftOut},
        {"listed.wav", "", held, nullptr},
        {"/dev/stdin", "cat listed.wav |", held, nullptr},
        {"placeholder-listed.wav", "", held, nullptr},
        {"/dev/stdin", "cat placeholder-listed.wav |", held, nullptr},
        {"zero-listed.wav", "", held, nullptr},
        {"/dev/stdin", "cat zero-listed.wav |", held, nullptr},
        {"/dev/stdin", "cat take.rf64 |", held, nullptr},
        {"/dev/stdin", "cat take.aiff |", held, nullptr},
        {"/dev/stdin", "sox -q listed.wav -t wav - |", held, nullptr, false, true},
        // sox writes AIFF to a pipe with placeholder sizes, as it does WAV.
        {"/dev/stdin", "sox -q take.aiff -t aiff - |", held, nullptr, false, true},
        {"/dev/stdin",
         "tail -c +45 listed.wav | head -c 4000 | sox -q -t raw -r 48000 -c 2 -b 16 -e signed - -t wav - |", held,
         nullptr, false, true},
        {"data-first.wav", "", held, nullptr},
        {"/dev/stdin", "cat data-first.wav |", held, nullptr},
        {"header-only.wav", "", 0, nullptr, true},
    };

    const auto inputs = listFolder();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.prefix) + " " + c.input);
        if (c.bySox && !haveSox)
        {
            std::printf ("sox is not installed: \"%s\" left out\n", c.prefix);
            continue;
        }
        const auto run = render ({c.input, "--iris", "100", "--wet", "--out", "result.wav"}, c.prefix);

        if (c.fails)
        {
            EXPECT_EQ (run.status, 1);
            EXPECT_EQ (run.err, juce::String ("tavelo-render: cannot read ") + c.input + ": it holds no audio\n");
            EXPECT_EQ (listFolder(), inputs);
            continue;
        }

        ASSERT_EQ (run.status, 0) << run.err;
        if (c.warning == nullptr)
        {
            EXPECT_EQ (run.err, "");
        }
        else
        {
            EXPECT_TRUE (run.err.startsWith (juce::String ("tavelo-render: warning: ") + c.input + " " + c.warning))
                << run.err;
            EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << "not one line: " << run.err;
        }

        const auto output = readWav (file ("result.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->audio.getNumSamples(), c.rendered + at48k.taps[5]);
        EXPECT_EQ (mismatchesWithEchoes (output->audio, at48k, 0, 0.0f, 0.5f * fullTap), "");
        file ("result.wav").deleteFile();
    }
}

TEST_F (RenderTest, IntegerResultsRoundToNearest)
{
    // Iris 0, dry: the input comes out as it went in, so each sample shows the rounding.
    // Fractions of a step: truncation would give the step below for every one of them.
    const double fractions[] = {100.75, 100.25, -100.75, -100.25, 0.6, -0.6, 7.5001};
    const std::vector<int> nearest{101, 100, -101, -100, 1, -1, 8};

    for (const int bits : {16, 24})
    {
        SCOPED_TRACE (juce::String (bits) + " bits");
        const auto scale = std::ldexp (1.0, bits - 1);
        juce::AudioBuffer<float> input (1, (int)std::size (fractions));
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (0, i, (float)(fractions[i] / scale));
        writeAudio (file ("fractions.wav"), input, at48k.sampleRate);

        const auto run =
            render ({"fractions.wav", "--bits", juce::String (bits), "--dither", "none", "--out", "rounded.wav"});
        ASSERT_EQ (run.status, 0) << run.err;
        const auto output = readWav (file ("rounded.wav"));
        ASSERT_TRUE (output.has_value());
        ASSERT_EQ (output->bits, bits);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& steps = output->steps[(size_t)channel];
            EXPECT_EQ (std::vector<int> (steps.begin(), steps.begin() + (long)nearest.size()), nearest);
        }
    }
}

TEST_F (RenderTest, IntegerResultsAreDitheredUnlessAskedNot)
{
    // A quarter of a 16-bit step held for a second: rounding alone gives silence; triangular
    // dither gives -1, 0 and +1 steps averaging the quarter.
    constexpr int length = 48000;
    juce::AudioBuffer<float> input (1, length);
    for (int i = 0; i < length; ++i)
        input.setSample (0, i, 0.25f / 32768.0f);
    writeAudio (file ("quarter.wav"), input, at48k.sampleRate);

    for (const bool dither : {true, false})
    {
        SCOPED_TRACE (dither ? "dithered" : "--dither none");
        juce::StringArray args{"quarter.wav", "--bits", "16", "--out", "q.wav"};
        if (!dither)
            args.addArray ({"--dither", "none"});

        const auto run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_EQ (run.err, "");
        const auto output = readWav (file ("q.wav"));
        ASSERT_TRUE (output.has_value());

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& steps = output->steps[(size_t)channel];
            int lowest = 0, highest = 0;
            double sum = 0.0;
            for (int i = 0; i < length; ++i)
            {
                lowest = std::min (lowest, steps[(size_t)i]);
                highest = std::max (highest, steps[(size_t)i]);
                sum += steps[(size_t)i];
            }
            EXPECT_EQ (lowest, dither ? -1 : 0);
            EXPECT_EQ (highest, dither ? 1 : 0);
            EXPECT_NEAR (sum / length, dither ? 0.25 : 0.0, 0.02);
        }
    }
}

TEST_F (RenderTest, TheSameRenderGivesTheSameFile)
{
    // Quiet noise, with some samples right at full scale: dithered integer results are the
    // same bytes run after run and whatever the block size, and the dither does change them.
    juce::AudioBuffer<float> input (2, 20000);
    juce::Random random (42);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (channel, i, (random.nextFloat() - 0.5f) * (i % 997 == 0 ? 2.0f : 0.001f));
    writeAudio (file ("noise.wav"), input, at48k.sampleRate);

    for (const auto* bits : {"16", "24"})
    {
        SCOPED_TRACE (juce::String (bits) + " bits");
        const juce::StringArray runs[] = {
            {"noise.wav", "--iris", "60", "--bits", bits, "--out", "a.wav"},
            {"noise.wav", "--iris", "60", "--bits", bits, "--out", "b.wav"},
            {"noise.wav", "--iris", "60", "--bits", bits, "--block-size", "77", "--out", "c.wav"},
            {"noise.wav", "--iris", "60", "--bits", bits, "--dither", "none", "--out", "d.wav"},
        };
        for (const auto& args : runs)
        {
            const auto run = render (args);
            ASSERT_EQ (run.status, 0) << run.err;
        }

        juce::MemoryBlock a, b, c, d;
        ASSERT_TRUE (file ("a.wav").loadFileAsData (a) && file ("b.wav").loadFileAsData (b) &&
                     file ("c.wav").loadFileAsData (c) && file ("d.wav").loadFileAsData (d));
        EXPECT_TRUE (a == b) << "two runs differ";
        EXPECT_TRUE (a == c) << "another block size gives another file";
        EXPECT_FALSE (a == d) << "the dither changed nothing";
    }
}

TEST_F (RenderTest, ClippedSamplesAreCountedAndReported)
{
    // Ten frames at 1.5 on both sides: a float file holds them, integers clip twenty samples.
    juce::AudioBuffer<float> input (2, 100);
    input.clear();
    for (int i = 0; i < 10; ++i)
        for (int channel = 0; channel < 2; ++channel)
            input.setSample (channel, i, 1.5f);
    writeAudio (file ("loud.wav"), input, at48k.sampleRate);

    struct ClipCase
    {
        const char* bits;
        const char* out;
        int top; // the first sample, in steps (float: none)
    };
    for (const auto& c :
         {ClipCase{"16", "loud16.wav", 32767}, ClipCase{"24", "loud24.flac", 8388607}, ClipCase{"32", "loud32.wav", 0}})
    {
        SCOPED_TRACE (c.out);
        const auto run = render ({"loud.wav", "--bits", c.bits, "--out", c.out});
        ASSERT_EQ (run.status, 0) << run.err;
        const auto output = readWav (file (c.out));
        ASSERT_TRUE (output.has_value());

        if (c.top == 0)
        {
            EXPECT_EQ (run.err, "");
            EXPECT_EQ (output->audio.getSample (0, 0), 1.5f);
            continue;
        }
        EXPECT_TRUE (run.err.startsWith (juce::String ("tavelo-render: warning: 20 samples clipped in ") + c.out))
            << run.err;
        EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << "not one line: " << run.err;
        EXPECT_EQ (output->steps[0][0], c.top);
        EXPECT_EQ (output->steps[1][9], c.top);
    }
}

TEST_F (RenderTest, ClippingAdviceFitsWhatClips)
{
    // A fifth of a second at a steady level: the three echoes on each side add up with the
    // direct signal, so the sum clips where the level alone does not.
    struct AdviceCase
    {
        float level;
        juce::StringArray args;
        bool inputClips; // with the direct signal in, a lower --iris cannot help
    };
    const AdviceCase cases[] = {
        {1.5f, {"--iris", "0"}, true},
        {1.5f, {"--iris", "20"}, true},
        {0.9f, {"--iris", "100"}, false},
        {1.5f, {"--iris", "100", "--wet"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.level) + " " + c.args.joinIntoString (" "));
        juce::AudioBuffer<float> input (2, 9600);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (input.getWritePointer (channel), c.level, input.getNumSamples());
        writeAudio (file ("steady.wav"), input, at48k.sampleRate);

        auto args = c.args;
        args.addArray ({"steady.wav", "--bits", "24", "--out", "steady24.wav"});
        const auto run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_TRUE (run.err.startsWith ("tavelo-render: warning: ")) << run.err;
        EXPECT_TRUE (run.err.contains ("--bits 32 keeps them")) << run.err;
        EXPECT_EQ (run.err.contains ("or lower --iris"), !c.inputClips) << run.err;
        EXPECT_EQ (run.err.contains ("the input itself goes beyond full scale (peak 3.5 dBFS)"), c.inputClips)
            << run.err;
    }
}

TEST_F (RenderTest, EachFaultOfAnInputIsOneLineOfOurs)
{
    // Noise, and noise behind the first bytes of an MPEG frame, which sets the MP3 decoder
    // talking; the same from a pipe.
    juce::Random random (27);
    juce::MemoryOutputStream noise, mpegNoise;
    mpegNoise.write ("\xff\xfb\x90\x64", 4);
    for (int i = 0; i < 50000; ++i)
    {
        const auto byte = (char)random.nextInt (256);
        noise.writeByte (byte);
        mpegNoise.writeByte (byte);
    }
    ASSERT_TRUE (file ("noise.wav").replaceWithData (noise.getData(), noise.getDataSize()));
    ASSERT_TRUE (file ("noise.mp3").replaceWithData (mpegNoise.getData(), mpegNoise.getDataSize()));

    const char* notAudio = ": not an audio file this program reads (--help lists the formats it reads)\n";
    struct FaultCase
    {
        const char* input;
        const char* prefix;
        juce::String expected;
    };
    const FaultCase cases[] = {
        {"noise.wav", "", juce::String ("tavelo-render: cannot read noise.wav") + notAudio},
        {"noise.mp3", "", juce::String ("tavelo-render: cannot read noise.mp3") + notAudio},
        {"-", "cat noise.wav |", juce::String ("tavelo-render: cannot read standard input") + notAudio},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.prefix) + " " + c.input);
        const auto run = render ({c.input, "--out", "out.wav"}, c.prefix);
        EXPECT_EQ (run.status, 1);
        EXPECT_EQ (run.err, c.expected);
        EXPECT_FALSE (file ("out.wav").exists());
    }

    // Help and version that cannot be written are a failure, said so.
    for (const auto* option : {"--help", "--version"})
    {
        SCOPED_TRACE (option);
        const auto run = runShell ("{ " + shellQuoted (TAVELO_RENDER) + " " + option + " > /dev/full; }");
        EXPECT_EQ (run.status, 1);
        EXPECT_EQ (run.err, "tavelo-render: cannot write to standard output: No space left on device\n");
    }
}

TEST_F (RenderTest, AnInputTheUserMayNotReadIsSaidToBeSo)
{
    // Root may read anything: as root, the renderer runs as nobody.
    juce::String asUser;
    if (geteuid() == 0)
    {
        if (!juce::File ("/usr/bin/setpriv").existsAsFile())
            GTEST_SKIP() << "running as root without setpriv (util-linux) to run the renderer as an ordinary user";
        asUser = "env -u DISPLAY -u XAUTHORITY setpriv --reuid=65534 --regid=65534 --clear-groups";
        ASSERT_EQ (chown (folder.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }
    writeAudio (file ("locked.wav"), impulse (2, 64, 0), at48k.sampleRate);
    ASSERT_EQ (chmod (file ("locked.wav").getFullPathName().toRawUTF8(), 0), 0);

    const auto run = render ({"locked.wav", "--out", "out.wav"}, asUser);
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (run.err, "tavelo-render: cannot read locked.wav: no permission to read it (mode 0000)\n");
    EXPECT_FALSE (file ("out.wav").exists());
}

TEST_F (RenderTest, AnMp3IsNeverSaidToBeCutShort)
{
    juce::AudioBuffer<float> tone (2, 44100 * 3);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            tone.setSample (channel, i, 0.25f * std::sin (0.06f * (float)i));
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (sf_format_check (&info) == 0)
        GTEST_SKIP() << "this libsndfile writes no MP3";
    writeAudio (file ("counted.mp3"), tone, 44100.0, info.format);

    // Without the first frame, the one that counts the frames (many encoders write none),
    // from the frame of the lowest bit rate: the length the library gives before decoding is
    // then an estimate from the file's size and that frame's rate, more than it holds.
    juce::MemoryBlock mp3;
    ASSERT_TRUE (file ("counted.mp3").loadFileAsData (mp3));
    const auto* bytes = static_cast<const unsigned char*> (mp3.getData());
    constexpr int kilobits[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    constexpr int rates[] = {44100, 48000, 32000, 0};
    size_t lowest = 0;
    for (size_t at = 0; at + 4 <= mp3.getSize() && bytes[at] == 0xff && (bytes[at + 1] & 0xfe) == 0xfa;)
    {
        const auto header = bytes[at + 2];
        if (at > 0 && (lowest == 0 || (header >> 4) < (bytes[lowest + 2] >> 4)))
            lowest = at;
        const auto length = 144000 * kilobits[header >> 4] / std::max (1, rates[(header >> 2) & 3]);
        if (length == 0)
            break;
        at += (size_t)(length + ((header >> 1) & 1));
    }
    ASSERT_GT (lowest, 0u) << "not MPEG-1 layer III frames";
    ASSERT_TRUE (file ("estimated.mp3").replaceWithData (bytes + lowest, mp3.getSize() - lowest));

    for (const auto* name : {"counted.mp3", "estimated.mp3"})
        for (const bool piped : {false, true})
        {
            SCOPED_TRACE (juce::String (name) + (piped ? " from a pipe" : ""));
            const auto run = piped ? render ({"-", "--out", "out.wav"}, "cat " + juce::String (name) + " |")
                                   : render ({name, "--out", "out.wav"});
            EXPECT_EQ (run.status, 0) << run.err;
            EXPECT_EQ (run.err, "");
        }
}

} // namespace
