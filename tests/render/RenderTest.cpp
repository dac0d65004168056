// tavelo-render, run as a child process on real files, loading the built Tavelo.vst3.
#include "ExpectedFigures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <sys/wait.h>

namespace
{

using tavelo::expected::at22k;
using tavelo::expected::at44k;
using tavelo::expected::at48k;
using tavelo::expected::at96k;
using tavelo::expected::fullTap;
using TapTable = tavelo::expected::TapSamples;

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
};

juce::String shellQuoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

juce::AudioBuffer<float> impulse (int channels, int length, int at, float level = 1.0f)
{
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();
    for (int channel = 0; channel < channels; ++channel)
        audio.setSample (channel, at, level);
    return audio;
}

/** Writes 32-bit float WAV, or 24-bit AIFF for a name ending in .aiff. */
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const bool isAiff = file.hasFileExtension ("aiff");
    auto& format = isAiff ? static_cast<juce::AudioFormat&> (aiff) : wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned)audio.getNumChannels(), isAiff ? 24 : 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

std::optional<Wav> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return std::nullopt;

    Wav result;
    result.sampleRate = reader->sampleRate;
    result.bits = (int)reader->bitsPerSample;
    result.isFloat = reader->usesFloatingPointData;
    result.audio.setSize ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&result.audio, 0, result.audio.getNumSamples(), 0, true, true);
    return result;
}

/** Lists the first samples that differ from a unit impulse at `at` scaled by `direct` on
    both sides plus its echoes of `echo` each on their sides; empty when all match exactly. */
juce::String mismatchesWithEchoes (const juce::AudioBuffer<float>& audio, const TapTable& table, int at, float direct,
                                   float echo)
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
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("tavelo-render-test", "");
        ASSERT_TRUE (folder.createDirectory());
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

struct ImpulseCase
{
    const char* input;
    float level; // of the input impulse
    const TapTable* table;
    const char* iris;
    bool wet;
    const char* blockSize;
    float direct, echo;
};

