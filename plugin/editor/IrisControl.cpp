// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/IrisControl.h"

#include "plugin/editor/WindowVisibility.h"

#include <cmath>

namespace tavelo::editor
{

namespace
{

// Gestures, in normalised units.
constexpr float dragRange = 260.0f;
constexpr float fineDragRange = 1600.0f;
constexpr float wheelFactor = 0.12f;
constexpr float fineWheelFactor = 0.02f;
constexpr float keyStep = 0.01f;
constexpr float resetValue = 0.5f;
constexpr float repaintThreshold = 0.0001f;
// While the value moves, a frame is drawn once the blades have moved by this many physical
// pixels since the last one: a smaller step changes too little of any pixel to be seen. The
// value it comes to rest at is drawn exactly.
constexpr float visibleStepPixels = 0.5f;

// The value is followed at most this often, whatever the display's frame rate (a little under
// a 60 Hz frame, so that a 60 Hz display is followed on every frame).
constexpr double followInterval = 1.0 / 60.0 - 0.002;
// Following, off screen is checked this often; a check asks the X server.
constexpr double visibilityCheckInterval = 0.13;
// Asleep with the per-frame following on, being back on screen is checked every so many frames.
constexpr int framesBetweenWakeChecks = 30;
// Woken by its listener, it follows until the value has rested this many ticks.
constexpr int quietTicksBeforeRest = 6;
// Where values come on any thread: at rest it looks for a change this often, and whether it is
// on screen every so many of those looks.
constexpr int restWatchHz = 20;
constexpr int restWatchTicksBetweenVisibilityChecks = 10;

double secondsNow()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

} // namespace

IrisControl::IrisControl (juce::RangedAudioParameter& irisParameter, ValueDelivery valueDelivery)
    : parameter (irisParameter)
    , delivery (valueDelivery)
    , lastDrawnValue (irisParameter.getValue())
    , tooltipValue (lastDrawnValue)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (true);
    setTitle ("IRIS");
    setDescription ("Drag up to open; double-click resets to 50 percent");

    parameter.addListener (this);
    if (delivery == ValueDelivery::anyThread)
        startRestWatch();
}

IrisControl::~IrisControl()
{
    parameter.removeListener (this);
    // The editor can close while a button is still held: never leave the host inside a gesture.
    endDragGesture();
}

void IrisControl::endDragGesture()
{
    dragWatch.stopTimer();
    if (!dragGestureOpen)
        return;

    dragGestureOpen = false;
    parameter.endChangeGesture();
}

// Hidden, or taken out of its window, the control never hears the release of a button held on
// it: the gesture ends here instead. (A window hidden further up, or taken away, is caught by
// the drag watch.)
void IrisControl::visibilityChanged()
{
    if (!isShowing())
        endDragGesture();
}

void IrisControl::parentHierarchyChanged()
{
    if (!isShowing())
        endDragGesture();
}

void IrisControl::set (float normalisedValue)
{
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalisedValue));
}

void IrisControl::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    dragAnchorY = e.position.y;
    dragGestureOpen = true;
    parameter.beginChangeGesture();
    // The per-frame callback stops with the window; this watch keeps an eye on the gesture
    // even when the window goes (it is taken off the desktop with no notice to the control).
    dragWatch.startTimerHz (30);
}

void IrisControl::mouseDrag (const juce::MouseEvent& e)
{
    // A release the window never saw (it was hidden while the button was held) leaves the
    // framework dragging with no button down: the window system knows better. Outside a
    // gesture nothing is written.
    if (!juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        endDragGesture();
    if (!dragGestureOpen)
        return;

    const float v = parameter.getValue();
    const float step = (dragAnchorY - e.position.y) / (e.mods.isShiftDown() ? fineDragRange : dragRange);
    set (v + step);
    dragAnchorY = e.position.y;
}

void IrisControl::mouseUp (const juce::MouseEvent&)
{
    endDragGesture();
}

void IrisControl::mouseDoubleClick (const juce::MouseEvent&)
{
    endDragGesture();

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (resetValue);
    parameter.endChangeGesture();
}

void IrisControl::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (dragGestureOpen)
        return;

    parameter.beginChangeGesture();
    const float v = parameter.getValue();
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // The event's modifiers can be stale for wheel events; ask for the keyboard as it is now.
    const bool fine = juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
    set (delta * (fine ? fineWheelFactor : wheelFactor) + v);
    parameter.endChangeGesture();
}

bool IrisControl::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    float step;
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        step = -keyStep;
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        step = keyStep;
    else
        return false;

    parameter.beginChangeGesture();
    const float v = parameter.getValue();
    set (v + step);
    parameter.endChangeGesture();
    return true;
}

