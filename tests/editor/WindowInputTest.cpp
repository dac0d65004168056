// SPDX-License-Identifier: AGPL-3.0-or-later
// Input that goes through the window system: the real Shift key on the X server, and mouse
// events dispatched by the framework from the window's peer. Both depend on the server's
// keyboard state, so these tests take a lock on it (see CMakeLists.txt).
#include "plugin/processor/ParameterIds.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/x11/XDisplay.h"

using namespace tavelo::test;
using namespace tavelo::test::x11;

namespace
{

constexpr int irisIndex = 0;

} // namespace

// The wheel's fine mode follows the keyboard as the X server has it at that moment, not the
// event's modifier flags: Shift is held and released on the server itself through XTest.
TEST (IrisGestures, WheelFineModeFollowsTheRealShiftKey)
{
    tavelo::processor::TaveloProcessor processor;
    auto& parameter = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    parameter.setValueNotifyingHost (0.5f);
    tavelo::editor::IrisControl control (parameter);
    // In a window, as in a host: the framework asks the window system for the keyboard.
    control.setBounds (0, 0, 510, 255);
    control.setVisible (true);
    control.addToDesktop (0);
    ASSERT_NE (control.getPeer(), nullptr) << "needs an X display (run under xvfb-run)";
    const Mouse mouse{control};
    HostRecorder host (processor, irisIndex);

    {
        // Shift held, though the event says otherwise: the fine step.
        const ServerShift shift;
        ASSERT_TRUE (shift.isHeld()) << "needs an X display with XTest (run under xvfb-run)";
        control.mouseWheelMove (mouse.at (10.0f, juce::ModifierKeys()), wheel (0.5f));
    }
    const float afterFine = parameter.getValue();

    // Shift released, though the event still claims it: the coarse step.
    control.mouseWheelMove (mouse.at (10.0f, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)), wheel (0.5f));

    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), Set (0.5f * 0.02f + 0.5f), End(), Begin(),
                                                  Set (0.5f * 0.12f + afterFine), End()}));
}

// The same gestures delivered by the framework itself: mouse events fed to the window's peer
// go through JUCE's mouse source, hit-testing and click counting to the control.
TEST (IrisGestures, ThroughTheWindowsMouseDispatch)
{
    tavelo::processor::TaveloProcessor processor;
    auto& parameter = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    tavelo::editor::TaveloEditor editor (processor);
    editor.setVisible (true);
    editor.addToDesktop (0);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr) << "needs an X display (run under xvfb-run)";
    HostRecorder host (processor, irisIndex);

    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    const auto pressure = juce::MouseInputSource::defaultPressure;
    const auto orientation = juce::MouseInputSource::defaultOrientation;
    const juce::Point<float> centre{360.0f, 270.0f};
    juce::int64 time = juce::Time::currentTimeMillis();

    // Press, drag 26 px up in two moves, release. The server holds a button meanwhile, as a
    // user's hand would.
    auto button = std::make_unique<ServerButton>();
    ASSERT_TRUE (button->isHeld()) << "needs an X display with XTest (run under xvfb-run)";
    peer->handleMouseEvent (mouse, centre, {}, pressure, orientation, time += 10);
    peer->handleMouseEvent (mouse, centre, leftButton, pressure, orientation, time += 10);
    peer->handleMouseEvent (mouse, centre - juce::Point<float> (0.0f, 13.0f), leftButton, pressure, orientation,
                            time += 10);
    peer->handleMouseEvent (mouse, centre - juce::Point<float> (0.0f, 26.0f), leftButton, pressure, orientation,
                            time += 10);
    peer->handleMouseEvent (mouse, centre - juce::Point<float> (0.0f, 26.0f), {}, pressure, orientation, time += 10);
    const float halfway = 13.0f / 260.0f;
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), Set (halfway), Set (stored (halfway) + halfway), End()}));
    button = nullptr;

    // A double-click: two clicks, then the reset.
    host.calls.clear();
    time += 1000;
    for (int click = 0; click < 2; ++click)
    {
        peer->handleMouseEvent (mouse, centre, leftButton, pressure, orientation, time += 50);
        peer->handleMouseEvent (mouse, centre, {}, pressure, orientation, time += 50);
    }
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), End(), Begin(), End(), Begin(), Set (0.5f), End()}));

    // The wheel.
    host.calls.clear();
    peer->handleMouseWheel (mouse, centre, time += 1000, wheel (0.25f));
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), Set (0.25f * 0.12f + 0.5f), End()}));

    // Outside the control nothing reaches the parameter.
    host.calls.clear();
    const juce::Point<float> outside{50.0f, 50.0f};
    peer->handleMouseEvent (mouse, outside, leftButton, pressure, orientation, time += 1000);
    peer->handleMouseEvent (mouse, outside, {}, pressure, orientation, time += 50);
    peer->handleMouseWheel (mouse, outside, time += 50, wheel (0.25f));
    EXPECT_TRUE (host.calls.empty());
    EXPECT_EQ (parameter.getValue(), stored (0.25f * 0.12f + 0.5f));
}

