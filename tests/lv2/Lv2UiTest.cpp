// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Tavelo.lv2's editor opened as an LV2 host opens it (lilv for the plug-in, the UI's
// descriptor from its binary, a parent window on the test's X server, idle calls from the
// host's side): a parameter that moved away from its control port is written to that port, as
// any LV2 UI writes a control, so that the host's control follows; a port the host moves
// reaches the editor; and the editor's tooltip shows on hover inside the host's window.

#include "tests/support/common/TextFile.h"
#include "tests/support/lv2/Lv2Host.h"
#include "tests/support/x11/XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tavelo::test::lv2;

namespace
{

/** What the UI wrote to the host's ports: port index and value, in order. */
using Writes = std::vector<std::pair<uint32_t, float>>;

/** The editor of one instance in a window of its own, driven by the host's idle calls. */
class Editor
{
public:
    explicit Editor (Instance& instance)
    {
        auto& host = Host::get();
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        // Away from the corner where other tests' windows open, and drawn off-screen too, so
        // that no window of theirs covers what pixels() reads.
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), left, top, 720, 480, 0, 0, 0);
        int event = 0, error = 0;
        if (XCompositeQueryExtension (display, &event, &error))
            XCompositeRedirectWindow (display, parent, CompositeRedirectAutomatic);
        XMapWindow (display, parent);
        XFlush (display);

        LilvUIs* uis = lilv_plugin_get_uis (host.plugin);
        if (lilv_uis_size (uis) != 1)
        {
            lilv_uis_free (uis);
            return;
        }
        const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
        char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
        library = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr)
        {
            const auto entry =
                reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)> (dlsym (library, "lv2ui_descriptor"));
            for (uint32_t i = 0; entry != nullptr && (descriptor = entry (i)) != nullptr; ++i)
                if (uiUri == descriptor->URI)
                    break;
        }

        if (descriptor != nullptr)
        {
            parentFeature = {LV2_UI__parent, reinterpret_cast<void*> (parent)};
            accessFeature = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance.get())};
            mapFeature = {LV2_URID__map, &host.urids.mapFeatureData};
            idleFeature = {LV2_UI__idleInterface, nullptr};
            const LV2_Feature* features[] = {&parentFeature, &accessFeature, &mapFeature, &idleFeature, nullptr};
            LV2UI_Widget widget = nullptr;
            handle = descriptor->instantiate (descriptor, pluginUri, bundle, &Editor::write, this, &widget, features);
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        }
        lilv_free (binary);
        lilv_free (bundle);
        lilv_uis_free (uis);
    }

    ~Editor()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
        // The library stays loaded, as lilv keeps the plug-in's (the same binary).
    }

    bool isOpen() const { return handle != nullptr && idle != nullptr; }

    /** Where the host's window sits on the screen. */
    static constexpr int left = 500, top = 500;

    /** The host tells the UI of a control port's new value. */
    void portEvent (uint32_t port, float value) { descriptor->port_event (handle, port, sizeof value, 0, &value); }

    /** Gives the host's window the input focus, as a user's click on it does, or takes it away. */
    void focusHostWindow (bool focused)
    {
        XSetInputFocus (display, focused ? parent : PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync (display, False);
    }

    /** The host window's pixels as the X server shows them, the editor's inside. */
    std::vector<unsigned long> pixels()
    {
        std::vector<unsigned long> result;
        XImage* image = XGetImage (display, parent, 0, 0, 720, 480, AllPlanes, ZPixmap);
        if (image == nullptr)
            return result;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 720; ++x)
                result.push_back (XGetPixel (image, x, y));
        XDestroyImage (image);
        return result;
    }

    /** Idles the UI as a host does (30 times a second is common; this is faster) for a while,
        or until it has written `enough` values; returns what it wrote meanwhile. */
    Writes idleFor (std::chrono::milliseconds time, size_t enough = 0)
    {
        writes.clear();
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end && (enough == 0 || writes.size() < enough))
        {
            idle->idle (handle);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return writes;
    }

private:
    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto* self = static_cast<Editor*> (controller);
        if (protocol == 0 && size == sizeof (float))
            self->writes.emplace_back (port, *static_cast<const float*> (buffer));
        else
            ADD_FAILURE() << "a write of " << size << " bytes in protocol " << protocol;
    }

    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2_Feature parentFeature, accessFeature, mapFeature, idleFeature;
    Writes writes;
};

