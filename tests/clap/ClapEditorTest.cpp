// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP plug-in's editor in a host's X window, on the test's X server: created, scaled,
// parented, shown, hidden and destroyed as a host does it, and a drag on the eye reaching the
// host as a gesture with its values.

#include "tests/support/clap/ClapHost.h"
#include "tests/support/x11/HostWindow.h"
#include "tests/support/x11/XDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tavelo::test::clap
{
namespace
{

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

struct Size
{
    uint32_t width = 0, height = 0;
};

Size sizeOf (const Instance& in)
{
    Size s;
    in.gui->get_size (in.plugin, &s.width, &s.height);
    return s;
}

TEST (ClapEditor, CreatedScaledParentedShownAndDestroyed)
{
    x11::ignoreXErrors();
    x11::HostDisplay display;
    ASSERT_TRUE (display.isOpen()) << "needs an X display (run under xvfb-run)";
    Module module;
    Host host;
    Instance in (module, host);
    ASSERT_TRUE (in.isValid());
    ASSERT_NE (in.gui, nullptr);
    EXPECT_TRUE (in.gui->is_api_supported (in.plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (in.gui->is_api_supported (in.plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (in.gui->is_api_supported (in.plugin, CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE (in.gui->create (in.plugin, CLAP_WINDOW_API_WAYLAND, false));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (in.gui->create (in.plugin, CLAP_WINDOW_API_X11, false));
        auto size = sizeOf (in);
        EXPECT_EQ (size.width, 720u);
        EXPECT_EQ (size.height, 480u);
        ASSERT_TRUE (in.gui->set_scale (in.plugin, 1.5));
        size = sizeOf (in);
        EXPECT_EQ (size.width, 1080u);
        EXPECT_EQ (size.height, 720u);
        EXPECT_FALSE (in.gui->can_resize (in.plugin));
        EXPECT_FALSE (in.gui->set_size (in.plugin, 300, 200));
        EXPECT_TRUE (in.gui->set_size (in.plugin, 1080, 720));

        x11::HostWindow window (display, (int)size.width, (int)size.height);
        clap_window_t parent{CLAP_WINDOW_API_X11, {}};
        parent.x11 = window.id();
        ASSERT_TRUE (in.gui->set_parent (in.plugin, &parent));
        ASSERT_TRUE (in.gui->show (in.plugin));
        const auto shown = [&]
        {
            const auto children = window.children();
            return children.size() == 1 && children[0].viewable && children[0].width == 1080 &&
                   children[0].height == 720;
        };
        ASSERT_TRUE (waitFor (shown));
        // The editor painted the window: the middle is not the host's own background.
        EXPECT_TRUE (waitFor ([&] { return window.capture().at (540, 360) != x11::HostWindow::unpaintedColour; }));

        ASSERT_TRUE (in.gui->hide (in.plugin));
        EXPECT_TRUE (waitFor ([&] { return window.children().size() == 1 && !window.children()[0].viewable; }));
        in.gui->destroy (in.plugin);
        EXPECT_TRUE (waitFor ([&] { return window.children().empty(); }));
    }
}

// A drag on the eye is a gesture on iris: the plug-in asks the host to flush, and the flush
// brings the gesture's beginning, its values and its end; the value the host reads is the last.
TEST (ClapEditor, ADragOnTheEyeReachesTheHostAsAGesture)
{
    x11::ignoreXErrors();
    x11::HostDisplay display;
    ASSERT_TRUE (display.isOpen()) << "needs an X display (run under xvfb-run)";
    x11::ServerPointer pointer;
    ASSERT_TRUE (pointer.isAvailable());
    Module module;
    Host host;
    Instance in (module, host);
    ASSERT_TRUE (in.gui->create (in.plugin, CLAP_WINDOW_API_X11, false));
    x11::HostWindow window (display, 720, 480);
    clap_window_t parent{CLAP_WINDOW_API_X11, {}};
    parent.x11 = window.id();
    ASSERT_TRUE (in.gui->set_parent (in.plugin, &parent));
    ASSERT_TRUE (in.gui->show (in.plugin));
    ASSERT_TRUE (waitFor ([&] { return window.children().size() == 1 && window.children()[0].viewable; }));
    const auto child = window.children()[0].id;
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    // The host window lies at the screen's origin; the eye is at (360, 270) of the editor.
    pointer.moveTo (360, 270);
    pointer.wake (child);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    pointer.press();
    pointer.wake (child);
    ASSERT_TRUE (waitFor ([&] { return host.flushRequests.load() >= 1; }));
    for (int step = 1; step <= 4; ++step)
    {
        pointer.moveTo (360, 270 - 13 * step);
        pointer.wake (child);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    pointer.release();
    pointer.wake (child);

    ASSERT_TRUE (waitFor (
        [&]
        {
            in.flush ({});
            return !in.sent.empty() && in.sent.back().type == CLAP_EVENT_PARAM_GESTURE_END;
        }));
    ASSERT_GE (in.sent.size(), 3u);
    EXPECT_EQ (in.sent.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (in.sent.front().id, 0u);
    EXPECT_EQ (in.sent.back().id, 0u);
    double last = -1.0;
    for (size_t i = 1; i + 1 < in.sent.size(); ++i)
    {
        EXPECT_EQ (in.sent[i].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ (in.sent[i].id, 0u);
        EXPECT_GT (in.sent[i].value, last);
        last = in.sent[i].value;
    }
    EXPECT_NEAR (last, 100.0 * 52.0 / 260.0, 1e-3);
    EXPECT_EQ (in.value (0), last);
    in.gui->destroy (in.plugin);
}

} // namespace
} // namespace tavelo::test::clap
