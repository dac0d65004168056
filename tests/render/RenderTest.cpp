// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-render, run as a child process on real files, loading the built Tavelo.vst3.
#include "tests/render/RenderFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace
{

using namespace tavelo::test::renderer;

// One run of the impulse test: how the input file is made, which options go on the command line,
// and what the output must hold. The option values are strings because they are passed to the
// renderer as they stand.
struct ImpulseCase
{
    // The extension chooses the input's encoding too: writeAudio makes a 24-bit AIFF for .aiff and
    // a 32-bit float WAV for the other names used here.
    const char* input;
    float level; // of the input impulse
    const TapTable* table;
    const char* iris;
    bool wet;
    const char* blockSize;
    // Expected sample values, compared exactly. They scale with level, and the echo does not
    // follow iris in a straight line: at level 1, iris 50 gives 0.25 of fullTap, while iris 100
    // gives all of it.
    float direct, echo;
};

TEST_F (RenderTest, ImpulseEchoesLandOnTheExactSamples)
{
    // The rows vary sample rate, block size, wet and input encoding together. Block sizes run from
    // 1 to 4096, and an echo that moved with the block size would show up as a mismatch at its
    // expected sample.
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
        // All cases share one folder and some share a file name; writeAudio deletes the old file
        // first, so each run reads the impulse of its own case.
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
        // taps[5] is the delay of the last right-hand echo, and the output runs on by that much.
        // With the impulse at sample 0 that echo lands on index taps[5], 15 samples before the
        // end.
        EXPECT_EQ (output->audio.getNumSamples(), inputLength + c.table->taps[5]);
        // Even entries of the tap table belong to the left side and odd ones to the right. Samples
        // off the taps must be exactly zero, and an empty string means that nothing differed.
        EXPECT_EQ (mismatchesWithEchoes (output->audio, *c.table, 0, c.direct, c.echo), "");
    }
}

// Without --wet the direct sound stays at 1.0, so this checks direct sound and echoes in one run,
// at the renderer's own default block size.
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

// The impulse sits on the last input sample, index 1999, so its last echo falls on 1999 + taps[5],
// the very last index of an output 2000 + taps[5] long. A tail one sample shorter would lose it.
// Blocks of 333 do not divide 2000: counted from the first sample, the impulse is the second
// sample of the seventh block.
TEST_F (RenderTest, TheTailCarriesTheLastEchoOfTheLastSample)
{
    constexpr int inputLength = 2000;
    writeAudio (file ("late.wav"), impulse (2, inputLength, inputLength - 1), at48k.sampleRate);

    const auto run = render ({"late.wav", "--iris", "100", "--wet", "--block-size", "333", "--out", "tail.wav"});
    ASSERT_EQ (run.status, 0) << run.err;

    const auto output = readWav (file ("tail.wav"));
    ASSERT_TRUE (output.has_value());
    // This has to stop the test on failure, since the next check reads the last sample by index.
    // Channel 1 is the right side, where taps[5] belongs.
    ASSERT_EQ (output->audio.getNumSamples(), inputLength + at48k.taps[5]);
    EXPECT_EQ (output->audio.getSample (1, output->audio.getNumSamples() - 1), fullTap);
    EXPECT_EQ (mismatchesWithEchoes (output->audio, at48k, inputLength - 1, 0.0f, fullTap), "");
}

/** The chunk IDs of a RIFF file in order, and the format tag of its fmt chunk. */
struct RiffLayout
{
    juce::StringArray chunks;
    // Stays -1 when no fmt chunk is found, a value that matches neither of the tags the test
    // expects.
    int formatTag = -1;
};

// Walks the chunk headers by hand, because libsndfile reports the decoded format but not the order
// of the chunks. A file that does not start as RIFF/WAVE gives an empty layout, which then fails
// the caller's checks.
RiffLayout readRiffLayout (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());
    RiffLayout layout;
    // The size test comes first so that the comparisons never read past a short file. The 12 bytes
    // are "RIFF", a four-byte size and "WAVE".
    if (bytes.getSize() < 12 || std::memcmp (data, "RIFF", 4) != 0 || std::memcmp (data + 8, "WAVE", 4) != 0)
        return layout;

    // Starts after the 12-byte file header and goes on while a whole chunk header, four bytes of
    // ID and four of size, still fits.
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const juce::String id (data + at, 4);
        const auto size = (size_t)juce::ByteOrder::littleEndianInt (data + at + 4);
        layout.chunks.add (id);
        if (id == "fmt ")
            layout.formatTag = juce::ByteOrder::littleEndianShort (data + at + 8);
        // RIFF pads a chunk of odd length with one byte that its size leaves out. A size of 5
        // moves on by 8 + 5 + 1 = 14; without the pad each later ID would be read one byte off.
        at += 8 + size + (size & 1);
    }
    return layout;
}

