// SPDX-License-Identifier: AGPL-3.0-or-later
// What the host hears for every gesture on the eye: the exact begin / write / end sequence
// and the values written, recorded the way the VST3 client listens to the processor. A drag
// asks the window system whether a button is really held, so the tests that drag hold one on
// the X server (which makes them window tests, see CMakeLists.txt).
#include "plugin/processor/ParameterIds.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/x11/XDisplay.h"

using namespace tavelo::test;
using namespace tavelo::test::x11;

namespace
{

// HostRecorder keeps only calls carrying this index, so it has to be the iris parameter's position
// in the processor. With a wrong index the recorder would stay empty, and just the cases that
// expect no calls would still pass.
constexpr int irisIndex = 0;

const juce::ModifierKeys leftWithShift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

/** The left button held on the X server, where the control asks for it: the framework asks the
    window system once it has a window open, so a window is open meanwhile too. */
struct HeldButton
{
    // The members are built before this body runs, so the button exists before the window joins
    // the desktop. On destruction the button goes first and the window last.
    HeldButton() { window.addToDesktop (0); }

    juce::Component window;
    ServerButton button;
};

// One scripted gesture: start is the normalised value set before recording begins, act sends the
// events straight to the control's handlers, and expected is the full list of calls, so an extra
// call fails the case as much as a missing one.
struct GestureCase
{
    const char* name;
    float start;
    std::function<void (tavelo::editor::IrisControl&, const Mouse&)> act;
    std::vector<HostCall> expected;
};

} // namespace

