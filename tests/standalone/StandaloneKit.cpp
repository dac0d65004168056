// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/standalone/StandaloneKit.h"

#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs programs and JACK servers as child processes, inspects their windows over X, reads and
// writes the program's settings, and feeds and listens to its audio ports. The fixture makes a
// private home and server name, and programEnvironment passes both to a Child as environment
// entries. Settings go through a file in that home, so they must be written before the program
// starts. Each X helper opens and closes its own display connection, and window ids pass between
// them as plain numbers. LevelProbe's callbacks run on JACK's threads and hand samples to the test
// through atomics.
extern char** environ;

namespace tavelo::test::standalone
{

// The condition is tested before the clock, so it runs at least once. It may have side effects,
// such as storing a client it opened, because it is not called again once it holds.
bool waitFor (const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tavelo-standalone-XXXXXX").string();
    path = mkdtemp (pattern.data());
}

TempFolder::~TempFolder()
{
    std::filesystem::remove_all (path);
}

std::string readFile (const std::filesystem::path& file)
{
    std::ifstream in (file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The `errors` initialiser reads the member `log`, not the parameter that has been moved from, so
// `log` must stay declared before `errors`.
Child::Child (const std::vector<std::string>& args, const Environment& env, std::filesystem::path logFile,
              std::filesystem::path errorFile, const std::filesystem::path& workingFolder)
    : log (std::move (logFile))
    , errors (errorFile.empty() ? log : std::move (errorFile))
{
    // Everything the child needs is built before the fork.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        const auto name = entry.substr (0, entry.find ('='));
        // An inherited variable is dropped if `env` names it at all, and only entries with a value
        // are added back below. So {"HOME", "/x"} replaces HOME, while {"HOME", nullopt} removes
        // it.
        if (std::none_of (env.begin(), env.end(), [&] (const auto& kv) { return kv.first == name; }))
            environment.push_back (entry);
    }
    for (const auto& [name, value] : env)
        if (value.has_value())
            environment.push_back (name + "=" + *value);
    // These arrays point into the strings of `args` and `environment`, which must stay unchanged
    // until the exec. Both need the closing null pointer to mark their end.
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    for (const auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);
    const bool separate = errors != log;
    const auto parent = getpid();
    const std::string folder = workingFolder.string();
    // execvpe looks for the program on the test's own PATH, not the child's.
    std::string path;
    for (const auto& [name, value] : env)
        if (name == "PATH" && value.has_value())
            path = *value;

    pid = fork();
    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        // The death signal is sent only for a parent that dies after prctl. If the test died
        // between the fork and that call, the child already has another parent and has to leave by
        // itself.
        if (getppid() != parent)
            _exit (127);
        const int out = open (log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // With a single log, both streams share one descriptor and so one file offset. Opening the
        // file twice would give two offsets, and the streams would overwrite each other.
        const int err = separate ? open (errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : out;
        if (out >= 0 && err >= 0)
        {
            dup2 (out, 1);
            dup2 (err, 2);
        }
        if (!folder.empty() && chdir (folder.c_str()) != 0)
            _exit (127);
        // This changes only where execvpe searches; the program itself receives `envp`.
        if (!path.empty())
            setenv ("PATH", path.c_str(), 1);
        execvpe (argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stream buffers copied from the test process, which
        // would otherwise run or be flushed a second time.
        _exit (127);
    }
}

Child::~Child()
{
    stop();
}

bool Child::running()
{
    if (pid <= 0)
        return false;
    // waitpid returns 0 while the program runs and its id once it has been reaped. The id is then
    // free for reuse by the system, so it is forgotten here to keep later signals from reaching a
    // stranger. `status` keeps the result.
    if (waitpid (pid, &status, WNOHANG) == pid)
        pid = -1;
    return pid > 0;
}

// A program that had already ended gets no signal, and its stored status is returned. The value is
// a raw wait status, to be read with WIFSIGNALED, WEXITSTATUS and the like. After nullopt the
// process is still owned and can be signalled again.
std::optional<int> Child::endWith (int signal, std::chrono::seconds limit)
{
    if (running())
    {
        kill (pid, signal);
        if (!waitFor ([this] { return !running(); }, limit))
            return std::nullopt;
    }
    return status;
}

int Child::stop()
{
    if (running() && !endWith (SIGTERM, std::chrono::seconds (5)))
    {
        kill (pid, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait needs no limit.
        waitpid (pid, &status, 0);
        pid = -1;
    }
    return status;
}

std::string Child::output() const
{
    return errors == log ? readFile (log) : readFile (log) + readFile (errors);
}

unsigned long findWindow (pid_t pid, const char* title)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    // Titles are not unique on a shared display, so a window must also carry the wanted process id
    // in this property.
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    const auto ownedByPid = [&] (Window w)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // Xlib returns 32-bit properties as an array of long, whatever the size of long, hence the
        // cast to unsigned long rather than to a 32-bit type.
        const bool owned = XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                               &after, &data) == Success &&
                           data != nullptr && count == 1 &&
                           static_cast<pid_t> (*reinterpret_cast<unsigned long*> (data)) == pid;
        if (data != nullptr)
            XFree (data);
        return owned;
    };

    Window found = 0;
    // Depth first from the given window, ending at the first match. The title must match byte for
    // byte, and the process id is requested only after it does, which saves a round trip for the
    // other windows.
    std::function<void (Window)> search = [&] (Window w)
    {
        // JUCE writes the name as UTF-8, which XFetchName does not return.
        XTextProperty name{};
        if (XGetWMName (display, w, &name) != 0 && name.value != nullptr)
        {
            if (std::string (reinterpret_cast<const char*> (name.value), name.nitems) == title && ownedByPid (w))
                found = w;
            XFree (name.value);
        }
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, w, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                search (children[i]);
            XFree (children);
        }
    };
    // Other tests' windows come and go on the same display while the tree is walked: a window
    // that has gone answers with an error, which only means it is not the one looked for.
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    search (DefaultRootWindow (display));
    // Errors arrive asynchronously. The sync brings in those still pending while the quiet handler
    // is installed; Xlib's default handler would end the test process.
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
    return found;
}

bool windowShown (pid_t pid, const char* title)
{
    return findWindow (pid, title) != 0;
}

WindowArea windowArea (unsigned long window)
{
    WindowArea area;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return area;
    XWindowAttributes attributes{};
    Window child;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's origin is translated to root coordinates. A window that is not
    // viewable leaves the area all zero.
    if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &area.x, &area.y, &child) != 0)
    {
        area.width = attributes.width;
        area.height = attributes.height;
    }
    XCloseDisplay (display);
    return area;
}

