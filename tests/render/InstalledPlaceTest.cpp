// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-render installed as the package, the tarball and the build lay it out, run by its
// name through PATH from a folder of the user's: it loads the bundle installed with it, and
// never a Tavelo.vst3 found from the working folder or from argv[0].
#include "tests/render/RenderFixture.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace tavelo::test::renderer;

/** Where a planted bundle would be reached from a working folder cwd: the build's relative
    path, and the places of an installed one taken from cwd as if it held the program. */
const char* const plantedPlaces[] = {
    "../plugin/Tavelo_artefacts/Release/VST3/Tavelo.vst3",
    "Tavelo.vst3",
    "../Tavelo.vst3",
    "../lib/vst3/Tavelo.vst3",
    "lib/vst3/Tavelo.vst3",
    "../.vst3/Tavelo.vst3",
    ".vst3/Tavelo.vst3",
    "plugin/Tavelo_artefacts/Release/VST3/Tavelo.vst3",
    // Beside a program argv[0] pretends to be, in a folder the user does not own.
    "../elsewhere/lib/vst3/Tavelo.vst3",
    "../elsewhere/Tavelo.vst3",
    "../.local/plugin/Tavelo_artefacts/Release/VST3/Tavelo.vst3",
};

class InstalledPlace : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        music = file ("work/music");
        ASSERT_TRUE (music.createDirectory());
        writeAudio (music.getChildFile ("take.wav"), impulse (2, 64, 0), at48k.sampleRate);
        for (const auto* place : plantedPlaces)
            ASSERT_TRUE (juce::File (TAVELO_PLANTED_VST3_BUNDLE).copyDirectoryTo (music.getChildFile (place))) << place;
    }

    /** A copy of the built renderer at program (a copy, not a link: the kernel would
        resolve a link to the build folder), and of the built bundle at bundle if given. */
    void stage (const juce::String& program, const juce::String& bundle)
    {
        ASSERT_TRUE (file (program).getParentDirectory().createDirectory());
        ASSERT_TRUE (juce::File (TAVELO_RENDER).copyFileTo (file (program)));
        ASSERT_TRUE (file (program).setExecutePermission (true));
        if (bundle.isNotEmpty())
            ASSERT_TRUE (juce::File (TAVELO_VST3_BUNDLE).copyDirectoryTo (file (bundle)));
    }

    /** Runs tavelo-render by name, with only binFolder and the system's on PATH, from music;
        argv0 is what it is told its name is. */
    RunResult runByName (const juce::String& binFolder, const juce::String& home, const juce::String& argv0,
                         const juce::StringArray& args)
    {
        auto command = "cd " + shellQuoted (music.getFullPathName()) +
                       " && PATH=" + shellQuoted (file (binFolder).getFullPathName() + ":/usr/bin:/bin") +
                       " HOME=" + shellQuoted (file (home).getFullPathName()) +
                       " TAVELO_PLANTED_MARKER=" + shellQuoted (marker().getFullPathName()) + " bash -c " +
                       shellQuoted ("exec -a " + shellQuoted (argv0) + " tavelo-render \"$@\"") + " tavelo-render";
        for (const auto& arg : args)
            command << " " << shellQuoted (arg);
        return runShell (command);
    }

    juce::File marker() const { return file ("planted-module-was-loaded"); }

    juce::File music;
};