TEST_F (RenderTest, ImpulseEchoesLandOnTheExactSamples)
{
    const ImpulseCase cases[] = {
        {"impulse.wav", 1.0f, &at44k, "100", true, "512", 0.0f, fullTap},
        {"impulse.wav", 1.0f, &at44k, "100", true, "1", 0.0f, fullTap},
        {"impulse.wav", 1.0f, &at48k, "100", true, "100", 0.0f, fullTap},
        {"impulse.wav", 1.0f, &at48k, "50", false, "4096", 1.0f, 0.25f * fullTap},
        // 24-bit AIFF holds 0.5 exactly (and 1.0 not).
        {"impulse.aiff", 0.5f, &at22k, "100", true, "512", 0.0f, 0.5f * fullTap},
        {"impulse.aiff", 0.5f, &at96k, "100", false, "480", 0.5f, 0.5f * fullTap},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " at " + juce::String (c.table->sampleRate) + " Hz, iris " + c.iris +
                      (c.wet ? ", wet" : ", dry") + ", blocks of " + c.blockSize);

        constexpr int inputLength = 16;
        writeAudio (file (c.input), impulse (2, inputLength, 0, c.level), c.table->sampleRate);

        juce::StringArray args{c.input, "--iris", c.iris, "--block-size", c.blockSize, "--out", "echoes.wav"};
        if (c.wet)
            args.add ("--wet");

        const auto run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_EQ (run.err, "");

        const auto output = readWav (file ("echoes.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->sampleRate, c.table->sampleRate);
        EXPECT_TRUE (output->isFloat);
        ASSERT_EQ (output->audio.getNumChannels(), 2);
        EXPECT_EQ (output->audio.getNumSamples(), inputLength + c.table->taps[5]);
        EXPECT_EQ (mismatchesWithEchoes (output->audio, *c.table, 0, c.direct, c.echo), "");
    }
}

TEST_F (RenderTest, MonoInputGivesStereoOutput)
{
    // The mono input itself is the echoes' source (a stereo file with silence on the
    // right would give half), and the direct sound goes to both sides.
    writeAudio (file ("mono.wav"), impulse (1, 8, 0), at44k.sampleRate);

    const auto run = render ({"mono.wav", "--iris", "100", "--out", "stereo.wav"});
    ASSERT_EQ (run.status, 0) << run.err;

    const auto output = readWav (file ("stereo.wav"));
    ASSERT_TRUE (output.has_value());
    ASSERT_EQ (output->audio.getNumChannels(), 2);
    EXPECT_EQ (output->audio.getNumSamples(), 8 + at44k.taps[5]);
    EXPECT_EQ (mismatchesWithEchoes (output->audio, at44k, 0, 1.0f, fullTap), "");
}

TEST_F (RenderTest, TheTailCarriesTheLastEchoOfTheLastSample)
{
    constexpr int inputLength = 2000;
    writeAudio (file ("late.wav"), impulse (2, inputLength, inputLength - 1), at48k.sampleRate);

    const auto run = render ({"late.wav", "--iris", "100", "--wet", "--block-size", "333", "--out", "tail.wav"});
    ASSERT_EQ (run.status, 0) << run.err;

    const auto output = readWav (file ("tail.wav"));
    ASSERT_TRUE (output.has_value());
    ASSERT_EQ (output->audio.getNumSamples(), inputLength + at48k.taps[5]);
    EXPECT_EQ (output->audio.getSample (1, output->audio.getNumSamples() - 1), fullTap);
    EXPECT_EQ (mismatchesWithEchoes (output->audio, at48k, inputLength - 1, 0.0f, fullTap), "");
}

TEST_F (RenderTest, WritesTheSampleFormatAskedFor)
{
    struct FormatCase
    {
        const char* bits;
        int expectedBits;
        bool isFloat;
        float tolerance;
    };
    const FormatCase cases[] = {{nullptr, 32, true, 0.0f}, {"24", 24, false, 1.0e-6f}, {"16", 16, false, 1.0e-4f}};

    writeAudio (file ("in.wav"), impulse (2, 4, 0, 0.5f), at48k.sampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits != nullptr ? c.bits : "default");
        juce::StringArray args{"in.wav", "--out", "formatted.wav"};
        if (c.bits != nullptr)
            args.addArray ({"--bits", c.bits});

        const auto run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;

        const auto output = readWav (file ("formatted.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->bits, c.expectedBits);
        EXPECT_EQ (output->isFloat, c.isFloat);
        EXPECT_NEAR (output->audio.getSample (0, 0), 0.5f, c.tolerance);
        EXPECT_NEAR (output->audio.getSample (1, 0), 0.5f, c.tolerance);
    }
}

TEST_F (RenderTest, WithoutInputRendersTheDemoPhrase)
{
    // Iris 0 and wet off pass the phrase through unchanged, then the tail's silence.
    const auto dry = render ({"--sample-rate", "44100"});
    ASSERT_EQ (dry.status, 0) << dry.err;
    EXPECT_EQ (listFolder(), juce::StringArray ("tavelo-demo.wav"));

    const auto phrase = readWav (file ("tavelo-demo.wav"));
    ASSERT_TRUE (phrase.has_value());
    EXPECT_EQ (phrase->sampleRate, 44100.0);
    ASSERT_EQ (phrase->audio.getNumChannels(), 2);
    const auto phraseLength = (int)std::llround (3.75 * 44100.0);
    ASSERT_EQ (phrase->audio.getNumSamples(), phraseLength + at44k.taps[5]);
    EXPECT_NEAR (phrase->audio.getMagnitude (0, phraseLength), 0.5f, 1.0e-6f);
    EXPECT_EQ (phrase->audio.getMagnitude (phraseLength, at44k.taps[5]), 0.0f);

    // The phrase ends on a lone wood block (3.00 to 3.06 s) and silence: with the echoes
    // on, the block comes back in that silence.
    const auto echoed = render ({"--sample-rate", "44100", "--iris", "60", "--out", "echoed.wav"});
    ASSERT_EQ (echoed.status, 0) << echoed.err;
    const auto withEchoes = readWav (file ("echoed.wav"));
    ASSERT_TRUE (withEchoes.has_value());
    const auto afterBlock = (int)std::llround (3.07 * 44100.0), echoesEnd = (int)std::llround (3.25 * 44100.0);
    EXPECT_EQ (phrase->audio.getMagnitude (afterBlock, echoesEnd - afterBlock), 0.0f);
    EXPECT_GT (withEchoes->audio.getMagnitude (afterBlock, echoesEnd - afterBlock), 0.01f);
}

TEST_F (RenderTest, PlotsTheImpulseResponse)
{
    // Only a picture asked for: no audio file appears. All-silent settings plot too.
    for (const juce::StringArray& settings : {juce::StringArray{"--iris", "60"}, juce::StringArray{"--wet"}})
    {
        SCOPED_TRACE (settings.joinIntoString (" "));
        file ("ir.png").deleteFile();

        auto args = settings;
        args.addArray ({"--plot", "ir.png"});
        const auto run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_EQ (listFolder(), juce::StringArray ("ir.png"));

        const auto image = juce::ImageFileFormat::loadFrom (file ("ir.png"));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1200);
        EXPECT_EQ (image.getHeight(), 640);
    }
}

/** Mean absolute difference of the red, green and blue levels (0..255) of two pictures of
    the same size. */
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    double total = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) +
                     std::abs (p.getBlue() - q.getBlue());
        }
    }
    return total / (3.0 * a.getWidth() * a.getHeight());
}

