// SPDX-License-Identifier: AGPL-3.0-or-later
// Which audio device the standalone program plays through: the one chosen, again by itself
// once it works again, and on a first start a running JACK server before ALSA's default device.

#include "tests/standalone/StandaloneKit.h"
#include "tests/support/x11/XDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>

using namespace tavelo::test::standalone;

namespace
{

using Devices = StandaloneFixture;

// The program's output with the input at a steady 1, the direct signal on and the iris at 100:
// 1 plus three echoes of 5/12.
constexpr float levelAtIris100 = 2.25f;

constexpr int editorHeight = 480;

} // namespace

// The JACK server the settings chose stops under the running program and starts again: the
// program says that no device works, then connects to the new server by itself, plays through
// it with the effect as before, and takes the message away: the editor on screen looks as it
// did before the server stopped, with nobody touching it (the X server's own picture).
TEST_F (Devices, ConnectsAgainWhenTheJackServerComesBack)
{
    tavelo::test::x11::ServerPointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "needs an X display with XTest (run under xvfb-run)";
    pointer.moveTo (0, 0);
    writeSettings (home.path, {100.0f, {}});
    auto server = std::make_unique<JackServer> (serverName, home.path / "jackd.log");
    ASSERT_TRUE (server->waitUntilUp()) << "jackd did not start:\n" << server->process.output();
    auto probe = std::make_unique<LevelProbe> (serverName);
    ASSERT_TRUE (probe->isOpen());
    Child app ({program}, programEnvironment(), home.path / "tavelo.log", {}, home.path);
    ASSERT_TRUE (waitFor ([&] { return probe->programRegistered() || !app.running(); })) << app.output();
    ASSERT_TRUE (waitFor ([&] { return probe->connect() || !app.running(); }));
    ASSERT_TRUE (waitFor ([&] { return probe->hears (levelAtIris100) || !app.running(); }))
        << "heard " << probe->heard() << "\n"
        << app.output();
    unsigned long window = 0;
    ASSERT_TRUE (waitFor ([&] { return (window = findWindow (app.id(), "Tavelo")) != 0 || !app.running(); }));
    WindowArea area;
    ASSERT_TRUE (waitFor ([&] { return (area = windowArea (window)).width > 0; }));
    // The editor, which fills the bottom of the window (the title bar above it dims while the
    // message has the focus). Painted: two pictures alike, and not the black of a window not painted yet.
    area.y += area.height - editorHeight;
    area.height = editorHeight;
    std::vector<uint32_t> before = screenPixels (area), latest;
    ASSERT_TRUE (waitFor (
        [&]
        {
            latest = std::exchange (before, screenPixels (area));
            return !coveredByAnother (window) && latest == before &&
                   std::count (before.begin(), before.end(), 0u) < (long)before.size() / 2;
        }));

    probe = nullptr;
    server = nullptr;
    ASSERT_TRUE (waitFor ([&] { return windowShown (app.id(), "No audio device") || !app.running(); })) << app.output();

    server = std::make_unique<JackServer> (serverName, home.path / "jackd-again.log");
    ASSERT_TRUE (server->waitUntilUp()) << "jackd did not start again:\n" << server->process.output();
    probe = std::make_unique<LevelProbe> (serverName);
    ASSERT_TRUE (probe->isOpen());
    ASSERT_TRUE (waitFor ([&] { return probe->programRegistered() || !app.running(); }, std::chrono::seconds (20)))
        << "the program did not connect to the server again\n"
        << app.output();
    ASSERT_TRUE (waitFor ([&] { return probe->connect() || !app.running(); }));
    EXPECT_TRUE (waitFor ([&] { return probe->hears (levelAtIris100) || !app.running(); }))
        << "heard " << probe->heard();
    EXPECT_TRUE (waitFor ([&] { return !windowShown (app.id(), "No audio device"); }));
    size_t changed = 0;
    EXPECT_TRUE (waitFor (
        [&] { return !coveredByAnother (window) && (changed = differingPixels (screenPixels (area), before)) == 0; },
        std::chrono::seconds (10)))
        << changed << " pixels of the editor still differ from its picture before the server stopped: the "
        << "message's picture stays on screen";

    const int status = app.stop();
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "wait status " << status;
}

// A first start, with no settings at all, while a JACK server runs and ALSA has a default
// device too (one that takes any sound and plays none): the program plays through JACK, to and
// from the server's own ports (JACK's default device). The input starts muted then, as JUCE's
// standalone has it, so the sound that comes out is silence.
TEST_F (Devices, FirstStartPlaysThroughARunningJackServer)
{
    const auto alsaConfig = home.path / "asound.conf";
    std::ofstream (alsaConfig) << "pcm.!default { type null }\n";
    JackServer server (serverName, home.path / "jackd.log");
    ASSERT_TRUE (server.waitUntilUp()) << "jackd did not start:\n" << server.process.output();
    LevelProbe probe (serverName);
    ASSERT_TRUE (probe.isOpen());

    auto environment = programEnvironment();
    environment.emplace_back ("ALSA_CONFIG_PATH", alsaConfig.string());
    Child app ({program}, environment, home.path / "tavelo.log", {}, home.path);
    ASSERT_TRUE (waitFor ([&] { return probe.programRegistered() || !app.running(); }, std::chrono::seconds (20)))
        << "the program did not choose JACK\n"
        << app.output();
    const std::pair<const char*, const char*> connections[] = {{"Tavelo:in_1", "system:capture_1"},
                                                               {"Tavelo:in_2", "system:capture_2"},
                                                               {"Tavelo:out_1", "system:playback_1"},
                                                               {"Tavelo:out_2", "system:playback_2"}};
    for (const auto& connection : connections)
        EXPECT_TRUE (
            waitFor ([&] { return probe.programConnected (connection.first, connection.second) || !app.running(); }))
            << connection.first << " is not connected to " << connection.second;
    EXPECT_FALSE (windowShown (app.id(), "No audio device"));
    EXPECT_TRUE (app.running()) << app.output();

    const int status = app.stop();
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "wait status " << status;
}
