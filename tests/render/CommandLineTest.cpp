// SPDX-License-Identifier: AGPL-3.0-or-later
// What a user of tavelo-render types at a shell: - for standard input, --version, names that
// are not UTF-8, the renderer run from an unpacked tarball.
#include "tavelo/Identity.h"
#include "tests/render/RenderFixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using namespace tavelo::test::renderer;

TEST_F (RenderTest, ADashReadsStandardInput)
{
    writeAudio (file ("in.wav"), impulse (2, 16, 0), at48k.sampleRate);
    const auto cd = "cd " + shellQuoted (folder.getFullPathName()) + " && ";
    const auto renderer = shellQuoted (TAVELO_RENDER);

    // Through a pipe, which cannot seek, and from a redirected file, which can.
    for (const auto* command : {"cat in.wav | RENDER - --iris 100 --wet --out piped.wav",
                                "RENDER --iris 100 --wet --out redirected.wav - < in.wav"})
    {
        const juce::String line (command);
        SCOPED_TRACE (line);
        const auto run = runShell (cd + line.replace ("RENDER", renderer));
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_EQ (run.err, "");
        const auto output = readWav (
            file (line.fromFirstOccurrenceOf ("--out ", false, false).upToFirstOccurrenceOf (" ", false, false)));
        ASSERT_TRUE (output.has_value());
        ASSERT_EQ (output->audio.getNumSamples(), 16 + at48k.taps[5]);
        EXPECT_EQ (mismatchesWithEchoes (output->audio, at48k, 0, 0.0f, fullTap), "");
    }

    // Standard input is an input like any other: never rendered over.
    juce::MemoryBlock original;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (original));
    const auto over = runShell (cd + renderer + " - --out in.wav < in.wav");
    EXPECT_EQ (over.status, 1);
    EXPECT_TRUE (over.err.contains ("cannot write in.wav: it is the input standard input")) << over.err;
    juce::MemoryBlock now;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (now));
    EXPECT_TRUE (now == original);

    const auto noAudio = runShell (cd + renderer + " - --out none.wav < /dev/null");
    EXPECT_EQ (noAudio.status, 1);
    EXPECT_TRUE (noAudio.err.startsWith ("tavelo-render: cannot read standard input: ")) << noAudio.err;
    EXPECT_FALSE (file ("none.wav").exists());
}

TEST_F (RenderTest, ADashAsOutWritesAWavToStandardOutput)
{
    // A second of audio: more than a pipe holds, so that a reader that goes early is seen.
    writeAudio (file ("in.wav"), impulse (2, 48000, 0, 0.5f), at48k.sampleRate);
    const auto cd = "cd " + shellQuoted (folder.getFullPathName()) + " && ";
    const auto renderer = shellQuoted (TAVELO_RENDER);
    const auto inBash = [&] (const juce::String& line)
    { return runShell (cd + "bash -c " + shellQuoted (line.replace ("RENDER", renderer))); };

    // The same bytes as --out writes, through a pipe and into a redirected file, in each format.
    for (const auto* bits : {"16", "24", "32"})
    {
        SCOPED_TRACE (bits);
        const juce::String options = juce::String (" --iris 100 --bits ") + bits;
        ASSERT_EQ (render (juce::StringArray::fromTokens ("in.wav --out named.wav" + options, false)).status, 0);
        for (const auto* line : {"set -o pipefail; RENDER in.wav --out - OPTIONS | cat > sent.wav",
                                 "cat in.wav | RENDER - --out - OPTIONS > sent.wav"})
        {
            SCOPED_TRACE (line);
            const auto run = inBash (juce::String (line).replace ("OPTIONS", options));
            ASSERT_EQ (run.status, 0) << run.err;
            EXPECT_EQ (run.err, "");
            juce::MemoryBlock named, sent;
            ASSERT_TRUE (file ("named.wav").loadFileAsData (named));
            ASSERT_TRUE (file ("sent.wav").loadFileAsData (sent));
            EXPECT_TRUE (named == sent) << "not the bytes --out writes";
            const auto output = readWav (file ("sent.wav"));
            ASSERT_TRUE (output.has_value());
            EXPECT_EQ (output->audio.getNumSamples(), 48000 + at48k.taps[5]);
        }
        file ("named.wav").deleteFile();
        file ("sent.wav").deleteFile();
    }

    // A reader that stops early ends the renderer as a broken pipe does, with or without
    // SIGPIPE ignored, and nothing is left anywhere.
    const auto before = listFolder();
    for (const auto* line : {"RENDER in.wav --out - | head -c 10 >/dev/null; echo ${PIPESTATUS[0]}",
                             "trap '' PIPE; RENDER in.wav --out - | head -c 10 >/dev/null; echo ${PIPESTATUS[0]}"})
    {
        SCOPED_TRACE (line);
        const auto run = inBash (line);
        EXPECT_EQ (run.out, "141\n") << run.err;
        EXPECT_EQ (run.err, "");
        EXPECT_EQ (listFolder(), before);
    }

    // Standard output that is the input is refused, as --out naming it would be.
    const auto inputSize = file ("in.wav").getSize();
    const auto appended = inBash ("RENDER in.wav --out - >> in.wav");
    EXPECT_EQ (appended.status, 1);
    EXPECT_TRUE (appended.err.contains ("cannot write standard output: it is the input in.wav")) << appended.err;
    EXPECT_EQ (file ("in.wav").getSize(), inputSize);
}

