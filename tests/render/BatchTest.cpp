// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-render --out-dir: many files, each into the folder under its own name, on several
// workers at once, each with a plug-in instance of its own.
#include "tests/render/RenderFixture.h"

#include <chrono>
#include <cmath>
#include <sched.h>
#include <thread>

namespace
{

using namespace tavelo::test::renderer;

// Runs the renderer on small folders of generated audio and judges it by its exit status, its
// messages and the files it leaves. Most inputs are single impulses, so a correct result can be
// worked out from the tap table of its sample rate. The table of files below drives the first
// test, which writes the inputs from it and later checks the outputs against it. The other tests
// build their own inputs, and those about refusals compare folder listings from before and after a
// run.
struct BatchFile
{
    const char* path;
    int channels;
    // Gives both the sample rate the input is written at and the tap positions its echoes are
    // checked against.
    const TapTable* table;
    int format;
    int at; // where the half-scale impulse is
    // The table is in the order of these names, because the first test compares them unsorted with
    // a sorted listing.
    const char* output;
};

// Rates, channel counts and formats differ, so each worker reconfigures its instance.
const BatchFile batchFiles[] = {
    {"takes/a.wav", 2, &at48k, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, "a.wav"},
    {"takes/b.aiff", 1, &at44k, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 10, "b.wav"},
    {"takes/c.flac", 2, &at22k, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0, "c.wav"},
    {"takes/d", 2, &at96k, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, "d.wav"},
    {"extra.wav", 1, &at48k, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0, "extra.wav"},
};

// Mixes good inputs with one unreadable file and one that is not audio by name, then repeats the
// batch without the unreadable file to compare worker counts.
TEST_F (RenderTest, RendersEveryFileIntoTheFolder)
{
    ASSERT_TRUE (file ("takes").createDirectory());
    for (const auto& f : batchFiles)
        writeAudio (file (f.path), impulse (f.channels, 64 + f.at, f.at, 0.5f), f.table->sampleRate, f.format);
    // The two text files take different paths: notes.txt is left out by its name and not counted
    // among the files, while broken.wav is tried and fails. That makes the summary 5 of 6, with 1
    // failed and 1 left out.
    ASSERT_TRUE (file ("takes/notes.txt").replaceWithText ("not audio, and not called audio\n"));
    ASSERT_TRUE (file ("takes/broken.wav").replaceWithText ("called audio, but not audio\n"));

    const auto run = render ({"--iris", "100", "--wet", "--jobs", "3", "--out-dir", "out", "takes", "extra.wav"});
    // A failed file sets the status but does not stop the others, whose results are checked below.
    EXPECT_EQ (run.status, 1) << "one file failed";
    EXPECT_EQ (run.out, "");

    // The failure, one line, and the summary, one line, in either order of the workers.
    const auto lines = juce::StringArray::fromLines (run.err.trimEnd());
    ASSERT_EQ (lines.size(), 2) << run.err;
    EXPECT_TRUE (lines[0].startsWith ("tavelo-render: cannot read takes/broken.wav: not an audio file")) << run.err;
    EXPECT_TRUE (lines[1].startsWith ("tavelo-render: 5 of 6 files rendered into ")) << run.err;
    for (const auto* part :
         {" hours of audio in ", " times real time, 3 at once", "; 1 failed", "; 1 other files (not audio) left out"})
        EXPECT_TRUE (lines[1].contains (part)) << part << " in " << lines[1];

    juce::StringArray expected;
    for (const auto& f : batchFiles)
        expected.add (f.output);
    juce::StringArray written;
    for (const auto& entry : juce::RangedDirectoryIterator (file ("out"), false, "*", juce::File::findFiles))
        written.add (entry.getFile().getFileName());
    written.sort (false);
    EXPECT_EQ (written, expected) << "a hidden temporary file left, or an output missing";

    for (const auto& f : batchFiles)
    {
        SCOPED_TRACE (f.path);
        const auto output = readWav (file ("out").getChildFile (f.output));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (output->sampleRate, f.table->sampleRate);
        ASSERT_EQ (output->audio.getNumChannels(), 2);
        // The input's own length plus the last tap, so the final echo is not cut off: b.aiff has
        // 64 + 10 = 74 samples, and its result has 74 more than the last tap's delay.
        EXPECT_EQ (output->audio.getNumSamples(), 64 + f.at + f.table->taps[5]);
        // --wet leaves no direct signal, hence 0; the echoes of a 0.5 impulse are half a full tap.
        EXPECT_EQ (mismatchesWithEchoes (output->audio, *f.table, f.at, 0.0f, 0.5f * fullTap), "");
    }

    // One worker, or one per core, at 16 bits with dither: the same files to the byte.
    ASSERT_TRUE (file ("takes/broken.wav").deleteFile());
    const auto one = render ({"--jobs", "1", "--iris", "60", "--bits", "16", "--out-dir", "one", "takes", "extra.wav"});
    ASSERT_EQ (one.status, 0) << one.err;
    // No --jobs here, so the renderer picks the number of workers itself.
    const auto all = render ({"--iris", "60", "--bits", "16", "--out-dir", "all", "takes", "extra.wav"});
    ASSERT_EQ (all.status, 0) << all.err;
    EXPECT_TRUE (all.err.startsWith ("tavelo-render: 5 of 5 files rendered")) << all.err;
    EXPECT_FALSE (all.err.contains ("failed")) << all.err;
    for (const auto& f : batchFiles)
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (file ("one").getChildFile (f.output).loadFileAsData (a));
        ASSERT_TRUE (file ("all").getChildFile (f.output).loadFileAsData (b));
        EXPECT_TRUE (a == b) << f.output;
    }
}

