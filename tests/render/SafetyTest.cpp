// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-render keeps what it must not touch: its input, an existing result when a render is
// stopped or fails, and says which of the user's files a failure is about.
#include "tests/render/RenderFixture.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace tavelo::test::renderer;

TEST_F (RenderTest, NeverRendersOverItsInput)
{
    writeAudio (file ("in.wav"), impulse (2, 64, 0), at48k.sampleRate);
    ASSERT_EQ (symlink ("in.wav", file ("link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (link (file ("in.wav").getFullPathName().toRawUTF8(), file ("hard.wav").getFullPathName().toRawUTF8()),
               0);
    ASSERT_TRUE (file ("sub").createDirectory());
    juce::MemoryBlock original;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (original));
    const auto before = listFolder();

    struct SameCase
    {
        juce::StringArray args;
        const char* expected;
    };
    const SameCase cases[] = {
        {{"in.wav", "--out", "in.wav"}, "cannot write in.wav: it is the input in.wav"},
        {{"in.wav", "--out", "./in.wav"}, "cannot write ./in.wav: it is the input"},
        {{"in.wav", "--out", "sub/../in.wav"}, "it is the input"},
        {{"in.wav", "--out", file ("in.wav").getFullPathName()}, "it is the input"},
        {{"link.wav", "--out", "in.wav"}, "it is the input link.wav"},
        {{"in.wav", "--out", "link.wav"}, "it is the input"},
        {{"in.wav", "--out", "hard.wav"}, "it is the input"},
        {{"--out-dir", ".", "in.wav"}, "in.wav: it is an input"},
        {{"--out-dir", folder.getFullPathName(), "sub", "link.wav"}, "link.wav: it is an input"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = render (c.args);
        EXPECT_EQ (run.status, 1);
        EXPECT_TRUE (run.err.contains (c.expected)) << run.err;
        EXPECT_EQ (run.err.indexOfChar ('\n'), run.err.length() - 1) << "not one line: " << run.err;
        EXPECT_EQ (listFolder(), before);
        juce::MemoryBlock now;
        ASSERT_TRUE (file ("in.wav").loadFileAsData (now));
        EXPECT_TRUE (now == original) << "the input changed";
    }
}

/** Waits, up to a generous limit, until a file whose name starts with prefix is in folder. */
bool waitForFile (const juce::File& in, const juce::String& prefix, pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (in, false, prefix + "*", juce::File::findFiles))
            if (entry.getFile().existsAsFile())
                return true;
        if (waitpid (child, nullptr, WNOHANG) == child)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

TEST_F (RenderTest, SignalsStopTheRenderAndLeaveNoTrace)
{
    // The input is a FIFO this test feeds: the renderer is mid-render, waiting for more
    // audio, whenever its temporary file exists, with no race against the end of the input.
    std::signal (SIGPIPE, SIG_IGN);

    struct SignalCase
    {
        const char* name;
        int signal;
        int status;
        bool batch = false;
        bool ignoredByParent = false; // as nohup leaves SIGHUP: it stays ignored, SIGTERM ends it
        bool fault = false;           // ends by the signal itself, as a crash does
    };
    const SignalCase cases[] = {
        {"SIGINT", SIGINT, 130},
        {"SIGTERM", SIGTERM, 143},
        {"SIGINT, --out-dir", SIGINT, 130, true},
        {"SIGTERM, --out-dir", SIGTERM, 143, true},
        {"SIGHUP", SIGHUP, 129},
        {"SIGHUP, --out-dir", SIGHUP, 129, true},
        {"SIGPIPE", SIGPIPE, 141},
        {"SIGQUIT", SIGQUIT, 131},
        {"SIGALRM", SIGALRM, 142},
        {"SIGUSR1", SIGUSR1, 138},
        {"SIGRTMIN", SIGRTMIN, 128 + SIGRTMIN},
        {"SIGHUP ignored by the parent", SIGHUP, 143, false, true},
        {"SIGSEGV", SIGSEGV, 128 + SIGSEGV, false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            entry.getFile().deleteRecursively (false);
        ASSERT_EQ (listFolder(), juce::StringArray());
        ASSERT_TRUE (folder.getChildFile ("out").createDirectory());
        const auto fifo = file ("live.wav");
        ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        const auto earlier = c.batch ? file ("out/live.wav") : file ("out.wav");
        ASSERT_TRUE (earlier.replaceWithText ("an earlier result"));
        const auto before = listFolder();

        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // The renderer starts with the default handling of every signal (this test
            // ignores SIGPIPE), and with no core file from the fault.
            for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
                std::signal (signalNumber, SIG_DFL);
            if (c.ignoredByParent)
                std::signal (c.signal, SIG_IGN);
            const rlimit noCore{0, 0};
            setrlimit (RLIMIT_CORE, &noCore);
            if (chdir (folder.getFullPathName().toRawUTF8()) == 0)
            {
                if (c.batch)
                    execl (TAVELO_RENDER, TAVELO_RENDER, "--overwrite", "--out-dir", "out", "live.wav", (char*)nullptr);
                else
                    execl (TAVELO_RENDER, TAVELO_RENDER, "live.wav", "--out", "out.wav", (char*)nullptr);
            }
            _exit (127);
        }

        // Open the FIFO once the renderer has it open for reading.
        int fd = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (fd < 0 && std::chrono::steady_clock::now() < deadline && waitpid (child, nullptr, WNOHANG) == 0)
        {
            fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ASSERT_GE (fd, 0) << "the renderer never opened its input";
        fcntl (fd, F_SETFL, 0);

        // A header that claims far more than is sent, and a second of audio.
        juce::MemoryOutputStream wav;
        wav.write ("RIFF", 4);
        wav.writeInt (0x7FFFF000 + 36);
        wav.write ("WAVEfmt ", 8);
        for (const int field : {16, 0x00020001, 48000, 48000 * 4, 0x00100004})
            wav.writeInt (field);
        wav.write ("data", 4);
        wav.writeInt (0x7FFFF000);
        juce::MemoryBlock second (48000 * 4, true);
        wav << second;
        EXPECT_EQ (write (fd, wav.getData(), wav.getDataSize()), (ssize_t)wav.getDataSize());

        const bool rendering = waitForFile (earlier.getParentDirectory(), ".tavelo-", child);
        kill (child, rendering ? c.signal : SIGKILL);
        if (rendering && c.ignoredByParent)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            EXPECT_EQ (waitpid (child, nullptr, WNOHANG), 0) << "an ignored signal ended the render";
            kill (child, SIGTERM);
        }
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        close (fd);
        ASSERT_TRUE (rendering) << "no temporary output appeared";

        if (c.fault)
        {
            // The crash goes on to its earlier handling: the default, or a sanitizer's report.
            EXPECT_TRUE ((WIFSIGNALED (status) && WTERMSIG (status) == c.signal) ||
                         (WIFEXITED (status) && WEXITSTATUS (status) != 0));
        }
        else
        {
            ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
            EXPECT_EQ (WEXITSTATUS (status), c.status);
        }
        EXPECT_EQ (listFolder(), before);
        EXPECT_EQ (earlier.loadFileAsString(), "an earlier result");
        EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFiles, "*"), c.batch ? 1 : 0)
            << "left a temporary file in the output folder";
    }
}

