// SPDX-License-Identifier: AGPL-3.0-or-later
// How the standalone program starts and ends: every ordinary way of ending saves its settings,
// and --help and --version answer without a display and without touching anything.

#include "StandaloneKit.h"
#include "XDisplay.h"

#include "tavelo/Identity.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

using namespace tavelo::test::standalone;

namespace
{

using Lifecycle = StandaloneFixture;

// The program's output with the input at a steady 1 and the direct signal on: 1 plus three
// echoes of 5/12 times the iris gain (iris 100: gain 1; iris 50: gain 1/4).
constexpr float levelAtIris100 = 2.25f;
constexpr float levelAtIris50 = 1.3125f;

struct QuitSignal
{
    const char* name;
    int number;
};

} // namespace

// The signals that end a program in the ordinary way: a terminal's Ctrl-C, kill and service
// managers, a desktop at logout. Each time the program runs with the iris at 100 and JACK's
// system device; the test double-clicks the eye (iris 50) with the X server's own pointer, hears
// the change in the program's output, and sends the signal. The settings then hold the new iris
// and the audio setup as the running device had it, and the program ended by that signal.
TEST_F (Lifecycle, EveryQuitSignalSavesTheSettings)
{
    JackServer server (serverName, home.path / "jackd.log");
    ASSERT_TRUE (server.waitUntilUp()) << "jackd did not start:\n" << server.process.output();
    LevelProbe probe (serverName);
    ASSERT_TRUE (probe.isOpen());
    tavelo::test::ServerPointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "needs an X display with XTest (run under xvfb-run)";

    for (const QuitSignal signal : {QuitSignal{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}})
    {
        SCOPED_TRACE (signal.name);
        // Away from where other tests open their windows.
        writeSettings (home.path, {100.0f, std::make_pair (540, 500)});
        Child app ({TAVELO_STANDALONE}, programEnvironment(), home.path / "tavelo.log");

        ASSERT_TRUE (waitFor ([&] { return probe.programRegistered() || !app.running(); })) << app.output();
        ASSERT_TRUE (waitFor ([&] { return probe.connect() || !app.running(); })) << app.output();
        ASSERT_TRUE (waitFor ([&] { return probe.hears (levelAtIris100) || !app.running(); }))
            << "heard " << probe.heard() << "\n"
            << app.output();

        unsigned long window = 0;
        ASSERT_TRUE (waitFor ([&] { return (window = findWindow (app.id(), "Tavelo")) != 0 || !app.running(); }));
        WindowArea area;
        ASSERT_TRUE (waitFor ([&] { return (area = windowArea (window)).width > 0; }));

        // The eye's centre: the editor (720 x 480) fills the bottom of the window.
        const int eyeX = area.x + area.width / 2, eyeY = area.y + area.height - 480 + 267;
        pointer.moveTo (eyeX, eyeY);
        ASSERT_EQ (windowUnderPointer(), window) << "another window covers the program's";
        for (int click = 0; click < 2; ++click)
        {
            pointer.press();
            pointer.release();
        }
        EXPECT_TRUE (waitFor (
            [&]
            {
                pointer.wake (window);
                return probe.hears (levelAtIris50) || !app.running();
            },
            std::chrono::seconds (20)))
            << "the double-click did not set the iris to 50: heard " << probe.heard();

        const auto status = app.endWith (signal.number);
        ASSERT_TRUE (status.has_value()) << "the program did not end";
        EXPECT_TRUE (WIFSIGNALED (*status) && WTERMSIG (*status) == signal.number) << "wait status " << *status;
        EXPECT_EQ (savedIris (home.path), std::optional<float> (50.0f));
        EXPECT_EQ (savedSetupAttribute (home.path, "deviceType"), "JACK");
        EXPECT_EQ (savedSetupAttribute (home.path, "audioOutputDeviceName"), "system");
        EXPECT_EQ (savedSetupAttribute (home.path, "audioDeviceRate"), "44100.0")
            << "the setup was not saved from the running device";

        // The next run must not meet this one's ports, which the server removes a little later.
        ASSERT_TRUE (waitFor ([&] { return !probe.programRegistered(); }));
    }
}

// Without a display (a terminal, help2man), --help and --version print to standard output and
// end at once with status 0, opening no audio device and writing no settings.
TEST_F (Lifecycle, HelpAndVersionAnswerWithoutADisplay)
{
    struct Case
    {
        const char* option;
        std::string starts;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> options{"  -h, --help     display this help and exit\n",
                                           "      --version  output version information and exit\n"};
    const Case cases[] = {{"--help", "Usage: tavelo [OPTION]\n", options},
                          {"-h", "Usage: tavelo [OPTION]\n", options},
                          {"--version", std::string ("tavelo ") + tavelo::identity::version + "\n", {}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.option);
        auto environment = programEnvironment();
        environment.emplace_back ("DISPLAY", std::nullopt);
        Child app ({TAVELO_STANDALONE, c.option}, environment, home.path / "out.txt", home.path / "err.txt");
        ASSERT_TRUE (waitFor ([&] { return !app.running(); }, std::chrono::seconds (10)))
            << "still running after 10 s:\n"
            << app.output();
        const int status = app.stop();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "wait status " << status;
        const auto out = readFile (home.path / "out.txt");
        EXPECT_EQ (out.substr (0, c.starts.size()), c.starts) << out;
        for (const auto& line : c.lines)
            EXPECT_NE (out.find (line), std::string::npos) << line << "is missing from\n" << out;
        EXPECT_EQ (readFile (home.path / "err.txt"), "");
        EXPECT_FALSE (std::filesystem::exists (home.path / ".config")) << "settings written";
    }
}