namespace
{

/** Where the control last heard of the pointer, in the events JUCE dispatched to it. */
struct LastEvent : juce::MouseListener
{
    void mouseMove (const juce::MouseEvent& e) override { at = e.getScreenPosition(); }
    void mouseDown (const juce::MouseEvent& e) override { at = e.getScreenPosition(); }
    void mouseDrag (const juce::MouseEvent& e) override { at = e.getScreenPosition(); }
    void mouseUp (const juce::MouseEvent& e) override { at = e.getScreenPosition(); }

    juce::Point<int> at;
};

} // namespace

// Real input from the X server: the window is hidden, or taken off the screen, while the
// button is held on the eye. The gesture ends then; the release the window never saw leaves
// nothing behind: once shown again, moving the pointer with no button held writes nothing,
// and the next press starts a gesture as ever.
TEST (IrisGestures, HiddenWindowEndsTheGestureAndStrayDragsWriteNothing)
{
    // A window JUCE has not yet sent to the server is unknown on the test's own connection.
    x11::ignoreXErrors();
    tavelo::processor::TaveloProcessor processor;
    x11::ServerPointer pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "needs an X display with XTest (run under xvfb-run)";
    // Away from where other tests open their windows.
    tavelo::editor::TaveloEditor editor (processor);
    editor.setTopLeftPosition (540, 520);
    editor.setVisible (true);
    editor.addToDesktop (0);
    ASSERT_NE (editor.getPeer(), nullptr) << "needs an X display (run under xvfb-run)";
    auto window = (unsigned long)(juce::pointer_sized_uint)editor.getPeer()->getNativeHandle();
    LastEvent last;
    auto* control = findChild<tavelo::editor::IrisControl> (editor);
    ASSERT_NE (control, nullptr);
    control->addMouseListener (&last, false);
    HostRecorder host (processor, irisIndex);

    // Runs the message loop until the condition holds, keeping JUCE reading its connection.
    const auto waitFor = [&] (const std::function<bool()>& condition)
    {
        return common::runMessagesUntil (
            [&]
            {
                if (window != 0)
                    pointer.wake (window);
                return condition();
            });
    };
    ASSERT_TRUE (waitFor ([&] { return pointer.isViewable (window); }));

    const auto eye = editor.localPointToGlobal (juce::Point<int> (360, 270));
    const auto up = [] (int pixels) { return juce::Point<int> (0, -pixels); };
    const auto moveTo = [&] (juce::Point<int> p)
    {
        pointer.moveTo (p.x, p.y);
        return waitFor ([&] { return last.at == p; });
    };
    const auto callsReach = [&] (size_t n) { return waitFor ([&] { return host.calls.size() >= n; }); };

    // Press on the eye and drag 13 px up.
    ASSERT_TRUE (moveTo (eye));
    pointer.press();
    ASSERT_TRUE (callsReach (1));
    ASSERT_TRUE (moveTo (eye + up (13)));
    ASSERT_TRUE (callsReach (2));

    // Hidden while the button is held: the gesture ends at once.
    editor.setVisible (false);
    EXPECT_TRUE (callsReach (3));
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), Set (13.0f / 260.0f), End()}));

    // The release goes to no window of ours; shown again, the pointer moves with no button held.
    pointer.release();
    editor.setVisible (true);
    ASSERT_TRUE (waitFor ([&] { return pointer.isViewable (window); }));
    for (const int pixels : {30, 50, 70})
        ASSERT_TRUE (moveTo (eye + up (pixels)));
    EXPECT_EQ (host.calls.size(), 3u) << "stray drags wrote values";

    // The next press on the eye (away from the last, so it is no double-click) is a gesture as ever.
    host.calls.clear();
    const auto left = eye + juce::Point<int> (-60, 0);
    ASSERT_TRUE (moveTo (left));
    pointer.press();
    ASSERT_TRUE (callsReach (1));
    ASSERT_TRUE (moveTo (left + up (26)));
    ASSERT_TRUE (callsReach (2));
    pointer.release();
    ASSERT_TRUE (callsReach (3));
    const float before = stored (13.0f / 260.0f);
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), Set (before + 26.0f / 260.0f), End()}));

    // Taken off the screen while the button is held: the gesture ends too.
    host.calls.clear();
    ASSERT_TRUE (moveTo (eye));
    pointer.press();
    ASSERT_TRUE (callsReach (1));
    editor.removeFromDesktop();
    window = 0; // gone with the peer
    EXPECT_TRUE (callsReach (2));
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), End()}));
    pointer.release();
    control->removeMouseListener (&last);
}