TEST (IrisGestures, HostCallsPerGesture)
{
    // Has to live until the last case has run, since the drags in the table all depend on it.
    const HeldButton held;
    ASSERT_TRUE (held.button.isHeld()) << "needs an X display with XTest (run under xvfb-run)";
    const auto noMods = juce::ModifierKeys();
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    // HostCall compares floats exactly, so the expected values repeat the arithmetic step by step
    // instead of giving rounded decimals, which could differ in the last bit. Where a later step
    // builds on an earlier one, stored() supplies the value the parameter reads back after its
    // trip through 0..100.
    const GestureCase cases[] = {
        {"drag 260 px up from 0 reaches exactly 1",
         0.0f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             // Going up lowers y: from 200 to -60 is 260 px, the full range without Shift. The end
             // point lies above the control's top edge and still counts. The press and the release
             // write no value; they only open and close the gesture.
             c.mouseDown (m.at (200.0f, leftButton));
             c.mouseDrag (m.at (-60.0f, leftButton));
             c.mouseUp (m.at (-60.0f, noMods));
         },
         {Begin(), Set (1.0f), End()}},
        {"drag 26 px down from 1 lowers by a tenth",
         1.0f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             c.mouseDown (m.at (100.0f, leftButton));
             c.mouseDrag (m.at (126.0f, leftButton));
             c.mouseUp (m.at (126.0f, noMods));
         },
         {Begin(), Set (1.0f + -26.0f / 260.0f), End()}},
        {"Shift drag of 160 px adds 0.1",
         0.25f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             // With Shift the full range takes 1600 px, so 160 px adds 0.1. At the plain rate the
             // same move would add 160 / 260, about 0.62.
             c.mouseDown (m.at (200.0f, leftWithShift));
             c.mouseDrag (m.at (40.0f, leftWithShift));
             c.mouseUp (m.at (40.0f, shift));
         },
         {Begin(), Set (0.25f + 0.1f), End()}},
        {"overshoot keeps writing 1, the way back acts at once",
         0.75f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             // The first 100 px would reach 0.75 + 0.38, which is clamped to 1, and the second 100
             // px write 1 again. Each event moves on from the clamped value by the distance since
             // the previous event, so 26 px back gives 0.9 at once. Measuring from the press would
             // give 0.75 + 174 / 260, still clamped to 1.
             c.mouseDown (m.at (200.0f, leftButton));
             c.mouseDrag (m.at (100.0f, leftButton));
             c.mouseDrag (m.at (0.0f, leftButton));
             c.mouseDrag (m.at (26.0f, leftButton));
             c.mouseUp (m.at (26.0f, noMods));
         },
         {Begin(), Set (1.0f), Set (1.0f), Set (1.0f + -26.0f / 260.0f), End()}},
        {"overshoot below 0 writes 0, the way back acts at once",
         0.25f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             // 200 px down would take 0.25 to about -0.52, clamped to 0; the 26 px back up then
             // give 0.1.
             c.mouseDown (m.at (0.0f, leftButton));
             c.mouseDrag (m.at (200.0f, leftButton));
             c.mouseDrag (m.at (174.0f, leftButton));
             c.mouseUp (m.at (174.0f, noMods));
         },
         {Begin(), Set (0.0f), Set (26.0f / 260.0f), End()}},
        {"Shift pressed and released mid-drag changes the step from the next event",
         0.5f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             // Three moves add 0.1 each: 26 px plain, 160 px with Shift, 26 px plain, so 0.5 goes
             // to 0.6, 0.7 and 0.8. The modifiers of each event decide the rate for that event's
             // distance alone, so changing Shift causes no jump.
             c.mouseDown (m.at (200.0f, leftButton));
             c.mouseDrag (m.at (174.0f, leftButton));
             c.mouseDrag (m.at (14.0f, leftWithShift));
             c.mouseDrag (m.at (-12.0f, leftButton));
             c.mouseUp (m.at (-12.0f, noMods));
         },
         {Begin(), Set (0.5f + 0.1f), Set (stored (0.5f + 0.1f) + 0.1f),
          Set (stored (stored (0.5f + 0.1f) + 0.1f) + 0.1f), End()}},
        {"mouse-up without a press does nothing",
         0.5f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m) { c.mouseUp (m.at (10.0f, noMods)); },
         {}},
        {"any button opens the drag gesture",
         0.5f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             // No drag event comes between press and release, so each pair leaves an empty gesture
             // with no written value.
             c.mouseDown (m.at (10.0f, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
             c.mouseUp (m.at (10.0f, noMods));
             c.mouseDown (m.at (10.0f, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier)));
             c.mouseUp (m.at (10.0f, noMods));
         },
         {Begin(), End(), Begin(), End()}},
        {"wheel 0.5 adds 0.06",
         0.5f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         { c.mouseWheelMove (m.at (10.0f, noMods), wheel (0.5f)); },
         {Begin(), Set (0.5f * 0.12f + 0.5f), End()}},
        {"reversed wheel 0.5 takes 0.06 away",
         0.5f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         { c.mouseWheelMove (m.at (10.0f, noMods), wheel (0.5f, true)); },
         {Begin(), Set (-0.5f * 0.12f + 0.5f), End()}},
        {"wheel clamps at the ends",
         0.0f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             // A wheel delta counts 0.12 per unit: -1 would give -0.12 and 20 would give 2.4,
             // clamped to 0 and 1. The first event writes 0 although the value already is 0, and
             // each event is a complete gesture.
             c.mouseWheelMove (m.at (10.0f, noMods), wheel (-1.0f));
             c.mouseWheelMove (m.at (10.0f, noMods), wheel (20.0f));
         },
         {Begin(), Set (0.0f), End(), Begin(), Set (1.0f), End()}},
        {"wheel with no vertical delta still writes the unchanged value",
         0.25f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         { c.mouseWheelMove (m.at (10.0f, noMods), wheel (0.0f)); },
         {Begin(), Set (0.25f), End()}},
        {"wheel during a drag does nothing at all",
         0.25f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             c.mouseDown (m.at (10.0f, leftButton));
             // Nothing is recorded for this event, neither a value nor a nested gesture. The same
             // delta after the mouse-up works again and gives 0.25 + 0.06 = 0.31.
             c.mouseWheelMove (m.at (10.0f, leftButton), wheel (0.5f));
             c.mouseUp (m.at (10.0f, noMods));
             c.mouseWheelMove (m.at (10.0f, noMods), wheel (0.5f));
         },
         {Begin(), End(), Begin(), Set (0.5f * 0.12f + 0.25f), End()}},
        {"double-click at 0 ends the open drag gesture, then sets 0.5",
         0.0f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             c.mouseDown (m.at (10.0f, leftButton, 2));
             // The press has already opened a drag gesture, which must be closed before the reset
             // opens its own. The mouse-up that follows finds no open gesture and must not send a
             // second end.
             c.mouseDoubleClick (m.at (10.0f, leftButton, 2));
             c.mouseUp (m.at (10.0f, noMods, 2));
         },
         {Begin(), End(), Begin(), Set (0.5f), End()}},
        {"double-click at 1 sets 0.5",
         1.0f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             c.mouseDown (m.at (10.0f, leftButton, 2));
             c.mouseDoubleClick (m.at (10.0f, leftButton, 2));
         },
         {Begin(), End(), Begin(), Set (0.5f), End()}},
        {"double-click after the mouse-up, as the framework delivers it",
         0.0f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             // Here both presses are already released when the double-click arrives, so there is
             // no gesture left to close: two empty pairs, then the reset's own.
             c.mouseDown (m.at (10.0f, leftButton));
             c.mouseUp (m.at (10.0f, noMods));
             c.mouseDown (m.at (10.0f, leftButton, 2));
             c.mouseUp (m.at (10.0f, noMods, 2));
             c.mouseDoubleClick (m.at (10.0f, noMods, 2));
         },
         {Begin(), End(), Begin(), End(), Begin(), Set (0.5f), End()}},
        {"arrow key during a drag is a gesture of its own inside the drag's",
         0.5f,
         [&] (tavelo::editor::IrisControl& c, const Mouse& m)
         {
             c.mouseDown (m.at (200.0f, leftButton));
             c.mouseDrag (m.at (174.0f, leftButton));
             // The key adds 0.01 to the dragged 0.6 between a begin and end of its own, while the
             // drag's gesture stays open. The next 26 px continue from 0.61 to 0.71, so the drag
             // works from the parameter's current value and keeps the key's step.
             EXPECT_TRUE (c.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
             c.mouseDrag (m.at (148.0f, leftButton));
             c.mouseUp (m.at (148.0f, noMods));
         },
         {Begin(), Set (0.5f + 0.1f), Begin(), Set (stored (0.5f + 0.1f) + 0.01f), End(),
          Set (stored (stored (0.5f + 0.1f) + 0.01f) + 0.1f), End()}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tavelo::processor::TaveloProcessor processor;
        auto& parameter = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
        parameter.setValueNotifyingHost (c.start);
        // The starts are quarters, whose plain values 0, 25, 50, 75 and 100 are exact in float, so
        // they read back unchanged. Other starts could come back a bit off and upset the exact
        // comparisons.
        ASSERT_EQ (parameter.getValue(), c.start);

        tavelo::editor::IrisControl control (parameter);
        control.setBounds (0, 0, 510, 255);
        // Created after the start value is set, so that write is not recorded. Being declared
        // last, it is destroyed first and can still remove itself from the living processor.
        HostRecorder host (processor, irisIndex);
        c.act (control, Mouse{control});
        EXPECT_EQ (host.calls, c.expected);
    }
}

