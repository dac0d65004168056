// SPDX-License-Identifier: AGPL-3.0-or-later
// How the standalone program starts and ends: every ordinary way of ending saves its settings;
// the options, and a missing display, are answered at once without touching anything.

#include "tests/standalone/StandaloneKit.h"
#include "tests/support/x11/XDisplay.h"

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
    tavelo::test::x11::ServerPointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "needs an X display with XTest (run under xvfb-run)";

    for (const QuitSignal signal : {QuitSignal{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}})
    {
        SCOPED_TRACE (signal.name);
        // Away from where other tests open their windows.
        writeSettings (home.path, {100.0f, std::make_pair (540, 500)});
        Child app ({program}, programEnvironment(), home.path / "tavelo.log", {}, home.path);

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

// What the program answers before it starts, as a terminal or help2man runs it: --help and
// --version print to standard output and end with status 0, with or without a display; any
// other argument is refused with status 2 and a hint, display or not; without a display
// (DISPLAY unset, or naming a display that is not there) the program says it needs one and
// ends with status 1. Each run ends at once, leaves the home folder as it was (no settings, no
// caches) and never registers a JACK port on the running server.
TEST_F (Lifecycle, AnswersBeforeItStartsAndNeedsADisplay)
{
    JackServer server (serverName, home.path / "jackd.log");
    ASSERT_TRUE (server.waitUntilUp()) << "jackd did not start:\n" << server.process.output();
    LevelProbe probe (serverName);
    ASSERT_TRUE (probe.isOpen());

    // A display number with no server behind it.
    int absent = 900;
    while (std::filesystem::exists ("/tmp/.X11-unix/X" + std::to_string (absent)) ||
           std::filesystem::exists ("/tmp/.X" + std::to_string (absent) + "-lock"))
        ++absent;
    const std::string noServer = ":" + std::to_string (absent);

    enum Display
    {
        shown,
        unset,
        unreachable
    };
    struct Case
    {
        std::vector<std::string> arguments;
        Display display;
        int status;
        std::string out;
        std::string err;
    };
    const std::string help = "Usage: tavelo [OPTION]\n";
    const std::string version = std::string ("tavelo ") + tavelo::identity::version + "\n";
    const std::string noDisplay = "tavelo: needs a display for its window, and DISPLAY is not set\n";
    const std::string unreachableDisplay =
        "tavelo: needs a display for its window, and cannot open the display \"" + noServer + "\"\n";
    const Case cases[] = {
        {{"--help"}, unset, 0, help, ""},
        {{"-h"}, unset, 0, help, ""},
        {{"--version"}, unset, 0, version, ""},
        {{"--help"}, shown, 0, help, ""},
        {{}, unset, 1, "", noDisplay},
        {{}, unreachable, 1, "", unreachableDisplay},
        {{"--bogus"}, shown, 2, "", "tavelo: unknown option '--bogus' (see --help)\n"},
        {{"-v"}, shown, 2, "", "tavelo: unknown option '-v' (see --help)\n"},
        {{"--help=yes"}, shown, 2, "", "tavelo: unknown option '--help=yes' (see --help)\n"},
        {{"--help", "--bogus"}, shown, 2, "", "tavelo: unknown option '--bogus' (see --help)\n"},
        {{"take.wav"}, shown, 2, "", "tavelo: takes no argument, not 'take.wav' (see --help)\n"},
        {{"--bogus"}, unset, 2, "", "tavelo: unknown option '--bogus' (see --help)\n"},
    };
    const std::vector<std::string> options{"  -h, --help     display this help and exit\n",
                                           "      --version  output version information and exit\n"};
    TempFolder logs;
    for (const auto& c : cases)
    {
        std::string name;
        for (const auto& a : c.arguments)
            name += a + " ";
        SCOPED_TRACE (name + (c.display == shown ? "(display)" : c.display == unset ? "(no DISPLAY)" : "(no server)"));
        auto environment = programEnvironment();
        if (c.display != shown)
            environment.emplace_back ("DISPLAY", c.display == unset ? std::nullopt : std::optional (noServer));
        std::vector<std::string> command{program};
        command.insert (command.end(), c.arguments.begin(), c.arguments.end());
        Child app (command, environment, logs.path / "out.txt", logs.path / "err.txt", home.path);
        bool registered = false;
        ASSERT_TRUE (waitFor (
            [&]
            {
                registered = registered || probe.programRegistered();
                return !app.running();
            },
            std::chrono::seconds (10)))
            << "still running after 10 s:\n"
            << app.output();
        const int status = app.stop();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == c.status) << "wait status " << status;
        EXPECT_FALSE (registered) << "the program registered JACK ports";
        const auto out = readFile (logs.path / "out.txt");
        EXPECT_EQ (c.out.empty() ? out : out.substr (0, c.out.size()), c.out) << out;
        if (c.out == help)
            for (const auto& line : options)
                EXPECT_NE (out.find (line), std::string::npos) << line << "is missing from\n" << out;
        EXPECT_EQ (readFile (logs.path / "err.txt"), c.err);
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator (home.path))
            if (entry.path().filename() != "bin" && entry.path().filename() != "jackd.log")
                left.push_back (entry.path().filename().string());
        EXPECT_TRUE (left.empty()) << "the program wrote " << left.front() << " into the home folder";
    }
}