TEST_F (RenderTest, VersionIsOneLineOnStandardOutput)
{
    const auto run = render ({"--version"});
    EXPECT_EQ (run.status, 0);
    EXPECT_EQ (run.out, juce::String ("tavelo-render ") + tavelo::identity::version + "\n");
    EXPECT_EQ (run.err, "");
    EXPECT_EQ (listFolder(), juce::StringArray());
}

TEST_F (RenderTest, TheUnpackedTarballLoadsItsOwnBundle)
{
    // The tarball's layout: bin/tavelo-render with Tavelo.vst3 beside bin/.
    ASSERT_TRUE (file ("tar/bin").createDirectory());
    ASSERT_TRUE (juce::File (TAVELO_RENDER).copyFileTo (file ("tar/bin/tavelo-render")));
    ASSERT_TRUE (file ("tar/bin/tavelo-render").setExecutePermission (true));
    const auto tarRender = shellQuoted (file ("tar/bin/tavelo-render").getFullPathName());
    const auto cd = "cd " + shellQuoted (folder.getFullPathName()) + " && ";

    struct BundleCase
    {
        const char* source;
        int status;
        const char* message;
    };
    const BundleCase cases[] = {
        {TAVELO_VST3_BUNDLE, 0, ""},
        // Another plug-in in its place shows which bundle the renderer went for.
        {TAVELO_FOREIGN_VST3_BUNDLE, 1, "tar/Tavelo.vst3 is not Tavelo: it holds \"Other Echo\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        file ("tar/Tavelo.vst3").deleteRecursively();
        ASSERT_TRUE (juce::File (c.source).copyDirectoryTo (file ("tar/Tavelo.vst3")));
        // A bundle's binary goes by the bundle's name.
        for (const auto& binary : file ("tar/Tavelo.vst3").findChildFiles (juce::File::findFiles, true, "*.so"))
            ASSERT_TRUE (binary.moveFileTo (binary.getSiblingFile ("Tavelo.so")));
        file ("tavelo-demo.wav").deleteFile();

        const auto run = runShell (cd + tarRender);
        EXPECT_EQ (run.status, c.status) << run.err;
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        EXPECT_EQ (file ("tavelo-demo.wav").existsAsFile(), c.status == 0);
    }
}

/** Renames a file of this folder between a UTF-8 name and one of any bytes. */
bool renameBytes (const juce::File& folder, const std::string& from, const std::string& to)
{
    const auto base = folder.getFullPathName().toStdString() + "/";
    return std::rename ((base + from).c_str(), (base + to).c_str()) == 0;
}

TEST_F (RenderTest, ANameThatIsNotUtf8KeepsItsBytes)
{
    // Latin-1 names: "café.wav", and "à la.wav" in a folder.
    const std::string cafe = "caf\xe9", alaTake = "\xe0 la";

    // Removed by their bytes before the fixture lists the folder: JUCE's listing misreads them.
    struct ByteNamedFiles
    {
        juce::File folder;
        std::vector<std::string> names;
        ~ByteNamedFiles()
        {
            for (const auto& name : names)
                std::remove ((folder.getFullPathName().toStdString() + "/" + name).c_str());
        }
    } byteNamed{folder, {cafe + ".wav", cafe + "-tavelo.wav", "takes/" + alaTake + ".wav", "out/" + alaTake + ".wav"}};
    writeAudio (file ("in.wav"), impulse (2, 16, 0), at48k.sampleRate);
    ASSERT_TRUE (renameBytes (folder, "in.wav", cafe + ".wav"));
    ASSERT_TRUE (file ("takes").createDirectory());
    writeAudio (file ("takes/take.wav"), impulse (2, 16, 0), at48k.sampleRate);
    ASSERT_TRUE (renameBytes (folder, "takes/take.wav", "takes/" + alaTake + ".wav"));

    const auto cd = "cd " + shellQuoted (folder.getFullPathName()) + " && " + shellQuoted (TAVELO_RENDER);
    struct NameCase
    {
        const char* arguments; // as the shell is given them
        std::string result;    // as bytes
    };
    const NameCase cases[] = {
        {" \"$(printf 'caf\\351.wav')\" --iris 100 --wet", cafe + "-tavelo.wav"},
        {" --iris 100 --wet --out-dir out takes", "out/" + alaTake + ".wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments);
        const auto run = runShell (cd + c.arguments);
        ASSERT_EQ (run.status, 0) << run.err;
        ASSERT_TRUE (renameBytes (folder, c.result, "result.wav")) << "no result under the input's own bytes";
        const auto output = readWav (file ("result.wav"));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (mismatchesWithEchoes (output->audio, at48k, 0, 0.0f, fullTap), "");
        ASSERT_TRUE (renameBytes (folder, "result.wav", c.result));
    }

    // Messages show such a name with its odd bytes written out; a result is named after an
    // input only.
    const auto again = runShell (cd + " --out-dir out takes");
    EXPECT_EQ (again.status, 1);
    EXPECT_TRUE (again.err.contains ("cannot write out/\\xe0 la.wav: it exists already")) << again.err;
    for (const auto* out : {" --out \"$(printf 'r\\351sultat.wav')\"", " \"--out=$(printf 'r\\351sultat.wav')\""})
    {
        SCOPED_TRACE (out);
        const auto named = runShell (cd + " \"$(printf 'caf\\351.wav')\"" + out);
        EXPECT_EQ (named.status, 2);
        EXPECT_TRUE (named.err.contains ("--out takes a name in UTF-8, not 'r\\xe9sultat.wav'")) << named.err;
    }
}

TEST_F (RenderTest, NamesThatLookAlikeAreStillTwoFiles)
{
    // "\xff.wav" written with four characters, and the byte 0xff before ".wav": one name
    // as messages show it, two files, and two results.
    const std::string written = "\\xff", byte = "\xff";
    struct ByteNamedFiles
    {
        juce::File folder;
        std::vector<std::string> names;
        ~ByteNamedFiles()
        {
            for (const auto& name : names)
                std::remove ((folder.getFullPathName().toStdString() + "/" + name).c_str());
        }
    } byteNamed{folder, {"takes/" + byte + ".wav", "out/" + byte + ".wav"}};
    ASSERT_TRUE (file ("takes").createDirectory());
    writeAudio (file ("takes/" + juce::String (written) + ".wav"), impulse (2, 16, 0), at48k.sampleRate);
    writeAudio (file ("takes/byte.wav"), impulse (2, 16, 5), at48k.sampleRate);
    ASSERT_TRUE (renameBytes (folder, "takes/byte.wav", "takes/" + byte + ".wav"));

    const auto run = render ({"--iris", "100", "--wet", "--out-dir", "out", "takes"});
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (run.err.startsWith ("tavelo-render: 2 of 2 files rendered")) << run.err;

    // Each result holds its own input's echoes.
    ASSERT_TRUE (renameBytes (folder, "out/" + byte + ".wav", "byte-result.wav")) << "no result for the byte";
    for (const auto& [result, at] : {std::pair<juce::String, int> ("out/" + juce::String (written) + ".wav", 0),
                                     std::pair<juce::String, int> ("byte-result.wav", 5)})
    {
        SCOPED_TRACE (result);
        const auto output = readWav (file (result));
        ASSERT_TRUE (output.has_value());
        EXPECT_EQ (mismatchesWithEchoes (output->audio, at48k, at, 0.0f, fullTap), "");
    }
}

} // namespace