TEST_F (RenderTest, WritesTheSampleFormatAskedFor)
{
    struct FormatCase
    {
        // Null leaves --bits out, which checks the defaults: 32-bit float for WAV and 24-bit
        // integer for FLAC.
        const char* bits;
        const char* out;
        int container; // libsndfile's major format
        int expectedBits;
        bool isFloat;
        // Wide enough for a few steps of the integer format: a 16-bit step is 1/32768, about
        // 3.1e-5, so 1e-4 allows three of them. Float must be exact.
        float tolerance;
    };
    // The upper-case .FLAC row checks that the extension is matched whatever its case.
    const FormatCase cases[] = {
        {nullptr, "formatted.wav", SF_FORMAT_WAV, 32, true, 0.0f},
        {"24", "formatted.wav", SF_FORMAT_WAV, 24, false, 1.0e-6f},
        {"16", "formatted.wav", SF_FORMAT_WAV, 16, false, 1.0e-4f},
        {nullptr, "formatted.flac", SF_FORMAT_FLAC, 24, false, 1.0e-6f},
        {"16", "formatted.FLAC", SF_FORMAT_FLAC, 16, false, 1.0e-4f},
    };

    writeAudio (file ("in.wav"), impulse (2, 4, 0, 0.5f), at48k.sampleRate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.out) + (c.bits != nullptr ? juce::String (" --bits ") + c.bits : ""));
        juce::StringArray args{"in.wav", "--out", c.out};
        if (c.bits != nullptr)
            args.addArray ({"--bits", c.bits});

        const auto run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;

        const auto output = readWav (file (c.out));
        ASSERT_TRUE (output.has_value());
        // The mask drops the encoding and leaves the container. libsndfile has a separate code for
        // the extensible WAV header, so this also fails if that header is written in place of the
        // plain one.
        EXPECT_EQ (output->format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ (output->bits, c.expectedBits);
        EXPECT_EQ (output->isFloat, c.isFloat);
        EXPECT_NEAR (output->audio.getSample (0, 0), 0.5f, c.tolerance);
        EXPECT_NEAR (output->audio.getSample (1, 0), 0.5f, c.tolerance);

        if (c.container == SF_FORMAT_WAV)
        {
            // A plain RIFF header: PCM (1) or IEEE float (3), float with its fact chunk.
            const auto layout = readRiffLayout (file (c.out));
            EXPECT_EQ (layout.formatTag, c.isFloat ? 3 : 1);
            EXPECT_EQ (layout.chunks.contains ("fact"), c.isFloat) << layout.chunks.joinIntoString (" ");
            EXPECT_EQ (layout.chunks.indexOf ("fmt "), 0) << layout.chunks.joinIntoString (" ");
            // With fmt first and data last, a float file's fact chunk has to lie between them, and
            // nothing may follow the samples.
            EXPECT_EQ (layout.chunks[layout.chunks.size() - 1], "data") << layout.chunks.joinIntoString (" ");
        }
        // Several cases write the same name. Removing the file keeps a run that wrote nothing from
        // passing on the result of the case before.
        file (c.out).deleteFile();
    }
}