// The window must be a direct child of the root, since only those are compared. Without a display
// the answer is true, so an unknown state counts as covered.
bool coveredByAnother (unsigned long window)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return true;
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    bool covered = false;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XWindowAttributes own{};
    if (XGetWindowAttributes (display, window, &own) != 0 &&
        XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        // Bottom to top: every window after this one is above it.
        bool above = false;
        for (unsigned int i = 0; i < count && !covered; ++i)
        {
            XWindowAttributes other{};
            if (children[i] == window)
                above = true;
            else if (above && XGetWindowAttributes (display, children[i], &other) != 0 && other.map_state == IsViewable)
                covered = other.x < own.x + own.width && own.x < other.x + other.width &&
                          other.y < own.y + own.height && own.y < other.y + other.height;
        }
        XFree (children);
    }
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
    return covered;
}

// Over the bare root the server reports no child, which gives 0.
unsigned long windowUnderPointer()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    Window root, child = 0;
    int rootX, rootY, x, y;
    unsigned int mask;
    XQueryPointer (display, DefaultRootWindow (display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    XCloseDisplay (display);
    return child;
}

// Pixels are stored row by row: in an area 10 wide, the one at x 3, y 2 has index 23. The picture
// is taken from the root, so it includes whatever lies over a window. An area without width gives
// an empty result, and the area must lie within the screen, as XGetImage requires.
std::vector<uint32_t> screenPixels (const WindowArea& area)
{
    std::vector<uint32_t> pixels;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || area.width <= 0)
        return pixels;
    if (XImage* image =
            XGetImage (display, DefaultRootWindow (display), area.x, area.y, static_cast<unsigned> (area.width),
                       static_cast<unsigned> (area.height), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
                pixels.push_back (static_cast<uint32_t> (XGetPixel (image, x, y) & 0xffffff));
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return pixels;
}

size_t differingPixels (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance)
{
    // Pictures of different sizes count as wholly different.
    if (a.size() != b.size())
        return std::max (a.size(), b.size());
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs (static_cast<int> ((a[i] >> shift) & 0xff) - static_cast<int> ((b[i] >> shift) & 0xff)) >
                tolerance)
            {
                ++count;
                break;
            }
    return count;
}

std::vector<std::string> asSecondUser (const std::vector<std::string>& args)
{
    if (geteuid() != 0)
        return args;
    const auto id = std::to_string (secondUser);
    // The "--" ends setpriv's own options, so options within `args` reach the program.
    std::vector<std::string> command{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
    command.insert (command.end(), args.begin(), args.end());
    return command;
}

void giveToSecondUser (const std::filesystem::path& folder)
{
    if (geteuid() != 0)
        return;
    lchown (folder.c_str(), secondUser, secondUser);
    // lchown changes a link itself, so the link in the home's bin folder does not pass the new
    // owner on to the built program.
    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
        lchown (entry.path().c_str(), secondUser, secondUser);
}

namespace
{

juce::File settingsFile (const std::filesystem::path& home)
{
    return juce::File (juce::String (home.string())).getChildFile (".config/Tavelo.settings");
}

std::unique_ptr<juce::PropertiesFile> openSettings (const std::filesystem::path& home)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tavelo";
    options.filenameSuffix = ".settings";
    return std::make_unique<juce::PropertiesFile> (settingsFile (home), options);
}

} // namespace

void writeSettings (const std::filesystem::path& home, const Settings& wanted)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioInputDeviceName", "system");
    setup.setAttribute ("audioOutputDeviceName", "system");
    // JUCE reads these as binary digits, one per channel, so "11" turns on the first two.
    setup.setAttribute ("audioDeviceInChans", "11");
    setup.setAttribute ("audioDeviceOutChans", "11");

    settingsFile (home).getParentDirectory().createDirectory();
    auto settings = openSettings (home);
    settings->setValue ("audioSetup", &setup);
    settings->setValue ("shouldMuteInput", false);
    if (wanted.iris.has_value())
    {
        tavelo::processor::TaveloProcessor processor;
        // The host-side value runs from 0 to 1, so an iris of 40 is passed as 0.4. Taking the
        // state from a real processor keeps its format the same as the program's own.
        processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)
            ->setValueNotifyingHost (*wanted.iris / 100.0f);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        settings->setValue ("filterState", state.toBase64Encoding());
    }
    if (wanted.windowPosition.has_value())
    {
        settings->setValue ("windowX", wanted.windowPosition->first);
        settings->setValue ("windowY", wanted.windowPosition->second);
    }
    settings->save();
}