// Each case has a fault that can be found before rendering starts, so the run must end with one
// line of explanation and leave the folder as it was.
TEST_F (RenderTest, RefusesABatchItCannotRenderWhole)
{
    ASSERT_TRUE (file ("x").createDirectory());
    ASSERT_TRUE (file ("y").createDirectory());
    writeAudio (file ("x/take.wav"), impulse (2, 64, 0), at48k.sampleRate);
    writeAudio (file ("y/take.aiff"), impulse (2, 64, 0), at48k.sampleRate);
    ASSERT_TRUE (file ("empty").createDirectory());
    const auto before = listFolder();

    struct RefusedCase
    {
        juce::StringArray args;
        const char* expected;
    };
    // Both takes would become take.wav, as the input's extension is dropped. The last case gives a
    // good input folder, so that the missing plug-in is the only thing wrong.
    const RefusedCase cases[] = {
        {{"--out-dir", "out", "x", "y"}, "x/take.wav and y/take.aiff would both render to "},
        {{"--out-dir", "out", "empty"}, "no audio files to render in empty"},
        {{"--out-dir", "out", "x", "--plugin", "nowhere.vst3"}, "no plug-in bundle at"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = render (c.args);
        EXPECT_EQ (run.status, 1);
        EXPECT_TRUE (run.err.startsWith ("tavelo-render: ")) << run.err;
        EXPECT_TRUE (run.err.contains (c.expected)) << run.err;
        // The first line break is also the last character, which holds only for exactly one line.
        EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << "not one line: " << run.err;
        EXPECT_EQ (listFolder(), before);
    }
}

// One clash is enough to stop the whole batch: c.wav has no existing result, yet it must not be
// rendered either until --overwrite is given.
TEST_F (RenderTest, ABatchReplacesNoExistingFileUnlessTold)
{
    ASSERT_TRUE (file ("takes").createDirectory());
    ASSERT_TRUE (file ("out").createDirectory());
    writeAudio (file ("takes/a.wav"), impulse (2, 64, 0), at48k.sampleRate);
    // A clash is judged by the result's name, not the input's: b.flac becomes b.wav and so meets
    // the user's file in out.
    writeAudio (file ("takes/b.flac"), impulse (2, 64, 0), at48k.sampleRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeAudio (file ("takes/c.wav"), impulse (2, 64, 0), at48k.sampleRate);
    writeAudio (file ("song.flac"), impulse (2, 64, 0), at48k.sampleRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    ASSERT_TRUE (file ("out/a.wav").replaceWithText ("the user's own a.wav"));
    ASSERT_TRUE (file ("out/b.wav").replaceWithText ("the user's own b.wav"));
    ASSERT_TRUE (file ("song.wav").replaceWithText ("the user's own song"));
    const auto before = listFolder();
    const auto outBefore = file ("out").findChildFiles (juce::File::findFiles, false, "*");

    struct ClashCase
    {
        juce::StringArray args;
        // In the order the renderer reports them, since the lines are compared one by one.
        juce::StringArray clashes;
        const char* summary;
    };
    const ClashCase cases[] = {
        {{"--out-dir", "out", "takes"}, {"out/a.wav", "out/b.wav"}, "2 of 3 results exist already in out"},
        // A FLAC input renders to .wav: beside it, that is the user's own file of that name.
        {{"--out-dir", ".", "song.flac"}, {"./song.wav"}, "1 of 1 results exist already in ."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = render (c.args);
        EXPECT_EQ (run.status, 1);
        const auto lines = juce::StringArray::fromLines (run.err.trimEnd());
        // One line for each clash and a summary: three lines for the first case, two for the
        // second.
        ASSERT_EQ (lines.size(), c.clashes.size() + 1) << "each clash, then what was done: " << run.err;
        for (int i = 0; i < c.clashes.size(); ++i)
            EXPECT_EQ (lines[i], "tavelo-render: cannot write " + c.clashes[i] + ": it exists already");
        EXPECT_TRUE (lines.strings.getLast().contains (c.summary)) << run.err;
        EXPECT_TRUE (lines.strings.getLast().contains ("nothing rendered (--overwrite replaces them)")) << run.err;
        EXPECT_EQ (listFolder(), before);
        EXPECT_EQ (file ("out").findChildFiles (juce::File::findFiles, false, "*"), outBefore) << "rendered some";
    }
    // The listings compare names only, so the contents are read as well to show that the files
    // were not rewritten.
    EXPECT_EQ (file ("out/a.wav").loadFileAsString(), "the user's own a.wav");
    EXPECT_EQ (file ("song.wav").loadFileAsString(), "the user's own song");

    const auto told = render ({"--overwrite", "--out-dir", "out", "takes"});
    ASSERT_EQ (told.status, 0) << told.err;
    for (const auto* name : {"out/a.wav", "out/b.wav", "out/c.wav"})
    {
        const auto output = readWav (file (name));
        ASSERT_TRUE (output.has_value()) << name;
        // The text put there earlier could not be read as audio of this length, so this shows that
        // the files were really replaced.
        EXPECT_EQ (output->audio.getNumSamples(), 64 + at48k.taps[5]) << name;
    }
}

// Hidden entries count together, whether file or folder: .b.wav and .trash make the 2, while old
// is the 1 folder inside. Only a.wav is left to render.
TEST_F (RenderTest, ABatchSaysWhatAnInputFolderLeavesOut)
{
    ASSERT_TRUE (file ("takes/old").createDirectory());
    ASSERT_TRUE (file ("takes/.trash").createDirectory());
    writeAudio (file ("takes/a.wav"), impulse (2, 64, 0), at48k.sampleRate);
    writeAudio (file ("takes/.b.wav"), impulse (2, 64, 0), at48k.sampleRate);
    writeAudio (file ("takes/old/c.wav"), impulse (2, 64, 0), at48k.sampleRate);

    const auto run = render ({"--out-dir", "out", "takes"});
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (run.err.startsWith ("tavelo-render: 1 of 1 files rendered into out: ")) << run.err;
    EXPECT_TRUE (run.err.contains ("; 2 hidden files left out")) << run.err;
    EXPECT_TRUE (run.err.contains ("; 1 folder inside left out (folders are not searched)")) << run.err;
    EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << run.err;
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// Renders one input in several formats, twice over, and compares bytes between the two rounds and
// between --out and --out-dir.
TEST_F (RenderTest, TheSameRenderGivesTheSameBytesEveryTime)
{
    // Fractions of a step, which the dither of 16 and 24 bits changes.
    juce::AudioBuffer<float> input (2, 4800);
    // The second channel runs 7 samples ahead of the first, so the two differ.
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            input.setSample (channel, i, 0.3f * std::sin (0.01f * (float)(i + 7 * channel)));
    writeAudio (file ("take.wav"), input, at48k.sampleRate);

    struct Format
    {
        const char* bits;
        const char* name;
    };
    // The FLAC result is made with --out only, because a batch names its results .wav.
    const Format formats[] = {{"16", "take.wav"}, {"24", "take.wav"}, {"32", "take.wav"}, {"24", "take.flac"}};
    // A failed ASSERT leaves only this lambda, not the test; a result missing for that reason is
    // then reported when bytesOf tries to read it.
    const auto renderAll = [&] (const juce::String& into)
    {
        for (const auto& f : formats)
        {
            // For 16 bits in the first round, this is first/16-take.wav, and the batch result is
            // first/batch-16/take.wav.
            const auto result = into + "/" + f.bits + "-" + f.name;
            ASSERT_EQ (render ({"take.wav", "--iris", "60", "--bits", f.bits, "--out", result}).status, 0);
            if (juce::String (f.name).endsWith (".wav"))
            {
                const auto batch = into + "/batch-" + f.bits;
                ASSERT_EQ (render ({"--iris", "60", "--bits", f.bits, "--out-dir", batch, "take.wav"}).status, 0);
            }
        }
    };
    ASSERT_TRUE (file ("first").createDirectory());
    ASSERT_TRUE (file ("second").createDirectory());
    renderAll ("first");
    // A time written into a result would differ in the next second.
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    renderAll ("second");

    for (const auto& f : formats)
    {
        SCOPED_TRACE (juce::String (f.bits) + " " + f.name);
        // Uses EXPECT because ASSERT cannot be used in a function that returns a value; an
        // unreadable file is reported and comes back as an empty block.
        const auto bytesOf = [&] (const juce::String& path)
        {
            juce::MemoryBlock bytes;
            EXPECT_TRUE (file (path).loadFileAsData (bytes)) << path;
            return bytes;
        };
        const auto name = juce::String (f.bits) + "-" + f.name;
        const auto once = bytesOf ("first/" + name);
        EXPECT_TRUE (once == bytesOf ("second/" + name)) << "not the same run after run";
        if (name.endsWith (".wav"))
            for (const auto* run : {"first", "second"})
                EXPECT_TRUE (once == bytesOf (juce::String (run) + "/batch-" + f.bits + "/take.wav"))
                    << "--out-dir gave other bytes than --out";
    }
}

// Narrows the renderer to one and then two CPUs with taskset, and reads the number of workers from
// its summary.
TEST_F (RenderTest, ABatchRunsOneWorkerPerCpuItMayRunOn)
{
    // The CPUs are taken from this process's own mask, since a container or an outer taskset may
    // not allow numbers 0 and 1.
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    ASSERT_EQ (sched_getaffinity (0, sizeof (allowed), &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
            cpus.push_back (cpu);

    ASSERT_TRUE (file ("takes").createDirectory());
    // Four files, more than the largest number of workers expected, so that the count is limited
    // by the CPUs and not by the work.
    for (int i = 0; i < 4; ++i)
        writeAudio (file ("takes/take" + juce::String (i) + ".wav"), impulse (2, 64, 0), at48k.sampleRate);

    for (const size_t allowedCpus : {size_t (1), size_t (2)})
    {
        // On a machine that allows a single CPU, the case of two is passed over rather than
        // failed.
        if (cpus.size() < allowedCpus)
            continue;
        SCOPED_TRACE (allowedCpus);
        juce::StringArray list;
        // If CPUs 2, 3 and 5 are allowed, the second round runs under taskset -c 2,3.
        for (size_t i = 0; i < allowedCpus; ++i)
            list.add (juce::String (cpus[i]));
        // Without this, the second round would be refused because the first one's results exist
        // already.
        file ("out").deleteRecursively();
        const auto run = render ({"--out-dir", "out", "takes"}, "taskset -c " + list.joinIntoString (","));
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_TRUE (run.err.contains (juce::String (allowedCpus) + " at once")) << run.err;
    }
}

} // namespace