/** The last value written to each port. */
std::map<uint32_t, float> lastWrites (const Writes& writes)
{
    std::map<uint32_t, float> last;
    for (const auto& [port, value] : writes)
        last[port] = value;
    return last;
}

void runBlock (Instance& instance)
{
    std::vector<float> outLeft (512), outRight (512);
    instance.run (nullptr, nullptr, outLeft.data(), outRight.data(), 512);
}

/** The wake-ups (voluntary context switches) so far of every thread of the process but this
    one, which plays the host's part. */
long otherThreadsWakeUps()
{
    const auto self = std::to_string (::gettid());
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        if (task.path().filename() == self)
            continue;
        std::ifstream status (task.path() / "status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol (line.substr (line.find (':') + 1));
    }
    return total;
}

} // namespace

TEST (Lv2Ui, ParameterAwayFromItsPortIsWrittenThere)
{
    tavelo::test::x11::ignoreXErrors();
    auto& host = Host::get();
    ASSERT_NE (host.plugin, nullptr);
    const auto irisPort = portIndex ("iris");
    const auto wetPort = portIndex ("wet");
    // Long enough for a few of the editor's 30 Hz checks; a write is waited for much longer.
    const auto wait = std::chrono::milliseconds (300);
    const auto patience = std::chrono::seconds (10);

    // A session saved before the ports existed: the host's ports at their defaults, the
    // plug-in at iris 60, wet on.
    Instance instance (48000, 512);
    ASSERT_TRUE (instance.valid());
    const auto saved = tavelo::test::common::readTextFile (TAVELO_LV2_FIXTURES "/saved-before-ports.ttl");
    LilvState* state = lilv_state_new_from_string (host.world, &host.urids.mapFeatureData, saved.c_str());
    ASSERT_NE (state, nullptr);
    lilv_state_restore (state, instance.get(), nullptr, nullptr, 0, instance.features());
    lilv_state_free (state);
    runBlock (instance);

    Editor editor (instance);
    ASSERT_TRUE (editor.isOpen());

    // Open, the editor sets the host's ports to the values it shows, once.
    const auto opened = lastWrites (editor.idleFor (patience, 2));
    ASSERT_EQ (opened.size(), 2u);
    EXPECT_FLOAT_EQ (opened.at (irisPort), 60.0f);
    EXPECT_EQ (opened.at (wetPort), 1.0f);
    EXPECT_TRUE (editor.idleFor (wait).empty()) << "written again before the host took the value";

    // The host takes them into its ports; nothing more to write.
    instance.iris = opened.at (irisPort);
    instance.wet = opened.at (wetPort);
    runBlock (instance);
    EXPECT_TRUE (editor.idleFor (wait).empty());

    // A change made inside the plug-in (here a patch:Set) reaches the port.
    instance.set ("iris", 70.0f);
    runBlock (instance);
    const auto changed = lastWrites (editor.idleFor (patience, 1));
    ASSERT_EQ (changed.count (irisPort), 1u);
    EXPECT_FLOAT_EQ (changed.at (irisPort), 70.0f);
    EXPECT_EQ (changed.count (wetPort), 0u);
    instance.iris = changed.at (irisPort);
    runBlock (instance);

    // A value the host writes to the port is not written back.
    instance.iris = 20.0f;
    runBlock (instance);
    EXPECT_TRUE (editor.idleFor (wait).empty());

    // Once the port moved, the same value as written before is written again.
    instance.set ("iris", 70.0f);
    runBlock (instance);
    const auto again = lastWrites (editor.idleFor (patience, 1));
    ASSERT_EQ (again.count (irisPort), 1u);
    EXPECT_FLOAT_EQ (again.at (irisPort), 70.0f);
}