// Called on the thread that changed the value. Only a call on the message thread wakes the
// control; where values can come on other threads, the per-frame following sees them.
void IrisControl::parameterValueChanged (int, float)
{
    if (delivery == ValueDelivery::anyThread || !juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (isAsleep())
    {
        // Off screen it draws nothing; whether it is back is asked at most so often.
        const double now = secondsNow();
        if (now - lastVisibilityCheck < visibilityCheckInterval)
            return;
        lastVisibilityCheck = now;
        if (!isOnScreen (*this))
            return;
        wakeUp();
    }
    startFollowing();
}

void IrisControl::startFollowing()
{
    if (mode == Mode::following)
        framesCounted = 0;
    if (hasFrames())
        return;

    mode = isAsleep() ? Mode::asleepWatching : Mode::following;
    framesCounted = 0;
    restWatch.stopTimer();
    cancelPendingUpdate();
    frames = juce::VBlankAttachment (this, [this] (double now) { onFrame (now); });
}

void IrisControl::stopFollowing()
{
    if (!hasFrames())
        return;

    // Called from the per-frame callback: the attachment that runs it goes a moment later.
    mode = isAsleep() ? Mode::asleep : Mode::resting;
    triggerAsyncUpdate();
    if (delivery == ValueDelivery::anyThread)
        startRestWatch();
}

void IrisControl::startRestWatch()
{
    restWatchTicks = 0;
    restWatch.startTimerHz (restWatchHz);
}

void IrisControl::watchAtRest()
{
    if (hasFrames())
    {
        restWatch.stopTimer();
        return;
    }
    // Asleep, only whether it is back on screen (the paint that shows it again usually says so
    // first); awake, whether the value moved, and now and then whether it went off screen.
    const bool checkVisibility = ++restWatchTicks >= restWatchTicksBetweenVisibilityChecks;
    if (checkVisibility)
        restWatchTicks = 0;
    if (isAsleep())
    {
        if (checkVisibility && isOnScreen (*this))
            wakeUp();
        return;
    }
    if (checkVisibility && !isOnScreen (*this))
    {
        mode = Mode::asleep;
        endDragGesture();
        return;
    }
    if (!juce::exactlyEqual (parameter.getValue(), tooltipValue))
    {
        showCurrentValue();
        changedAtLastLook = true;
        startFollowing();
    }
}

void IrisControl::handleAsyncUpdate()
{
    if (!hasFrames())
        frames = {};
}

void IrisControl::onFrame (double now)
{
    if (!hasFrames())
        return;
    if (isAsleep())
    {
        // In case the paint that shows the window again came before the window system called
        // it mapped.
        if (++framesCounted >= framesBetweenWakeChecks)
        {
            framesCounted = 0;
            if (isOnScreen (*this))
                wakeUp();
        }
        return;
    }
    if (now - lastFollowed < followInterval)
        return;
    lastFollowed = now;
    followParameter();
}

void IrisControl::followParameter()
{
    // An editor nobody can see does nothing until the next paint, which comes when the
    // window shows again.
    const double now = secondsNow();
    if (now - lastVisibilityCheck >= visibilityCheckInterval)
    {
        lastVisibilityCheck = now;
        if (!isOnScreen (*this))
        {
            mode = Mode::asleepWatching;
            framesCounted = 0;
            endDragGesture();
            stopFollowing();
            return;
        }
    }

    const float before = tooltipValue;
    // A value that changed since the last look and the one before is moving; a first change,
    // or none, is drawn exactly.
    const bool changed = !juce::exactlyEqual (parameter.getValue(), before);
    showCurrentValue (changed && changedAtLastLook);
    changedAtLastLook = changed;
    // Woken by the listener, it rests again once the value has stopped moving.
    if (!juce::exactlyEqual (before, tooltipValue))
        framesCounted = 0;
    else if (++framesCounted >= quietTicksBeforeRest)
        stopFollowing();
}

void IrisControl::showCurrentValue (bool moving)
{
    const float v = parameter.getValue();
    const bool moved = std::abs (v - lastDrawnValue) > repaintThreshold;
    const IrisGeometry geometry ((float)getWidth(), (float)getHeight(), v);
    // Moving, only a visible step is drawn, as a moving frame; otherwise a move over the
    // threshold, or the last moving frame, is drawn exactly.
    if (moving ? moved && geometry.getLargestMove (lastDrawnValue) * painter.getPixelScale() >= visibleStepPixels
               : moved || drawnMoving)
    {
        if (moved)
            lastDrawnValue = v;
        drawnMoving = moving;
        // The blades and the pupil lie inside the iris circle; nothing else changes.
        repaint (geometry.getIrisRepaintArea());
    }
    updateTooltip (v);
}

void IrisControl::updateTooltip (float v)
{
    tooltipValue = v;
}

// Written when asked for (the tooltip window asks while the pointer rests on the control), not
// at every frame that follows a moving value.
juce::String IrisControl::getTooltip()
{
    return makeTooltip (tooltipValue);
}

void IrisControl::wakeUp()
{
    mode = hasFrames() ? Mode::following : Mode::resting;
    framesCounted = 0;
    lastVisibilityCheck = secondsNow();

    // Shown again: draw the value as it is now. The window is being drawn whole, but the rest
    // of the circle is asked for too, in case this paint covers only part of it.
    showCurrentValue();
}

juce::String IrisControl::makeTooltip (float normalisedValue) const
{
    return "IRIS " + juce::String (parameter.convertFrom0to1 (normalisedValue), 1, false) + "%";
}

void IrisControl::paint (juce::Graphics& g)
{
    // A paint that was still pending when it went to sleep is no sign of being shown again,
    // nor is a picture taken off screen; either shows the value as it is now.
    if (isAsleep())
    {
        if (isOnScreen (*this))
        {
            wakeUp();
        }
        else
        {
            lastDrawnValue = parameter.getValue();
            drawnMoving = false;
            updateTooltip (lastDrawnValue);
            framesCounted = framesBetweenWakeChecks;                    // check again at the next frame
            restWatchTicks = restWatchTicksBetweenVisibilityChecks - 1; // or the next look
        }
    }

    painter.paint (g, getWidth(), getHeight(), lastDrawnValue, PixelGrid::of (*this, g), drawnMoving);
}

} // namespace tavelo::editor
