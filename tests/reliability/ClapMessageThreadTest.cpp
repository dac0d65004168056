// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP bundle's message thread with the editor open in a host's X window: what it costs
// while the value rests, and that the eye still follows the host's values from process().
// The raw CLAP host (tests/support/clap), with ThreadWatch watching that thread.
#include "tests/reliability/ThreadWatch.h"
#include "tests/support/clap/ClapHost.h"
#include "tests/support/x11/HostWindow.h"
#include "tests/support/x11/XDisplay.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

using namespace tavelo::test;
using namespace std::chrono_literals;

namespace
{

constexpr uint32_t blockSize = 480;

/** An X server of the test's own, for as long as it lives: the windows of other programs on a
    shared one would wake the plug-in's message thread too. It takes a display number far above
    the ones other servers and xvfb-run take (a JUCE program with no DISPLAY goes to :0). */
class PrivateXServer
{
public:
    PrivateXServer()
    {
        for (int attempt = 0; attempt < 20 && !running; ++attempt)
            start (200 + (getpid() + attempt * 7) % 300);
    }

    ~PrivateXServer()
    {
        stop();
        if (running)
        {
            if (previous.empty())
                unsetenv ("DISPLAY");
            else
                setenv ("DISPLAY", previous.c_str(), 1);
        }
    }

    bool isRunning() const { return running; }

private:
    void start (int number)
    {
        const auto name = ":" + std::to_string (number);
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            // The pointer starts in the screen's middle: outside the editor, whose tooltip
            // window would otherwise follow it.
            execlp ("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr);
            _exit (127);
        }
        // Up once it takes clients; gone at once when the number was taken.
        for (int wait = 0; wait < 500 && pid > 0; ++wait)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return;
            }
            struct stat socket;
            if (stat (("/tmp/.X11-unix/X" + std::to_string (number)).c_str(), &socket) == 0)
            {
                if (const char* old = std::getenv ("DISPLAY"))
                    previous = old;
                setenv ("DISPLAY", name.c_str(), 1);
                running = true;
                return;
            }
            std::this_thread::sleep_for (10ms);
        }
        stop();
    }

    void stop()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    pid_t pid = -1;
    bool running = false;
    std::string previous;
};

bool waitFor (const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (5ms);
    }
    return true;
}

// Pixels that differ visibly between two captures around the eye, at (360, 270) of the
// editor (a repaint of the iris circle alone may differ from a whole paint by a level or two).
int changedAroundTheEye (const x11::Capture& a, const x11::Capture& b)
{
    int changed = 0;
    for (int y = 200; y < 340; ++y)
        for (int x = 290; x < 430; ++x)
            changed += x11::distance (x11::rgb (a.at (x, y)), x11::rgb (b.at (x, y))) > 8.0 ? 1 : 0;
    return changed;
}

} // namespace

TEST (ClapMessageThread, SleepsWhileTheOpenEditorsValueRestsAndFollowsTheHost)
{
    const PrivateXServer server;
    ASSERT_TRUE (server.isRunning()) << "could not start Xvfb";
    x11::ignoreXErrors();
    x11::HostDisplay display;
    ASSERT_TRUE (display.isOpen()) << "needs an X display (run under xvfb-run)";
    const auto before = watch::threads();
    clap::Module module;
    clap::Host host;
    clap::Instance in (module, host);
    ASSERT_TRUE (in.isValid());
    const int messageThread = watch::pluginMessageThread (before);
    ASSERT_NE (messageThread, 0) << "the bundle started no message thread";
    ASSERT_TRUE (in.activate (48000, blockSize));

    ASSERT_TRUE (in.gui->create (in.plugin, CLAP_WINDOW_API_X11, false));
    x11::HostWindow window (display, 720, 480);
    clap_window_t parent{CLAP_WINDOW_API_X11, {}};
    parent.x11 = window.id();
    ASSERT_TRUE (in.gui->set_parent (in.plugin, &parent));
    ASSERT_TRUE (in.gui->show (in.plugin));
    ASSERT_TRUE (waitFor ([&] { return window.capture().at (360, 270) != x11::HostWindow::unpaintedColour; }));

    // The host plays blocks every 10 ms, iris on the given value from the block's first frame.
    const std::vector<float> silence (blockSize);
    std::vector<float> left (blockSize), right (blockSize);
    clap::InputEvents events;
    const auto play = [&] (std::chrono::milliseconds duration, const std::function<double (int)>& iris)
    {
        for (int step = 0; step < duration / 10ms; ++step)
        {
            events.clear();
            events.add ({0, 0, iris (step)});
            float* inputs[] = {const_cast<float*> (silence.data()), const_cast<float*> (silence.data())};
            float* outputs[] = {left.data(), right.data()};
            in.processBlock (inputs, 2, outputs, blockSize, events);
            std::this_thread::sleep_for (10ms);
        }
    };

    // At rest (the host sends the same value at every block), after the eye settled.
    play (1500ms, [] (int) { return 0.0; });
    const auto resting = window.capture();
    const auto sleptBefore = watch::sleepsOf (messageThread);
    play (1s, [] (int) { return 0.0; });
    EXPECT_LT (watch::sleepsOf (messageThread) - sleptBefore, 25) << "times the message thread woke up in a second";

    // Moved by the host, the eye follows within a few frames, and again when it comes back.
    play (150ms, [] (int) { return 100.0; });
    EXPECT_TRUE (waitFor ([&] { return changedAroundTheEye (resting, window.capture()) > 500; }, 2s))
        << "the eye did not open when the host moved iris";
    play (150ms, [] (int) { return 0.0; });
    EXPECT_TRUE (waitFor ([&] { return changedAroundTheEye (resting, window.capture()) < 50; }, 2s))
        << "the eye did not close again: " << changedAroundTheEye (resting, window.capture()) << " pixels differ";

    in.gui->destroy (in.plugin);
    in.deactivate();
}
