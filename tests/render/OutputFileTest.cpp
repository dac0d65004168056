// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-render replaces an output as the shell's `>` would write it: only when the user may
// write it, keeping its mode, through a symbolic link into what the link names, and never a
// pipe or device in its place.
#include "tests/render/RenderFixture.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace tavelo::test::renderer;

constexpr uid_t nobody = 65534;

mode_t modeOf (const juce::File& file)
{
    struct stat status = {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 ? status.st_mode : 0;
}

TEST_F (RenderTest, ReplacesOnlyWhatTheUserMayWriteKeepingItsMode)
{
    // Root may write anything: as root, the renderer runs as nobody in a folder nobody owns.
    juce::String asUser;
    if (geteuid() == 0)
    {
        if (!juce::File ("/usr/bin/setpriv").existsAsFile())
            GTEST_SKIP() << "running as root without setpriv (util-linux) to run the renderer as an ordinary user";
        // Without the display: nobody may not read root's X authority, and no picture is drawn.
        asUser = "env -u DISPLAY -u XAUTHORITY setpriv --reuid=65534 --regid=65534 --clear-groups";
    }

    writeAudio (file ("in.wav"), impulse (2, 64, 0), at48k.sampleRate);
    ASSERT_TRUE (file ("takes").createDirectory());
    const auto own = [&] (const juce::File& f)
    {
        if (geteuid() == 0)
            ASSERT_EQ (lchown (f.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    };
    own (folder);
    own (file ("takes"));
    own (file ("in.wav"));

    // A file made anew gets the mode the umask leaves.
    const auto mask = umask (0);
    umask (mask);
    const mode_t newFileMode = 0666 & ~mask;

    struct OutputCase
    {
        const char* out;      // as given to --out
        const char* existing; // the file it names, written beforehand; nullptr: none
        mode_t mode;          // of that file
        const char* link;     // where --out points, for a link; nullptr: a plain file
        const char* refusal;  // the one line on stderr when refused; nullptr: rendered
    };
    const OutputCase cases[] = {
        {"master.wav", "master.wav", 0444, nullptr,
         "tavelo-render: cannot write master.wav: no permission to write it (mode 0444)\n"},
        {"private.wav", "private.wav", 0600, nullptr, nullptr},
        {"shared.wav", "shared.wav", 0664, nullptr, nullptr},
        {"link.wav", "takes/real.wav", 0640, "takes/real.wav", nullptr},
        {"relative.wav", "takes/other.wav", 0644, "./takes/../takes/other.wav", nullptr},
        {"dangling.wav", nullptr, newFileMode, "takes/new.wav", nullptr},
        {"protected-link.wav", "takes/kept.wav", 0444, "takes/kept.wav",
         "tavelo-render: cannot write protected-link.wav: no permission to write it (mode 0444)\n"},
        {"fifo.wav", nullptr, 0644, nullptr,
         "tavelo-render: cannot write fifo.wav: it is not a regular file (a device, pipe or socket)\n"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.out);
        const auto named = c.link != nullptr ? file (c.link) : file (c.out);
        if (c.existing != nullptr)
        {
            ASSERT_TRUE (file (c.existing).replaceWithText ("an earlier result"));
            own (file (c.existing));
            ASSERT_EQ (chmod (file (c.existing).getFullPathName().toRawUTF8(), c.mode), 0);
        }
        if (juce::String (c.out).startsWith ("fifo"))
        {
            ASSERT_EQ (mkfifo (file (c.out).getFullPathName().toRawUTF8(), 0666), 0);
            own (file (c.out));
        }
        if (c.link != nullptr)
        {
            ASSERT_EQ (symlink (c.link, file (c.out).getFullPathName().toRawUTF8()), 0);
            own (file (c.out));
        }
        const auto before = listFolder();
        const auto beforeTakes = file ("takes").findChildFiles (juce::File::findFiles, false, "*").size();

        const auto run = render ({"in.wav", "--out", c.out}, asUser);
        EXPECT_EQ (file ("takes").findChildFiles (juce::File::findFiles, false, ".*").size(), 0)
            << "a temporary file was left";

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (run.status, 1);
            EXPECT_EQ (run.err, c.refusal);
            if (c.existing != nullptr)
                EXPECT_EQ (named.loadFileAsString(), "an earlier result");
            EXPECT_EQ (modeOf (named) & S_IFMT, c.existing != nullptr ? S_IFREG : S_IFIFO) << "replaced";
            EXPECT_EQ (listFolder(), before);
        }
        else
        {
            ASSERT_EQ (run.status, 0) << run.err;
            EXPECT_EQ (run.err, "");
            const auto output = readWav (named);
            ASSERT_TRUE (output.has_value()) << "what the link names holds no audio";
            EXPECT_EQ (output->audio.getNumSamples(), 64 + at48k.taps[5]);
            EXPECT_EQ (modeOf (named) & 07777, c.mode);
            EXPECT_TRUE (S_ISREG (modeOf (named)));
            if (c.link != nullptr)
            {
                EXPECT_TRUE (S_ISLNK (modeOf (file (c.out)))) << "the link was replaced";
                EXPECT_EQ (file (c.out).getLinkedTarget(), named);
            }
            auto expected = before;
            expected.addIfNotAlreadyThere (c.out);
            expected.sort (false);
            EXPECT_EQ (listFolder(), expected);
            EXPECT_EQ (file ("takes").findChildFiles (juce::File::findFiles, false, "*").size(),
                       beforeTakes + (c.existing == nullptr && c.link != nullptr ? 1 : 0));
        }
    }
}

TEST_F (RenderTest, AnyNameTheFileSystemTakesIsWritten)
{
    writeAudio (file ("in.wav"), impulse (2, 64, 0), at48k.sampleRate);
    const auto longest = (int)pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    ASSERT_GE (longest, 255);
    const auto named = [] (int bytes, const char* ending)
    { return juce::String::repeatedString ("n", bytes - (int)std::strlen (ending)) + ending; };

    struct NameCase
    {
        juce::StringArray args;
        juce::String written; // the file made; empty: none, refused
    };
    const NameCase cases[] = {
        {{"in.wav", "--out", named (242, ".wav")}, named (242, ".wav")},
        {{"in.wav", "--out", named (longest, ".wav")}, named (longest, ".wav")},
        {{"in.wav", "--out", named (longest, ".flac")}, named (longest, ".flac")},
        {{"in.wav", "--plot", named (longest, ".png")}, named (longest, ".png")},
        {{"in.wav", "--out", named (longest + 1, ".wav")}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args[2].length());
        const auto run = render (c.args);
        file ("in-tavelo.wav").deleteFile(); // the audio beside a plot
        if (c.written.isEmpty())
        {
            EXPECT_EQ (run.status, 1);
            EXPECT_TRUE (run.err.contains ("File name too long")) << run.err;
            EXPECT_EQ (listFolder().joinIntoString (" "), "in.wav");
            continue;
        }
        EXPECT_EQ (run.status, 0) << run.err;
        EXPECT_TRUE (file (c.written).existsAsFile());
        EXPECT_EQ (listFolder().joinIntoString (" "), "in.wav " + c.written) << "a temporary file was left";
        file (c.written).deleteFile();
    }

    // A batch names its results after its inputs: the longest input name gives one as long.
    const auto input = named (longest, ".wav");
    ASSERT_TRUE (file ("takes").createDirectory());
    ASSERT_TRUE (file ("in.wav").copyFileTo (file ("takes").getChildFile (input)));
    ASSERT_TRUE (file ("out").createDirectory());
    const auto batch = render ({"--out-dir", "out", "takes"});
    EXPECT_EQ (batch.status, 0) << batch.err;
    EXPECT_TRUE (file ("out").getChildFile (input).existsAsFile());
    EXPECT_EQ (file ("out").findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

} // namespace
