#pragma once

#include "editor/ButtonBinding.h"
#include "processor/PluginProcessor.h"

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

    /** The region blade 0..5 is drawn in, in the control's coordinates: its outline placed
        by getBladePlacement, widened under the blade drawn after it by a strip of one and a
        half physical pixels, so that the pupil never shows through the anti-aliased edges
        where two blades meet. Blade 0, drawn first, is widened on both sides and also covers
        the few pixels round the centre where all six tips meet. Every widening lies under a
        later blade, so the blades look as their outlines say. `pixel` is the size of one
        physical pixel in the control's units. */
    juce::Path createBladeClip (int blade, float pixel) const;

    /** The whole pixels a change of the value can touch: the iris circle's, plus one. */
    juce::Rectangle<int> getIrisRepaintArea() const;

    float scale, frameLeft, frameTop, centreX, centreY, radius;
    float value, bladeOffset, twist, halfWidth;
    /** The eleven outline vertices: nine along the inner edge, then the two far corners. */
    std::array<juce::Point<float>, 11> outline;
    float bladeSpan;
};

/** A picture resampled once into the physical pixels of the area it covers, so that a
    paint only copies it. Drawn through it, a picture looks as drawn directly into that area
    with the same scale: whole-pixel offsets leave JUCE's resampling unchanged. */
class ScaledPicture
{
public:
    /** Resamples `picture` into `area` (in the drawing's own units) at `scale` physical
        pixels per unit, unless it already holds exactly that. */
    void update (const juce::Image& picture, juce::Rectangle<float> area, float scale);
    void draw (juce::Graphics&) const;

private:
    juce::Image image;
    juce::Image source;
    juce::Rectangle<float> area;
    juce::Rectangle<int> pixels;
    float scale = 0.0f;
};

/** The eye-shaped control bound to the iris parameter: drag up to open it, Shift for fine
    steps, the wheel and the arrow keys nudge it, a double-click sets 50 %. It follows the
    parameter, whoever changes it, up to 60 times a second: it looks at the value once per
    frame of the window it is shown in, in JUCE's own per-frame callback, so following the value
    wakes nothing that the window does not wake already. */
class IrisControl : public juce::Component, public juce::SettableTooltipClient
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
    void followParameter();
    void endDragGesture();
    juce::String makeTooltip (float normalisedValue) const;
    void showValue (float normalisedValue);
    void wakeUp();

    juce::Image eyeImage;
    juce::Image pupilImage;
    std::array<juce::Image, 6> bladeImages;
    juce::RangedAudioParameter& parameter;
    float dragAnchorY = 0.0f;
    float lastDrawnValue;
    bool dragGestureOpen = false;

    // The value the tooltip reads; the tooltip is rebuilt only when the value moves.
    float tooltipValue;
    // Off screen it stops following; the next paint, when the window shows again, wakes it.
    // It starts so: a control not yet painted on screen has nothing to follow for.
    bool asleep = true;
    int ticksSinceVisibilityCheck = 0;
    double lastFollowed = 0.0;
    ScaledPicture eyeCache, pupilCache;
    // The pupil and the blades, clipped to the iris circle, as drawn at one value: repaints at
    // that value and scale (the window exposed again, say) only copy it.
    struct IrisKey
    {
        float value = -1.0f, scale = 0.0f;
        int width = 0, height = 0;

        bool operator== (const IrisKey& other) const
        {
            return juce::exactlyEqual (value, other.value) && juce::exactlyEqual (scale, other.scale) &&
                   width == other.width && height == other.height;
        }
    };
    struct IrisLayer
    {
        juce::Image image;
        juce::Rectangle<int> pixels;
        IrisKey drawn;
    } irisLayer;
    void drawIrisLayer (const IrisGeometry&, float scale, const IrisKey&);

    juce::VBlankAttachment frames;
    /** Runs only while a drag gesture is open: ends it once the control no longer shows. */
    juce::TimedCallback dragWatch{[this]
                                  {
                                      if (!isShowing())
                                          endDragGesture();
                                  }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IrisControl)
};

/** True when the component is on screen: showing, in JUCE's sense, and in a window that the
    X server maps along with all its ancestors. A host that hides the window it embedded the
    editor in unmaps an ancestor and tells the editor nothing. Asks the X server, so it costs
    a round trip. */
bool isOnScreen (const juce::Component&);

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
    ScaledPicture backgroundCache;
    IrisControl irisControl;
    juce::TextButton wetButton;
    ButtonBinding wetBinding;
    juce::TooltipWindow tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaveloEditor)
};
