// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/editor/IrisPainter.h"
#include "plugin/editor/ValueDelivery.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelo::editor
{

/** The eye-shaped control bound to the iris parameter: drag up to open it, Shift for fine
    steps, the wheel and the arrow keys nudge it, a double-click sets 50 %. It follows the
    parameter, whoever changes it, up to 60 times a second, in the per-frame callback of the
    window it is shown in, from a change until the value rests. Where every change is heard on
    the message thread the listener tells it of a change, so a resting control wakes nothing;
    elsewhere it looks for one a few times a second. Off screen it draws nothing. */
class IrisControl : public juce::Component,
                    public juce::SettableTooltipClient,
                    private juce::AudioProcessorParameter::Listener,
                    private juce::AsyncUpdater
{
public:
    explicit IrisControl (juce::RangedAudioParameter& irisParameter, ValueDelivery delivery = ValueDelivery::anyThread);
    ~IrisControl() override;

    /** Writes a normalised value, clamped to 0..1, notifying the host. Callers own the
        change gesture around it. */
    void set (float normalisedValue);

    /** True while it looks at the value on every frame of its window. */
    bool isFollowing() const { return hasFrames(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    /** "IRIS n %" for the value as last shown. */
    juce::String getTooltip() override;

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;
    void startFollowing();
    void stopFollowing();
    void onFrame (double now);
    void followParameter();
    void endDragGesture();
    juce::String makeTooltip (float normalisedValue) const;
    /** Draws and tells the value as it is now: repaints the iris circle when the value moved
        more than the threshold since it was last drawn, or, `moving`, once the blades moved by
        a visible step (drawn as a moving frame); the tooltip reads the value. */
    void showCurrentValue (bool moving = false);
    void updateTooltip (float normalisedValue);
    void wakeUp();
    void startRestWatch();
    void watchAtRest();

    IrisPainter painter;
    juce::RangedAudioParameter& parameter;
    const ValueDelivery delivery;
    float dragAnchorY = 0.0f;
    float lastDrawnValue;
    // Whether the value last drawn was drawn as a frame of a moving value, which the value at
    // rest replaces; and whether the last look found the value changed.
    bool drawnMoving = false;
    bool changedAtLastLook = false;
    bool dragGestureOpen = false;

    // The value the tooltip reads, as last shown.
    float tooltipValue;

    /** What the control does from one frame of its window to the next. */
    enum class Mode
    {
        /** On screen, the value at rest: no frames; its listener wakes it. */
        resting,
        /** On screen: looks at the value on every frame. */
        following,
        /** Off screen: no frames; the next paint, when the window shows again, wakes it. */
        asleep,
        /** Off screen where values come on any thread: the frames go on, and every so many it
            asks whether it is back. */
        asleepWatching
    };
    // It starts asleep: a control not yet painted on screen has nothing to follow for.
    Mode mode = Mode::asleep;
    // Following: the frames in a row with the value unchanged. Asleep and watching: the frames
    // since it last asked whether it is back on screen.
    int framesCounted = 0;
    bool isAsleep() const { return mode == Mode::asleep || mode == Mode::asleepWatching; }
    bool hasFrames() const { return mode == Mode::following || mode == Mode::asleepWatching; }

    double lastFollowed = 0.0;
    double lastVisibilityCheck = 0.0;

    juce::VBlankAttachment frames;
    /** Where values come on any thread, runs while the frames do not: looks at the value a few
        times a second, and now and then whether the control is on screen. */
    juce::TimedCallback restWatch{[this] { watchAtRest(); }};
    int restWatchTicks = 0;
    /** Runs only while a drag gesture is open: ends it once the control no longer shows. */
    juce::TimedCallback dragWatch{[this]
                                  {
                                      if (!isShowing())
                                          endDragGesture();
                                  }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IrisControl)
};

} // namespace tavelo::editor