TEST_F (RenderTest, WithoutInputRendersTheDemoPhrase)
{
    // Iris 0 and wet off pass the phrase through unchanged, then the tail's silence.
    const auto dry = render ({"--sample-rate", "44100"});
    ASSERT_EQ (dry.status, 0) << dry.err;
    // The name is the renderer's default when neither an input nor --out is given, and it must be
    // the only file in the folder.
    EXPECT_EQ (listFolder(), juce::StringArray ("tavelo-demo.wav"));

    const auto phrase = readWav (file ("tavelo-demo.wav"));
    ASSERT_TRUE (phrase.has_value());
    EXPECT_EQ (phrase->sampleRate, 44100.0);
    ASSERT_EQ (phrase->audio.getNumChannels(), 2);
    // 3.75 s at 44100 Hz is 165375 samples; the tail is added after them.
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
    // The window runs from sample 135387 to 143325, 7938 samples. It opens 0.01 s after the block
    // ends and closes well before the phrase does, so it lies inside both files.
    const auto afterBlock = (int)std::llround (3.07 * 44100.0), echoesEnd = (int)std::llround (3.25 * 44100.0);
    // The dry run is the control: as the same window is silent there, the level found in the
    // second run must come from echoes.
    EXPECT_EQ (phrase->audio.getMagnitude (afterBlock, echoesEnd - afterBlock), 0.0f);
    EXPECT_GT (withEchoes->audio.getMagnitude (afterBlock, echoesEnd - afterBlock), 0.01f);
}

TEST_F (RenderTest, PlotsTheImpulseResponse)
{
    // Only a picture asked for: no audio file appears. All-silent settings plot too.
    for (const juce::StringArray& settings : {juce::StringArray{"--iris", "60"}, juce::StringArray{"--wet"}})
    {
        SCOPED_TRACE (settings.joinIntoString (" "));
        // Both settings plot to the same name, so the first picture is removed; otherwise it could
        // stand in for a second one that was never written.
        file ("ir.png").deleteFile();

        auto args = settings;
        args.addArray ({"--plot", "ir.png"});
        const auto run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;
        // A run without input and without --plot writes tavelo-demo.wav, so the listing shows that
        // asking for a plot alone replaces that output.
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
    // Sizes come from the first picture only, so the caller must check that the second has the
    // same size.
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) +
                     std::abs (p.getBlue() - q.getBlue());
        }
    }
    // Three colour levels are counted per pixel: pictures that differ by 3 in red alone,
    // everywhere, score 1.0. Alpha is left out.
    return total / (3.0 * a.getWidth() * a.getHeight());
}

TEST_F (RenderTest, PicturesTheEditorAtTheIrisValue)
{
    // Each run gets an X server of its own: on a shared display another test's window
    // could lie over the editor's while its pixels are read back.
    if (std::system ("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs xvfb-run";
    // Goes in front of the renderer unquoted, so that the shell splits it into words; the inner
    // single quotes keep the screen settings together as one argument. The -a lets xvfb-run look
    // for a free display number, which tests running in parallel need.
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

        // A reference into the array, so both pictures outlive the loop and can be compared with
        // each other at the end.
        auto& picture = hosted[iris == 0 ? 0 : 1];
        picture = juce::ImageFileFormat::loadFrom (file (name));
        const auto expected = juce::ImageFileFormat::loadFrom (file (reference));
        ASSERT_TRUE (picture.isValid());
        ASSERT_TRUE (expected.isValid());
        ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (720, 480));
        ASSERT_EQ (expected.getBounds(), picture.getBounds());
        EXPECT_LT (meanDifference (picture, expected), 0.5);
    }

    // The limit is twice the 0.5 allowed above. Were the two painted references the same picture,
    // the hosted ones would be less than 1.0 apart, so passing this shows that the references
    // change with the value as well.
    EXPECT_GT (meanDifference (hosted[0], hosted[1]), 1.0) << "the picture does not follow --iris";
}

TEST_F (RenderTest, HelpListsEveryOption)
{
    const auto run = render ({"--help"});
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (run.err, "");
    for (const auto* option :
         {"--iris", "--wet", "--block-size", "--sample-rate", "--out", "--out-dir", "--jobs", "--bits", "--dither",
          "--plot", "--editor", "--plugin", "--help", "--overwrite", "--version", "Exit status:"})
        EXPECT_TRUE (run.out.contains (option)) << option;

    // A batch writes .wav whatever the input; the help says no other.
    const auto outDir =
        run.out.fromFirstOccurrenceOf ("  --out-dir", false, false).upToFirstOccurrenceOf ("\n  --", false, false);
    // The text checked runs from the --out-dir entry to the next line that starts an option. If
    // the entry were missing it would be empty and this check would fail.
    EXPECT_TRUE (outDir.contains (".wav")) << outDir;
    EXPECT_FALSE (outDir.contains (".flac")) << outDir;

    // The formats are the ones the library reports, every one of them.
    int count = 0;
    sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, (int)sizeof (count));
    // The count stays 0 if the query fails, and the loop below would then check nothing and pass.
    EXPECT_GT (count, 10);
    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO format{};
        // The field works both ways: it goes in as an index from 0 to count - 1, and libsndfile
        // replaces it with the format's code and fills in the name.
        format.format = i;
        ASSERT_EQ (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &format, (int)sizeof (format)), 0);
        EXPECT_TRUE (run.out.contains (format.name)) << format.name;
    }
    // Opus is an encoding inside a container, not a major format, so the loop does not cover it.
    EXPECT_TRUE (run.out.contains ("Opus"));
    EXPECT_EQ (listFolder(), juce::StringArray());
}