TEST_F (RenderTest, PicturesTheEditorAtTheIrisValue)
{
    // Each run gets an X server of its own: on a shared display another test's window
    // could lie over the editor's while its pixels are read back.
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs xvfb-run";
    const juce::String ownDisplay = "xvfb-run -a -s '-screen 0 1280x1024x24'";

    // The hosted editor, grabbed from the screen, against the same editor painted in this
    // build without a host (tavelo-snapshot): alike but for rounding, at either value.
    juce::Image hosted[2];
    for (const int iris : {0, 100})
    {
        SCOPED_TRACE ("iris " + juce::String (iris));
        const auto name = "hosted-" + juce::String (iris) + ".png",
                   reference = "painted-" + juce::String (iris) + ".png";

        const auto run = render ({"--iris", juce::String (iris), "--editor", name}, ownDisplay);
        ASSERT_EQ (run.status, 0) << run.err;
        const auto painted = runShell ("cd " + shellQuoted (folder.getFullPathName()) + " && " +
                                       shellQuoted (TAVELO_SNAPSHOT) + " " + juce::String (iris) + " " + reference);
        ASSERT_EQ (painted.status, 0) << painted.err;

        auto& picture = hosted[iris == 0 ? 0 : 1];
        picture = juce::ImageFileFormat::loadFrom (file (name));
        const auto expected = juce::ImageFileFormat::loadFrom (file (reference));
        ASSERT_TRUE (picture.isValid());
        ASSERT_TRUE (expected.isValid());
        ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (720, 480));
        ASSERT_EQ (expected.getBounds(), picture.getBounds());
        EXPECT_LT (meanDifference (picture, expected), 0.5);
    }

    EXPECT_GT (meanDifference (hosted[0], hosted[1]), 1.0) << "the picture does not follow --iris";
}

TEST_F (RenderTest, HelpListsEveryOption)
{
    const auto run = render ({"--help"});
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (run.err, "");
    for (const auto* option : {"--iris", "--wet", "--block-size", "--sample-rate", "--out", "--bits", "--plot",
                               "--editor", "--plugin", "--help"})
        EXPECT_TRUE (run.out.contains (option)) << option;
    EXPECT_TRUE (run.out.contains ("FLAC")) << "says nothing of the formats left out";
    EXPECT_EQ (listFolder(), juce::StringArray());
}

struct BadCase
{
    juce::StringArray args;
    const char* expected; // part of the one-line message
    const char* commandPrefix = "";
};

