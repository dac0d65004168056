// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the standalone program's tests share: the program and a JACK server run as child
// processes, a private home folder with the program's settings, its windows on the X display,
// and JACK clients of the test's own. Every server the tests start has a private name; the
// program's JACK client names are not private, so only one of these tests runs at a time.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavelo::test::standalone
{

using Clock = std::chrono::steady_clock;

/** Waits until `done` holds, checking every 20 ms, for at most `limit`; returns whether it held.
    The limit only turns a hang into a failure: every wait ends on an event. */
bool waitFor (const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds (60));

/** A folder of its own under the temporary folder, removed with everything in it. */
struct TempFolder
{
    TempFolder();
    ~TempFolder();
    std::filesystem::path path;
};

std::string readFile (const std::filesystem::path& file);

/** A program run by the test, its standard output in a log file and its standard error in the
    same or another, in the given working folder (else the test's). Stopped when this object
    goes, and killed by the kernel if the test process dies first. Environment entries with no
    value are removed; the program is looked for on the PATH of that environment. */
class Child
{
public:
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    Child (const std::vector<std::string>& args, const Environment& env, std::filesystem::path logFile,
           std::filesystem::path errorFile = {}, const std::filesystem::path& workingFolder = {});
    ~Child();
    Child (const Child&) = delete;
    Child& operator= (const Child&) = delete;

    bool running();

    /** Sends the signal and waits at most `limit` for the program to end; returns its wait
        status, or nothing if it still runs. */
    std::optional<int> endWith (int signal, std::chrono::seconds limit = std::chrono::seconds (10));

    /** Asks the program to end, kills it if it has not within five seconds, and returns its
        wait status. */
    int stop();

    std::string output() const;
    pid_t id() const { return pid; }

private:
    std::filesystem::path log, errors;
    pid_t pid = -1;
    int status = 0;
};

/** The X window of process `pid` with this title, or 0. */
unsigned long findWindow (pid_t pid, const char* title);
bool windowShown (pid_t pid, const char* title);

/** Where the X server has a top-level window, in root coordinates; empty if it has none. */
struct WindowArea
{
    int x = 0, y = 0, width = 0, height = 0;
};
WindowArea windowArea (unsigned long window);

/** Whether a window of any program is shown above this top-level window and overlaps it (the
    other tests on the display open windows of their own). */
bool coveredByAnother (unsigned long window);

/** The top-level window under the X server's pointer, or 0. */
unsigned long windowUnderPointer();

/** The screen's pixels (0xRRGGBB) in an area, as the X server shows them. */
std::vector<uint32_t> screenPixels (const WindowArea& area);

/** How many pixels of two pictures of the same area differ by more than `tolerance` levels in
    a channel. */
size_t differingPixels (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance = 2);

/** The program as users run it: by its installed name, found on the PATH. */
constexpr const char* program = "tavelo";

/** The second user the tests run the program as where permissions matter (nobody). */
constexpr unsigned secondUser = 65534;

/** The command that runs `args` as the second user when the test runs as root (root ignores
    file permissions), or `args` as they are when the test runs as an ordinary user already. */
std::vector<std::string> asSecondUser (const std::vector<std::string>& args);

/** Gives the folder and everything in it to the second user, when the test runs as root. */
void giveToSecondUser (const std::filesystem::path& folder);

/** The program's settings, as JUCE's standalone keeps them in ~/.config/Tavelo.settings. */
struct Settings
{
    /** The `iris` value of the saved state, 0 to 100, or nothing without a state. */
    std::optional<float> iris;
    /** Where the window goes, or nothing for JUCE's default place. */
    std::optional<std::pair<int, int>> windowPosition;
};

/** Writes settings that choose JACK's "system" device (both channels each way) with the input
    not muted, and the given state and window place. */
void writeSettings (const std::filesystem::path& home, const Settings& settings);

/** The `iris` value of the state the program saved, or nothing. */
std::optional<float> savedIris (const std::filesystem::path& home);

/** An attribute of the audio setup the program saved (empty if none). */
std::string savedSetupAttribute (const std::filesystem::path& home, const char* name);

jack_client_t* openClient (const char* name, const std::string& server);

/** Whether jack_connect's result means the ports are connected (now or already). */
bool connects (int jackConnectResult);
void quietJack();

/** A JACK server with the dummy driver (44.1 kHz, 1024 frames, two channels each way) under a
    private name. */
struct JackServer
{
    JackServer (const std::string& name, const std::filesystem::path& log);

    /** Waits until a client can connect; false if the server ended first. */
    bool waitUntilUp();

    std::string name;
    Child process;
};

/** The test's JACK clients around the program: a player that puts a steady level into the
    program's inputs and a recorder that keeps the last sample of each of its outputs. */
class LevelProbe
{
public:
    static constexpr const char* programPorts[] = {"Tavelo:in_1", "Tavelo:in_2", "Tavelo:out_1", "Tavelo:out_2"};

    explicit LevelProbe (const std::string& server, float level = 1.0f);
    ~LevelProbe();
    LevelProbe (const LevelProbe&) = delete;
    LevelProbe& operator= (const LevelProbe&) = delete;

    bool isOpen() const { return player != nullptr && recorder != nullptr; }
    bool programRegistered() const;

    /** Connects the player to the program's inputs and its outputs to the recorder; false
        while the program's client is not active yet (JACK connects only active clients'
        ports), so call it until it holds. */
    bool connect();

    /** Whether the program's port `own` (one of programPorts) is connected to `other`. */
    bool programConnected (const char* own, const char* other) const;

    /** Whether both outputs' last samples are within 1e-4 of `level`. */
    bool hears (float level) const;
    std::string heard() const;

private:
    static int playerProcess (jack_nframes_t frames, void* arg);
    static int recorderProcess (jack_nframes_t frames, void* arg);

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* out[2] = {};
    jack_port_t* in[2] = {};
    float level;
    std::atomic<float> last[2]{{0.0f}, {0.0f}};
};

/** A private home folder and a private JACK server name for each test; on the virtual X
    display, with JACK's messages kept quiet. The built program is installed as `tavelo` in the
    home's bin folder, which the program's PATH starts with; it runs with the home as its
    working folder, away from its own. */
struct StandaloneFixture : ::testing::Test
{
    StandaloneFixture();
    void SetUp() override;

    /** A client whose server went away under it leaves its semaphore behind; the private
        server's name finds them all. */
    void TearDown() override;

    /** The program's environment: the private home and server, no server ever started, and
        the PATH that finds the program by name. */
    Child::Environment programEnvironment() const;

    TempFolder home;
    const std::string serverName;
};

} // namespace tavelo::test::standalone