struct BadCase
{
    juce::StringArray args;
    const char* expected; // part of the one-line message
    // Placed before the renderer's command, for a case that needs another environment; the default
    // lets the other rows leave it out.
    const char* commandPrefix = "";
};

TEST_F (RenderTest, EachBadInputGetsItsErrorAndWritesNothing)
{
    writeAudio (file ("in.wav"), impulse (2, 64, 0), at48k.sampleRate);
    writeAudio (file ("three.wav"), impulse (3, 64, 0), at48k.sampleRate);
    ASSERT_TRUE (file ("notes.wav").replaceWithText ("these are notes, not audio\n"));
    ASSERT_TRUE (file ("Empty.vst3").createDirectory());
    ASSERT_TRUE (file ("taken.wav").createDirectory());
    // Taken after the last set-up file is made. Each case must leave exactly these names, so
    // anything added to the set-up belongs above this line.
    const auto inputs = listFolder();

    const juce::String foreign = TAVELO_FOREIGN_VST3_BUNDLE;
    const BadCase cases[] = {
        {{"--frobnicate", "in.wav"}, "unknown option '--frobnicate'"},
        {{"in.wav", "--iris"}, "--iris needs a value"},
        {{"in.wav", "--iris", "150"}, "--iris takes a number from 0 to 100, not '150'"},
        {{"in.wav", "--iris", "loud"}, "--iris takes a number from 0 to 100, not 'loud'"},
        {{"in.wav", "--iris", "nan"}, "--iris takes a number from 0 to 100, not 'nan'"},
        {{"in.wav", "--iris", "0x10"}, "--iris takes a number from 0 to 100, not '0x10'"},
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
        {{"notes.wav"}, "cannot read notes.wav: not an audio file this program reads"},
        {{"in.wav", "--out", "result.flac", "--bits", "32"}, "FLAC holds 16- or 24-bit samples"},
        {{"in.wav", "--dither", "rpdf"}, "--dither takes tpdf or none, not 'rpdf'"},
        {{"in.wav", "--jobs", "0", "--out-dir", "out"}, "--jobs takes a whole number from 1 to"},
        {{"in.wav", "--jobs", "4"}, "--jobs goes with --out-dir"},
        {{"in.wav", "--overwrite"}, "--overwrite goes with --out-dir"},
        {{"--out-dir", "out"}, "--out-dir needs the files or folders to render"},
        {{"in.wav", "--out-dir", "."}, "--out names one result"},
        {{"in.wav", "--out-dir", "out", "--plot", "plot.png"}, "--plot and --editor go with one input"},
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
        // Matches whole arguments, so --out-dir does not count as --out, and the batch rows get
        // --out as well. Their expected messages therefore depend on which complaint the renderer
        // makes first. The row ending in --iris becomes "--iris --out result.wav", which shows
        // that an option's name is not taken as the missing value.
        if (!args.contains ("--out"))
            args.addArray ({"--out", "result.wav"});

        const auto run = render (args, c.commandPrefix);
        EXPECT_GE (run.status, 1);
        // A crash comes back as 128 plus the signal number, 139 for signal 11 for example, and a
        // program the shell cannot find as 127; both fall outside 1 to 2.
        EXPECT_LE (run.status, 2) << "not a clean exit";
        EXPECT_TRUE (run.err.startsWith ("tavelo-render: ")) << run.err;
        EXPECT_TRUE (run.err.contains (c.expected)) << run.err;
        // The first newline must also be the last character. Empty text would give -1 on both
        // sides and pass, but the check of the prefix above rules that out.
        EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << "not one line: " << run.err;
        EXPECT_EQ (run.out, "");
        EXPECT_EQ (listFolder(), inputs) << "left files behind";
    }
}