TEST_F (RenderTest, EachBadInputGetsItsErrorAndWritesNothing)
{
    writeAudio (file ("in.wav"), impulse (2, 64, 0), at48k.sampleRate);
    writeAudio (file ("three.wav"), impulse (3, 64, 0), at48k.sampleRate);
    ASSERT_TRUE (file ("notes.wav").replaceWithText ("these are notes, not audio\n"));
    ASSERT_TRUE (file ("Empty.vst3").createDirectory());
    ASSERT_TRUE (file ("taken.wav").createDirectory());
    const auto inputs = listFolder();

    const juce::String foreign = TAVELO_FOREIGN_VST3_BUNDLE;
    const BadCase cases[] = {
        {{"--frobnicate", "in.wav"}, "unknown option '--frobnicate'"},
        {{"in.wav", "--iris"}, "--iris needs a value"},
        {{"in.wav", "--iris", "150"}, "--iris takes a number from 0 to 100, not '150'"},
        {{"in.wav", "--iris", "loud"}, "--iris takes a number from 0 to 100, not 'loud'"},
        {{"in.wav", "--iris", "nan"}, "--iris takes a number from 0 to 100, not 'nan'"},
        {{"in.wav", "--block-size", "0"}, "--block-size takes a whole number from 1 to 65536"},
        {{"in.wav", "--bits", "8"}, "--bits takes 16, 24 or 32"},
        {{"in.wav", "--wet=yes"}, "--wet takes no value"},
        {{"in.wav", "--sample-rate", "44100"}, "--sample-rate sets the rate of the demo phrase"},
        {{"--sample-rate", "22"}, "--sample-rate takes a whole number of hertz"},
        {{"in.wav", "notes.wav"}, "one input file at most"},
        {{"in.wav", "--out", "result.mp3"}, "ending in .wav"},
        {{"in.wav", "--plot", "plot.jpg"}, "ending in .png"},
        {{"in.wav", "--out", "missing/result.wav"}, "does not exist"},
        {{"in.wav", "--out", "taken.wav"}, "it is a folder"},
        {{"nothere.wav"}, "cannot read"},
        {{"notes.wav"}, "not a WAV or AIFF file"},
        {{"Empty.vst3"}, "it is a folder"},
        {{"three.wav"}, "has 3 channels: Tavelo takes a mono or stereo input"},
        {{"in.wav", "--plugin", "nowhere.vst3"}, "no plug-in bundle at"},
        {{"in.wav", "--plugin", "Empty.vst3"}, "is not a VST3 plug-in"},
        {{"in.wav", "--plugin", "notes.wav"}, "is not a VST3 plug-in"},
        {{"in.wav", "--plugin", foreign}, "is not Tavelo: it holds \"Other Echo\" by \"Elsewhere Audio\""},
        {{"in.wav", "--editor", "editor.png"}, "--editor needs an X display", "env -u DISPLAY"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = c.args;
        if (!args.contains ("--out"))
            args.addArray ({"--out", "result.wav"});

        const auto run = render (args, c.commandPrefix);
        EXPECT_GE (run.status, 1);
        EXPECT_LE (run.status, 2) << "not a clean exit";
        EXPECT_TRUE (run.err.startsWith ("tavelo-render: ")) << run.err;
        EXPECT_TRUE (run.err.contains (c.expected)) << run.err;
        EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << "not one line: " << run.err;
        EXPECT_EQ (run.out, "");
        EXPECT_EQ (listFolder(), inputs) << "left files behind";
    }
}

TEST_F (RenderTest, AnOutputIsReplacedOnlyWhenTheRenderSucceeds)
{
    writeAudio (file ("in.wav"), impulse (2, 64, 0), at48k.sampleRate);
    ASSERT_TRUE (file ("result.wav").replaceWithText ("an earlier result"));

    const auto failed = render ({"in.wav", "--plugin", "nowhere.vst3", "--out", "result.wav"});
    EXPECT_NE (failed.status, 0);
    EXPECT_EQ (file ("result.wav").loadFileAsString(), "an earlier result");

    // Rendering a file over itself reads it whole before it is replaced.
    const auto inPlace = render ({"in.wav", "--iris", "100", "--wet", "--out", "in.wav"});
    ASSERT_EQ (inPlace.status, 0) << inPlace.err;
    const auto output = readWav (file ("in.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (mismatchesWithEchoes (output->audio, at48k, 0, 0.0f, fullTap), "");
    EXPECT_EQ (listFolder(), juce::StringArray ({"in.wav", "result.wav"}));
}

TEST_F (RenderTest, ShowsProgressOnATerminalOnly)
{
    // Six seconds of input: long enough for the bar.
    juce::AudioBuffer<float> longInput (2, 6 * 8000);
    longInput.clear();
    writeAudio (file ("long.wav"), longInput, 8000.0);

    const auto quiet = render ({"long.wav", "--out", "long-out.wav"});
    ASSERT_EQ (quiet.status, 0) << quiet.err;
    EXPECT_EQ (quiet.err, "");

    if (std::system ("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) here to give the renderer a terminal";

    // script(1) runs the renderer on a pseudo-terminal and copies what it shows to stdout.
    const auto command = shellQuoted (TAVELO_RENDER) + " long.wav --out long-tty.wav";
    const auto onTerminal = runShell ("cd " + shellQuoted (folder.getFullPathName()) + " && script -qec " +
                                      shellQuoted (command) + " /dev/null");
    ASSERT_EQ (onTerminal.status, 0) << onTerminal.out;
    EXPECT_TRUE (onTerminal.out.contains ("100%")) << onTerminal.out;
    EXPECT_TRUE (file ("long-tty.wav").existsAsFile());
}

} // namespace
