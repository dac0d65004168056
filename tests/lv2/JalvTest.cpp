// SPDX-License-Identifier: AGPL-3.0-or-later
// jalv.gtk3, an LV2 host of Debian's, run as a user runs it on a JACK server the test starts:
// it finds the built Tavelo.lv2 by its URI in LV2_PATH, sets iris and wet from its command
// line, and embeds the editor (the plug-in's X11 UI) in its own window.

#include "tests/support/common/BundleUnderTest.h"
#include "tests/support/common/TextFile.h"
#include "tests/support/lv2/Lv2Host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

/** A program started with arguments and extra environment, its output in a file; ended when
    the object goes. */
class Program
{
public:
    Program (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
             const fs::path& output)
    {
        pid = fork();
        if (pid != 0)
            return;
        for (const auto& variable : environment)
            putenv (const_cast<char*> (variable.c_str()));
        if (freopen (output.c_str(), "w", stdout) == nullptr || dup2 (fileno (stdout), STDERR_FILENO) < 0)
            _exit (126);
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        execvp (argv[0], argv.data());
        _exit (127);
    }

    ~Program()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid (pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (waitpid (pid, &status, WNOHANG) == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    bool isRunning() const
    {
        int status = 0;
        return pid > 0 && waitpid (pid, &status, WNOHANG) == 0;
    }

private:
    pid_t pid = -1;
};

bool onPath (const char* name)
{
    return std::system ((std::string ("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

/** Whether a window of this size is somewhere below `window`. */
bool holdsWindowOfSize (Display* display, Window window, int width, int height)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.width == width &&
            attributes.height == height && attributes.map_state == IsViewable)
            found = true;
        else
            found = holdsWindowOfSize (display, children[i], width, height);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

/** Whether a top-level window titled `title` holds the 720 × 480 editor. */
bool editorShownIn (const char* title)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool shown = false;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && !shown; ++i)
        {
            char* name = nullptr;
            if (XFetchName (display, children[i], &name) != 0 && name != nullptr)
            {
                shown = std::string (name) == title && holdsWindowOfSize (display, children[i], 720, 480);
                XFree (name);
            }
        }
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (display);
    return shown;
}

} // namespace

TEST (Jalv, EmbedsTheEditorAndTakesItsControls)
{
    ASSERT_TRUE (onPath ("jalv.gtk3")) << "jalv.gtk3 is not on PATH: scripts/bootstrap.sh installs jalv";
    ASSERT_TRUE (onPath ("jackd")) << "jackd is not on PATH: scripts/bootstrap.sh installs jackd2";
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (run under xvfb-run)";
    // jalv.gtk3 with a sanitizer's runtime preloaded hangs in GTK's start-up, on glibc's
    // gettext lock, before it loads any plug-in: the Release suite runs this test.
    if (const std::string runtime = TAVELO_SANITIZER_RUNTIME; !runtime.empty())
        GTEST_SKIP() << "jalv.gtk3 does not start with " << runtime << " preloaded";

    std::string pattern = (fs::temp_directory_path() / "tavelo-jalv.XXXXXX").string();
    ASSERT_NE (mkdtemp (pattern.data()), nullptr);
    const fs::path scratch = pattern;
    const auto server = "tavelo-jalv-" + std::to_string (getpid());
    const auto bundle = fs::absolute (tavelo::test::common::lv2BundleUnderTest());
    {
        Program jack ({"jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"}, {}, scratch / "jackd.txt");
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));

        std::vector<std::string> environment{"LV2_PATH=" + bundle.parent_path().string(),
                                             "JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1",
                                             "HOME=" + scratch.string()};
        {
            Program jalv ({"jalv.gtk3", "--jack-name", server + "-host", "-c", "iris=60", "-c", "wet=1",
                           tavelo::test::lv2::pluginUri},
                          environment, scratch / "jalv.txt");
            bool shown = false;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
            while (!shown && jalv.isRunning() && std::chrono::steady_clock::now() < end)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                shown = editorShownIn ("Tavelo");
            }
            EXPECT_TRUE (shown) << "no 720 x 480 editor in jalv's window\n"
                                << tavelo::test::common::readTextFile (scratch / "jackd.txt");
        }
        // What jalv printed, once it has ended (its output is written then): the values it set.
        const auto said = tavelo::test::common::readTextFile (scratch / "jalv.txt");
        EXPECT_NE (said.find ("iris = 60.000000"), std::string::npos) << said;
        EXPECT_NE (said.find ("wet = 1.000000"), std::string::npos) << said;
    }
    std::error_code error;
    fs::remove_all (scratch, error);
}