std::optional<float> savedIris (const std::filesystem::path& home)
{
    juce::MemoryBlock state;
    // Without this check a new processor would report its default iris as if it had been saved.
    if (!state.fromBase64Encoding (openSettings (home)->getValue ("filterState")) || state.getSize() == 0)
        return std::nullopt;
    tavelo::processor::TaveloProcessor processor;
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    auto* iris = processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    return iris->convertFrom0to1 (iris->getValue());
}

std::string savedSetupAttribute (const std::filesystem::path& home, const char* name)
{
    const auto setup = openSettings (home)->getXmlValue ("audioSetup");
    return setup != nullptr ? setup->getStringAttribute (name).toStdString() : std::string();
}

jack_client_t* openClient (const char* name, const std::string& server)
{
    // JackServerName makes jack_client_open read the server's name from the extra argument. The
    // result is null on failure; otherwise the caller must close it.
    jack_status_t status{};
    return jack_client_open (name, static_cast<jack_options_t> (JackNoStartServer | JackServerName), &status,
                             server.c_str());
}

bool connects (int jackConnectResult)
{
    return jackConnectResult == 0 || jackConnectResult == EEXIST;
}

void quietJack()
{
    // The handlers apply to the whole process; failed attempts while polling for a server would
    // otherwise fill the test's output.
    jack_set_error_function ([] (const char*) {});
    jack_set_info_function ([] (const char*) {});
}

JackServer::JackServer (const std::string& serverName, const std::filesystem::path& log)
    : name (serverName)
    , process ({"jackd", "--no-realtime", "--timeout", "10000", "--name", serverName, "-d", "dummy", "-r", "44100",
                "-p", "1024", "-C", "2", "-P", "2"},
               {}, log)
{
}

bool JackServer::waitUntilUp()
{
    jack_client_t* client = nullptr;
    // The wait also ends when the server's process does, so a null client afterwards tells failure
    // from success.
    waitFor ([&] { return (client = openClient ("tavelo-test-check", name)) != nullptr || !process.running(); });
    if (client == nullptr)
        return false;
    jack_client_close (client);
    return true;
}