TEST (Editor, TheTooltipWindowIsThereWhileTheMouseIsOverTheEditor)
{
    tavelo::processor::TaveloProcessor processor;
    tavelo::editor::TaveloEditor editor (processor);
    editor.setVisible (true);
    editor.addToDesktop (0);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr) << "needs an X display (run under xvfb-run)";
    EXPECT_EQ (findChild<juce::TooltipWindow> (editor), nullptr);
    // Tooltips show for the application that has the focus: a test of the shared X server's,
    // run under its lock so that no other test's window takes the focus meanwhile.
    editor.toFront (true);
    ASSERT_TRUE (common::runMessagesUntil ([] { return juce::Process::isForegroundProcess(); }, 3000));

    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    juce::int64 time = juce::Time::currentTimeMillis();
    auto moveTo = [&] (juce::Point<float> position)
    {
        peer->handleMouseEvent (mouse, position, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time += 10);
    };

    // Resting on the eye: its tooltip shows after the delay.
    moveTo ({360.0f, 270.0f});
    auto* tooltips = findChild<juce::TooltipWindow> (editor);
    ASSERT_NE (tooltips, nullptr);
    EXPECT_FALSE (tooltips->isVisible());
    EXPECT_TRUE (tooltips->isAlwaysOnTop());
    EXPECT_TRUE (common::runMessagesUntil ([&] { return tooltips->isVisible(); }, 3000));

    // Over the button, still inside the editor, the window stays.
    moveTo ({665.0f, 37.0f});
    EXPECT_EQ (findChild<juce::TooltipWindow> (editor), tooltips);

    // Out of the editor it goes; back in, it comes again.
    moveTo ({-20.0f, -20.0f});
    EXPECT_EQ (findChild<juce::TooltipWindow> (editor), nullptr);
    moveTo ({360.0f, 270.0f});
    EXPECT_NE (findChild<juce::TooltipWindow> (editor), nullptr);
    moveTo ({-20.0f, -20.0f});
}