TEST_F (InstalledPlace, LoadsTheBundleInstalledWithItAndNothingFromTheWorkingFolder)
{
    struct Layout
    {
        const char* what;
        const char* program;
        const char* bundle;
        const char* home;
    };
    const Layout layouts[] = {
        {"package or --system", "usr/bin/tavelo-render", "usr/lib/vst3/Tavelo.vst3", "home"},
        {"tarball for one user", "home/.local/bin/tavelo-render", "home/.vst3/Tavelo.vst3", "home"},
        {"unpacked tarball", "tavelo-0/bin/tavelo-render", "tavelo-0/Tavelo.vst3", "home"},
        // The program of another user's install: theirs, not the runner's, $HOME.
        {"someone's user install", "them/.local/bin/tavelo-render", "them/.vst3/Tavelo.vst3", "work"},
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.what);
        stage (layout.program, layout.bundle);
        const auto bin = file (layout.program).getParentDirectory().getRelativePathFrom (folder);
        for (const auto* argv0 : {"tavelo-render", "../elsewhere/bin/tavelo-render", "../.local/bin/tavelo-render"})
        {
            SCOPED_TRACE (argv0);
            music.getChildFile ("out.wav").deleteFile();
            const auto run = runByName (bin, layout.home, argv0, {"--iris", "100", "take.wav", "--out", "out.wav"});
            EXPECT_EQ (run.status, 0) << run.err;
            EXPECT_FALSE (marker().exists()) << "a planted Tavelo.vst3 was loaded";
            const auto output = readWav (music.getChildFile ("out.wav"));
            ASSERT_TRUE (output.has_value());
            EXPECT_EQ (mismatchesWithEchoes (output->audio, at48k, 0, 1.0f, fullTap), "");
        }
        ASSERT_TRUE (file (layout.program).getParentDirectory().getParentDirectory().deleteRecursively());
    }
}

TEST_F (InstalledPlace, WithNoBundleInstalledItSaysSoAndLoadsNothing)
{
    struct Case
    {
        const char* program;
        const char* expected;
    };
    const Case cases[] = {
        {"prefix/bin/tavelo-render", "prefix/lib/vst3/Tavelo.vst3"},
        {"home/.local/bin/tavelo-render", "home/.vst3/Tavelo.vst3"},
        // A copy in a folder of no install and no build (a download, say).
        {"loose/tavelo-render", "no Tavelo.vst3 is installed with"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        stage (c.program, {});
        const auto bin = file (c.program).getParentDirectory().getRelativePathFrom (folder);
        const auto run = runByName (bin, "home", "tavelo-render", {"take.wav", "--out", "out.wav"});
        EXPECT_EQ (run.status, 1);
        EXPECT_TRUE (run.err.contains (c.expected)) << run.err;
        EXPECT_FALSE (marker().exists()) << "a planted Tavelo.vst3 was loaded";
        EXPECT_FALSE (music.getChildFile ("out.wav").exists());
        ASSERT_TRUE (file (c.program).deleteFile());
    }
}

TEST_F (InstalledPlace, ABundleSomeoneElseCouldHavePutThereIsNotLoaded)
{
    // The program where an install puts it, and in place of the bundle the module that marks
    // its loading, in a folder everyone may write in, or (as root) one of another user.
    struct Case
    {
        const char* what;
        const char* folder; // the folder that lets others in
        mode_t mode;
        bool otherOwner; // given to nobody, which takes root
        const char* expected;
    };
    const Case cases[] = {
        {"a folder everyone writes in", "prefix/lib", 0777, false, "others may write in "},
        {"inside the bundle", "prefix/lib/vst3/Tavelo.vst3/Contents", 0757, false, "others may write in "},
        {"a folder of another user", "prefix/lib/vst3", 0755, true, "belongs to another user"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.otherOwner && geteuid() != 0)
        {
            std::printf ("not root: \"%s\" left out\n", c.what);
            continue;
        }
        stage ("prefix/bin/tavelo-render", {});
        ASSERT_TRUE (juce::File (TAVELO_PLANTED_VST3_BUNDLE).copyDirectoryTo (file ("prefix/lib/vst3/Tavelo.vst3")));
        const auto place = file (c.folder).getFullPathName();
        if (c.otherOwner)
            ASSERT_EQ (chown (place.toRawUTF8(), 65534, 65534), 0);
        ASSERT_EQ (chmod (place.toRawUTF8(), c.mode), 0);

        const auto run = runByName ("prefix/bin", "home", "tavelo-render", {"take.wav", "--out", "out.wav"});
        EXPECT_EQ (run.status, 1);
        EXPECT_TRUE (run.err.contains (c.expected)) << run.err;
        EXPECT_TRUE (run.err.contains ("name a bundle with --plugin")) << run.err;
        EXPECT_FALSE (marker().exists()) << "a Tavelo.vst3 someone else could have put there was loaded";
        EXPECT_FALSE (music.getChildFile ("out.wav").exists());
        ASSERT_TRUE (file ("prefix").deleteRecursively());
    }
}

} // namespace