TEST (IrisGestures, ArrowKeysStepByAHundredthAndOtherKeysPassOn)
{
    // expected is read only when used is true; the 0.0f in the other rows has no meaning.
    struct KeyCase
    {
        const char* name;
        juce::KeyPress key;
        float start;
        bool used;
        float expected;
    };
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const KeyCase cases[] = {
        {"Up", juce::KeyPress (juce::KeyPress::upKey), 0.5f, true, 0.5f + 0.01f},
        {"Right", juce::KeyPress (juce::KeyPress::rightKey), 0.5f, true, 0.5f + 0.01f},
        {"Down", juce::KeyPress (juce::KeyPress::downKey), 0.5f, true, 0.5f - 0.01f},
        {"Left", juce::KeyPress (juce::KeyPress::leftKey), 0.5f, true, 0.5f - 0.01f},
        {"Shift+Up steps like Up", juce::KeyPress (juce::KeyPress::upKey, shift, 0), 0.5f, true, 0.5f + 0.01f},
        {"Ctrl+Down steps like Down", juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier, 0),
         0.5f, true, 0.5f - 0.01f},
        {"Up at the top stays at 1", juce::KeyPress (juce::KeyPress::upKey), 1.0f, true, 1.0f},
        {"Down at the bottom stays at 0", juce::KeyPress (juce::KeyPress::downKey), 0.0f, true, 0.0f},
        {"Page Up", juce::KeyPress (juce::KeyPress::pageUpKey), 0.5f, false, 0.0f},
        {"Page Down", juce::KeyPress (juce::KeyPress::pageDownKey), 0.5f, false, 0.0f},
        {"Home", juce::KeyPress (juce::KeyPress::homeKey), 0.5f, false, 0.0f},
        {"End", juce::KeyPress (juce::KeyPress::endKey), 0.5f, false, 0.0f},
        {"Tab", juce::KeyPress (juce::KeyPress::tabKey), 0.5f, false, 0.0f},
        {"Return", juce::KeyPress (juce::KeyPress::returnKey), 0.5f, false, 0.0f},
        {"Space", juce::KeyPress (juce::KeyPress::spaceKey), 0.5f, false, 0.0f},
        {"letter a", juce::KeyPress ('a'), 0.5f, false, 0.0f},
        {"Shift+W", juce::KeyPress ('W', shift, 'W'), 0.5f, false, 0.0f},
        {"plus", juce::KeyPress ('+'), 0.5f, false, 0.0f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tavelo::processor::TaveloProcessor processor;
        auto& parameter = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
        parameter.setValueNotifyingHost (c.start);
        tavelo::editor::IrisControl control (parameter);
        HostRecorder host (processor, irisIndex);

        // The return value tells the framework whether the key was consumed; on false it offers
        // the key to the parent components, and a host can still get it.
        EXPECT_EQ (control.keyPressed (c.key), c.used);
        // A used key writes even when the value cannot move: Up at 1 still gives begin, set 1,
        // end.
        if (c.used)
            EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), Set (c.expected), End()}));
        else
            EXPECT_TRUE (host.calls.empty());
    }
}

