// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Tavelo.lv2's editor opened as an LV2 host opens it (lilv for the plug-in, the UI's
// descriptor from its binary, a parent window on the test's X server, idle calls from the
// host's side): a parameter that moved away from its control port is written to that port, as
// any LV2 UI writes a control, so that the host's control follows.

#include "Lv2Host.h"
#include "TextFile.h"
#include "XDisplay.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <chrono>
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
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 720, 480, 0, 0, 0);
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

} // namespace

TEST (Lv2Ui, ParameterAwayFromItsPortIsWrittenThere)
{
    tavelo::test::ignoreXErrors();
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
    const auto saved = tavelo::test::readTextFile (TAVELO_LV2_FIXTURES "/saved-before-ports.ttl");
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