TEST_F (RenderTest, AnOutputIsReplacedOnlyWhenTheRenderSucceeds)
{
    writeAudio (file ("in.wav"), impulse (2, 64, 0), at48k.sampleRate);
    ASSERT_TRUE (file ("result.wav").replaceWithText ("an earlier result"));

    // The input is good and only the plug-in is missing, so the run fails for a reason unrelated
    // to the output file. The old text must survive, and the listing shows that no temporary file
    // stays beside it.
    const auto failed = render ({"in.wav", "--plugin", "nowhere.vst3", "--out", "result.wav"});
    EXPECT_NE (failed.status, 0);
    EXPECT_EQ (file ("result.wav").loadFileAsString(), "an earlier result");
    EXPECT_EQ (listFolder(), juce::StringArray ({"in.wav", "result.wav"}));
}

TEST_F (RenderTest, ShowsProgressOnATerminalOnly)
{
    // Six seconds of input: long enough for the bar.
    juce::AudioBuffer<float> longInput (2, 6 * 8000);
    // A new AudioBuffer holds undefined samples until it is cleared.
    longInput.clear();
    writeAudio (file ("long.wav"), longInput, 8000.0);

    // runShell sends stderr to a file, so the renderer has no terminal here and must stay silent.
    const auto quiet = render ({"long.wav", "--out", "long-out.wav"});
    ASSERT_EQ (quiet.status, 0) << quiet.err;
    EXPECT_EQ (quiet.err, "");

    // Skipping leaves the test at once, so without script the batch checks further down do not run
    // either, including the one off a terminal.
    if (std::system ("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) here to give the renderer a terminal";

    // script(1) runs the renderer on a pseudo-terminal and copies what it shows to stdout.
    const auto command = shellQuoted (TAVELO_RENDER) + " long.wav --out long-tty.wav";
    // The command is quoted twice, once for the shell that script starts and once for the outer
    // one. The -e hands back the renderer's exit status, and -q keeps script's own messages out of
    // the text. The pseudo-terminal joins stdout and stderr, hence the checks on out.
    const auto onTerminal = runShell ("cd " + shellQuoted (folder.getFullPathName()) + " && script -qec " +
                                      shellQuoted (command) + " /dev/null");
    ASSERT_EQ (onTerminal.status, 0) << onTerminal.out;
    EXPECT_TRUE (onTerminal.out.contains ("100%")) << onTerminal.out;
    EXPECT_TRUE (file ("long-tty.wav").existsAsFile());

    // A batch: one line of progress, redrawn in place, on a terminal; off one, the summary alone.
    const auto batchQuiet = render ({"--out-dir", "quiet", "long.wav"});
    ASSERT_EQ (batchQuiet.status, 0) << batchQuiet.err;
    EXPECT_TRUE (batchQuiet.err.startsWith ("tavelo-render: 1 of 1 files rendered into quiet: ")) << batchQuiet.err;
    EXPECT_EQ (batchQuiet.err.indexOfChar ('\n'), batchQuiet.err.length() - 1) << batchQuiet.err;

    const auto batchCommand = shellQuoted (TAVELO_RENDER) + " --out-dir shown long.wav";
    const auto batchShown = runShell ("cd " + shellQuoted (folder.getFullPathName()) + " && script -qec " +
                                      shellQuoted (batchCommand) + " /dev/null");
    ASSERT_EQ (batchShown.status, 0) << batchShown.out;
    // The carriage return and the erase-line code redraw the progress in place, so updates add no
    // newlines.
    EXPECT_TRUE (batchShown.out.contains ("\r\033[Ktavelo-render: 1 of 1 files (1 at once)")) << batchShown.out;
    EXPECT_TRUE (batchShown.out.contains ("tavelo-render: 1 of 1 files rendered into shown: ")) << batchShown.out;
    int lineEnds = 0;
    for (auto character : batchShown.out)
        lineEnds += character == '\n' ? 1 : 0;
    // Counting only the newline character works although a terminal usually sends a carriage
    // return before it. One newline closes the progress line however often it was redrawn, and one
    // closes the summary.
    EXPECT_EQ (lineEnds, 2) << "the progress line, then the summary: " << batchShown.out;
}

} // namespace