LevelProbe::LevelProbe (const std::string& server, float steadyLevel)
    : level (steadyLevel)
{
    player = openClient ("tavelo-test-player", server);
    recorder = openClient ("tavelo-test-recorder", server);
    if (!isOpen())
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto n = std::to_string (ch + 1);
        out[ch] = jack_port_register (player, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in[ch] = jack_port_register (recorder, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }
    // The callbacks use the ports and this object, so both ports are registered first and the
    // clients activated last.
    jack_set_process_callback (player, playerProcess, this);
    jack_set_process_callback (recorder, recorderProcess, this);
    jack_activate (player);
    jack_activate (recorder);
}

LevelProbe::~LevelProbe()
{
    for (auto* c : {player, recorder})
        if (c != nullptr)
            jack_client_close (c);
}

bool LevelProbe::programRegistered() const
{
    return isOpen() && std::all_of (std::begin (programPorts), std::end (programPorts),
                                    [&] (const char* p) { return jack_port_by_name (recorder, p) != nullptr; });
}

bool LevelProbe::connect()
{
    bool connected = programRegistered();
    // Channel 0 joins out[0] to programPorts[0] and programPorts[2] to in[0]. A failure stops the
    // loop but leaves earlier connections in place; a repeated call accepts them through connects.
    for (int ch = 0; ch < 2 && connected; ++ch)
        connected = connects (jack_connect (player, jack_port_name (out[ch]), programPorts[ch])) &&
                    connects (jack_connect (recorder, programPorts[2 + ch], jack_port_name (in[ch])));
    return connected;
}

bool LevelProbe::programConnected (const char* own, const char* other) const
{
    auto* port = isOpen() ? jack_port_by_name (recorder, own) : nullptr;
    return port != nullptr && jack_port_connected_to (port, other) != 0;
}

bool LevelProbe::hears (float wanted) const
{
    // Both values start at 0, so waiting for silence can succeed before the recorder has run.
    return std::abs (last[0].load() - wanted) < 1.0e-4f && std::abs (last[1].load() - wanted) < 1.0e-4f;
}

std::string LevelProbe::heard() const
{
    return std::to_string (last[0].load()) + " and " + std::to_string (last[1].load());
}

int LevelProbe::playerProcess (jack_nframes_t frames, void* arg)
{
    auto& probe = *static_cast<LevelProbe*> (arg);
    for (auto* port : probe.out)
    {
        auto* buffer = static_cast<float*> (jack_port_get_buffer (port, frames));
        // The whole buffer is written in each cycle, because JACK does not keep an output buffer's
        // contents for the next one.
        std::fill (buffer, buffer + frames, probe.level);
    }
    return 0;
}

int LevelProbe::recorderProcess (jack_nframes_t frames, void* arg)
{
    auto& probe = *static_cast<LevelProbe*> (arg);
    // For 1024 frames this keeps sample 1023; with none, frames - 1 would wrap around.
    for (int ch = 0; ch < 2; ++ch)
        if (frames > 0)
            probe.last[ch] = static_cast<const float*> (jack_port_get_buffer (probe.in[ch], frames))[frames - 1];
    return 0;
}

StandaloneFixture::StandaloneFixture()
    : serverName ("tavelo-test-" + std::to_string (getpid()))
{
}

void StandaloneFixture::SetUp()
{
    // A failed assertion leaves SetUp at once, before the bin folder is made.
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "the standalone needs an X display (run under xvfb-run)";
    quietJack();
    std::filesystem::create_directory (home.path / "bin");
    std::filesystem::create_symlink (TAVELO_STANDALONE, home.path / "bin" / program);
}

void StandaloneFixture::TearDown()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/dev/shm", error))
        if (entry.path().filename().string().find ("_" + serverName + "_") != std::string::npos)
            std::filesystem::remove (entry.path(), error);
}

Child::Environment StandaloneFixture::programEnvironment() const
{
    const char* path = std::getenv ("PATH");
    // Child uses this PATH both to find the program and as the program's own, so the bin folder
    // must come first for the linked build to win over an installed one.
    return {{"HOME", home.path.string()},
            {"JACK_DEFAULT_SERVER", serverName},
            {"JACK_NO_START_SERVER", "1"},
            {"PATH", (home.path / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}};
}

} // namespace tavelo::test::standalone