TEST (IrisGestures, SetClampsIntoRange)
{
    struct SetCase
    {
        float given, written;
    };
    // The expected numbers are the clamped inputs themselves, not passed through stored(), because
    // the host is told the value as written and not as read back. -0.0f compares equal to 0.0f, so
    // either sign matches in that row.
    const SetCase cases[] = {{-0.5f, 0.0f}, {-0.0f, -0.0f},  {0.0f, 0.0f}, {0.3f, 0.3f},
                             {1.0f, 1.0f},  {1.0001f, 1.0f}, {7.0f, 1.0f}};

    tavelo::processor::TaveloProcessor processor;
    tavelo::editor::IrisControl control (*processor.apvts.getParameter (tavelo::processor::parameter_ids::iris));
    for (const auto& c : cases)
    {
        // The processor and control are shared by all rows, so a new recorder per row starts with
        // an empty list. A single call is expected each time: set() opens no gesture of its own,
        // and it writes even if the value is the same as before.
        HostRecorder host (processor, irisIndex);
        control.set (c.given);
        EXPECT_EQ (host.calls, (std::vector<HostCall>{Set (c.written)})) << c.given;
    }
}

TEST (IrisGestures, ClosingTheEditorMidDragEndsTheGestureOnce)
{
    const HeldButton held;
    ASSERT_TRUE (held.button.isHeld()) << "needs an X display with XTest (run under xvfb-run)";
    tavelo::processor::TaveloProcessor processor;
    // Declared outside the block so that it outlives the editor and hears the end sent while the
    // editor is being destroyed.
    HostRecorder host (processor, irisIndex);
    {
        auto editor = std::make_unique<tavelo::editor::TaveloEditor> (processor);
        auto* control = findChild<tavelo::editor::IrisControl> (*editor);
        ASSERT_NE (control, nullptr);
        const Mouse mouse{*control};
        control->mouseDown (mouse.at (200.0f, leftButton));
        // No mouse-up follows: the editor is destroyed at the end of this block with the drag
        // still open.
        control->mouseDrag (mouse.at (174.0f, leftButton));
    }
    // The value 0.1 is 26 / 260 on top of the new processor's starting value of 0.
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), Set (0.1f), End()}));

    // After a finished drag, closing says nothing more.
    host.calls.clear();
    {
        auto editor = std::make_unique<tavelo::editor::TaveloEditor> (processor);
        auto* control = findChild<tavelo::editor::IrisControl> (*editor);
        const Mouse mouse{*control};
        control->mouseDown (mouse.at (200.0f, leftButton));
        control->mouseUp (mouse.at (200.0f, juce::ModifierKeys()));
    }
    // The one end here comes from the mouse-up; destroying the editor must not add another.
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), End()}));
}