TEST_F (RenderTest, AWriteErrorNamesThePathGiven)
{
    // A file size limit makes the disk refuse the render part way: SIGXFSZ, unless ignored,
    // would end the process; the renderer ignores it, so the write fails with EFBIG and says
    // so. The limit is far below the result's size.
    juce::AudioBuffer<float> second (2, 48000);
    second.clear();
    writeAudio (file ("in.wav"), second, at48k.sampleRate);

    for (const auto* limit : {"ulimit -f 64;", "ulimit -f 64; trap '' XFSZ;"})
    {
        SCOPED_TRACE (limit);
        ASSERT_TRUE (file ("result.wav").replaceWithText ("an earlier result"));
        const auto run = render ({"in.wav", "--out", "result.wav"}, limit);
        EXPECT_EQ (run.status, 1);
        EXPECT_TRUE (run.err.startsWith ("tavelo-render: cannot write result.wav: File too large (over the file size "
                                         "limit of "))
            << run.err;
        EXPECT_TRUE (run.err.endsWith (" bytes set by ulimit -f)\n")) << run.err;
        EXPECT_EQ (file ("result.wav").loadFileAsString(), "an earlier result");
        EXPECT_EQ (listFolder(), juce::StringArray ({"in.wav", "result.wav"}));
    }
}

} // namespace