TEST (Lv2Ui, PortTheHostMovesReachesTheEditorAtOnce)
{
    tavelo::test::x11::ignoreXErrors();
    Instance instance (48000, 512);
    ASSERT_TRUE (instance.valid());
    instance.iris = 40.0f;
    runBlock (instance);
    Editor editor (instance);
    ASSERT_TRUE (editor.isOpen());

    // Told of the port before the next block, the parameter (which the editor shows) follows;
    // the UI does not write the host's own value back.
    editor.portEvent (portIndex ("iris"), 75.0f);
    instance.get ("iris");
    std::vector<float> outLeft (512), outRight (512);
    const auto answer = instance.run (nullptr, nullptr, outLeft.data(), outRight.data(), 512);
    ASSERT_EQ (answer.count ("iris"), 1u);
    EXPECT_FLOAT_EQ (answer.at ("iris"), 75.0f);
    EXPECT_TRUE (editor.idleFor (std::chrono::milliseconds (300)).empty());

    // The value the UI wrote itself, echoed back by the host, changes nothing.
    instance.iris = 75.0f;
    runBlock (instance);
    editor.portEvent (portIndex ("iris"), 75.0f);
    EXPECT_TRUE (editor.idleFor (std::chrono::milliseconds (300)).empty());
}

TEST (Lv2Ui, TooltipShowsOnHoverInTheHostsWindow)
{
    tavelo::test::x11::ignoreXErrors();
    Instance instance (48000, 512);
    ASSERT_TRUE (instance.valid());
    instance.iris = 60.0f;
    runBlock (instance);
    Editor editor (instance);
    ASSERT_TRUE (editor.isOpen());
    tavelo::test::x11::ServerPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());
    editor.idleFor (std::chrono::milliseconds (300));

    // The pointer comes in from outside the host's window and rests on the eye, well past the
    // tooltip's delay: with the host's window in the background nothing shows; once it has the
    // focus (given while the pointer was elsewhere, so the editor's window hears of no focus
    // change of its own), the "IRIS 60 %" label does.
    const auto changedWhileResting = [&] (bool focused)
    {
        pointer.moveTo (100, 1000);
        editor.focusHostWindow (focused);
        editor.idleFor (std::chrono::milliseconds (300));
        pointer.moveTo (Editor::left + 360, Editor::top + 270);
        editor.idleFor (std::chrono::milliseconds (150));
        const auto before = editor.pixels();
        editor.idleFor (std::chrono::milliseconds (1500));
        const auto after = editor.pixels();
        size_t changed = 0;
        for (size_t i = 0; i < std::min (before.size(), after.size()); ++i)
            changed += before[i] != after[i] ? 1 : 0;
        return changed;
    };
    EXPECT_EQ (changedWhileResting (false), 0u);
    EXPECT_GT (changedWhileResting (true), 200u) << "no tooltip drawn over the editor";
    editor.focusHostWindow (false);
}

// Open at rest, with the host idling the UI and playing blocks that move nothing, the UI has
// nothing to write and its editor nothing to draw: the plug-in's own threads hardly wake (the
// UI looked for values away from their ports 30 times a second for as long as it was open).
TEST (Lv2Ui, OpenAtRestThePlugInHardlyWakes)
{
    tavelo::test::x11::ignoreXErrors();
    Instance instance (48000, 512);
    ASSERT_TRUE (instance.valid());
    instance.iris = 60.0f;
    runBlock (instance);
    // The pointer away from the editor, as the user's is while working elsewhere.
    tavelo::test::x11::ServerPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());
    pointer.moveTo (100, 1000);
    Editor editor (instance);
    ASSERT_TRUE (editor.isOpen());

    // Blocks of about 10 ms, and the host's idle calls between them; the host takes what the UI
    // writes into its ports.
    const auto irisPort = portIndex ("iris");
    const auto wetPort = portIndex ("wet");
    const auto play = [&] (std::chrono::milliseconds duration)
    {
        for (auto t = std::chrono::milliseconds (0); t < duration; t += std::chrono::milliseconds (10))
        {
            runBlock (instance);
            for (const auto& [port, value] : editor.idleFor (std::chrono::milliseconds (10)))
            {
                if (port == irisPort)
                    instance.iris = value;
                else if (port == wetPort)
                    instance.wet = value;
            }
        }
    };
    play (std::chrono::milliseconds (1500));
    const auto before = otherThreadsWakeUps();
    play (std::chrono::milliseconds (1000));
    EXPECT_LT (otherThreadsWakeUps() - before, 40) << "times the plug-in's threads woke up in a second";
}
