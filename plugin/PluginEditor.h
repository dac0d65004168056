#pragma once

#include "ButtonBinding.h"
#include "PluginProcessor.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>

/** Where the parts of the eye go in a control of a given size at a given value.

    The eye is laid out in a 1774 x 887 frame, scaled uniformly to fit the control and
    centred in it, with the iris circle at (887, 484), radius 244. Everything is computed in
    single precision in a fixed order, so a drawing is reproducible to the pixel; paint and
    the tests read the same figures. */
struct IrisGeometry
{
    IrisGeometry (float width, float height, float value);

    /** The iris circle's bounding square. */
    juce::Rectangle<float> getIrisCircle() const;
    /** The whole-pixel square the pupil picture is drawn into. */
    juce::Rectangle<int> getPupilBounds() const;
    /** The whole-pixel rectangle the eye picture is drawn into. */
    juce::Rectangle<int> getEyeBounds() const;

    /** The outline shared by all blades, in blade-local coordinates: x along the blade's
        axis outward from the iris centre, y across it. */
    juce::Path createBladeOutline() const;
    /** Turns blade-local coordinates of blade 0..5 into the control's. */
    juce::AffineTransform getBladePlacement (int blade) const;
    /** Places a blade picture of the given width so that it slides out with the blade's
        inner edge and spans 4.6 iris radii. */
    juce::AffineTransform getBladePictureTransform (int blade, int pictureWidth) const;

    float scale, frameLeft, frameTop, centreX, centreY, radius;
    float value, bladeOffset, twist, halfWidth;
    /** The eleven outline vertices: nine along the inner edge, then the two far corners. */
    std::array<juce::Point<float>, 11> outline;
    float bladeSpan;
};

/** The eye-shaped control bound to the iris parameter: drag up to open it, Shift for fine
    steps, the wheel and the arrow keys nudge it, a double-click sets 50 %. It follows the
    parameter, whoever changes it, with a 60 Hz timer. */
class IrisControl : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    explicit IrisControl (juce::RangedAudioParameter& irisParameter);
    ~IrisControl() override;

    /** Writes a normalised value, clamped to 0..1, notifying the host. Callers own the
        change gesture around it. */
    void set (float normalisedValue);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void timerCallback() override;
    void endDragGesture();
    juce::String makeTooltip (float normalisedValue) const;

    juce::Image eyeImage;
    juce::Image pupilImage;
    std::array<juce::Image, 6> bladeImages;
    juce::RangedAudioParameter& parameter;
    float dragAnchorY = 0.0f;
    float lastDrawnValue;
    bool dragGestureOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IrisControl)
};

/** The effect's fixed 720 x 480 editor: the painted background, the eye and the WET switch. */
class TaveloEditor : public juce::AudioProcessorEditor
{
public:
    explicit TaveloEditor (TaveloProcessor&);
    ~TaveloEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Image backgroundImage;
    IrisControl irisControl;
    juce::TextButton wetButton;
    ButtonBinding wetBinding;
    juce::TooltipWindow tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaveloEditor)
};
