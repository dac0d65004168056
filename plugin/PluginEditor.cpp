/*
 * Draws the iris as six rotating blades behind an eye picture, and turns mouse, wheel and key
 * input into writes to the iris parameter. Input handlers only write the parameter; a 60 Hz timer
 * reads it back, stores it as the value to draw and asks for a repaint, so host automation and
 * user input take the same path to the screen. Painting builds a fresh IrisGeometry from that
 * stored value. Writes belong inside a host change gesture: a drag keeps one open across events,
 * while the wheel, the keys and a double-click open and close their own. The editor places this
 * control and the WET switch at fixed positions over a background.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "ParameterIds.h"

#include <cmath>

namespace
{

// The design frame of the eye, in design units.
constexpr float frameWidth = 1774.0f;
constexpr float frameHeight = 887.0f;
// Half the frame's width, so the iris is centred sideways; its y lies 40.5 units below the frame's
// middle at 443.5.
constexpr float irisCentreX = 887.0f;
constexpr float irisCentreY = 484.0f;
constexpr float irisRadius = 244.0f;

// These two go together: the square starts 1.08 radii left of and above the iris centre and is
// 2.16 wide, so it stays centred and reaches 8 percent past the circle. Change one and the other
// must follow.
constexpr float pupilOffsetFactor = -1.08f;
constexpr float pupilSideFactor = 2.16f;
// Distance of a blade's inner edge from the centre, in radii, at value 1. The opening's corners
// then lie near 0.68 / 0.863 = 0.79 radii, still inside the circle.
constexpr float openingFactor = 0.68f;
constexpr float twistFactor = 0.18f;
constexpr float bladeHalfAngle = 0.5295988f; // pi/6 plus a little, so neighbouring blades overlap
// Cosine and sine of bladeHalfAngle, written out; all three must be changed together or the
// blades' sides bend.
constexpr float cosHalfAngle = 0.8630098f;
constexpr float sinHalfAngle = 0.5051871f;
constexpr float bladeSpanFactor = 4.6f;
constexpr float fullTurn = 6.2831855f;
constexpr float bladeReferenceWidth = 1254.0f;
constexpr float bladeReferenceX = 800.0f;
constexpr float bladeReferenceY = 627.0f;

// Gestures, in normalised units.
constexpr float dragRange = 260.0f;
// Pixels of travel for the whole 0..1 range while Shift is held. Dragging 26 pixels moves the
// value by 0.1 normally and by about 0.016 here.
constexpr float fineDragRange = 1600.0f;
constexpr float wheelFactor = 0.12f;
constexpr float fineWheelFactor = 0.02f;
constexpr float keyStep = 0.01f;
constexpr float resetValue = 0.5f;
constexpr float repaintThreshold = 0.0001f;

// The editor's window and where its controls sit, in pixels.
constexpr int editorWidth = 720;
constexpr int editorHeight = 480;
// The 510 x 255 size has the 2:1 shape of the design frame, so the eye fills the control without
// margins.
const juce::Rectangle<int> irisControlBounds{105, 140, 510, 255};
const juce::Rectangle<int> wetButtonBounds{632, 22, 66, 30};

// The WET switch's colours, ARGB.
constexpr juce::uint32 wetOffColour = 0xffd9cfb8;
constexpr juce::uint32 wetOnColour = 0xffdf985e;
constexpr juce::uint32 wetTextColour = 0xff000000;

// Goes through JUCE's image cache, so an editor opened again can reuse a decoded picture that is
// still cached.
juce::Image imageFromMemory (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

} // namespace

//==============================================================================
IrisGeometry::IrisGeometry (float width, float height, float v)
{
    const float heightScale = height / frameHeight;
    const float widthScale = width / frameWidth;
    // The smaller ratio makes the whole frame fit, and the leftover is split evenly. A 600 x 255
    // control takes the height's ratio, about 0.2875, which makes the frame 510 wide and frameLeft
    // 45.
    scale = heightScale < widthScale ? heightScale : widthScale;
    frameLeft = (-frameWidth * scale + width) * 0.5f;
    frameTop = (-frameHeight * scale + height) * 0.5f;
    centreX = irisCentreX * scale + frameLeft;
    centreY = irisCentreY * scale + frameTop;
    radius = irisRadius * scale;

    value = v;
    // At value 0 the offset and half width are both 0, so the inner edge shrinks to the centre
    // point and the blades close completely. At 0.5 the edge stands 0.34 radii out and the twist
    // is 0.09 radians.
    bladeOffset = (openingFactor * value) * radius;
    twist = (1.0f - value) * twistFactor;
    // Puts the ends of the inner edge on the rays at plus and minus bladeHalfAngle, the same rays
    // that carry the far corners, so both sides of a blade are straight lines from the centre.
    halfWidth = std::tan (bladeHalfAngle) * bladeOffset;

    // Nine points along the inner edge, each pushed in or out by under one percent so the
    // edge looks cut by hand.
    constexpr float edgeFactors[9] = {1.0f, 1.004f, 0.997f, 1.005f, 0.996f, 1.002f, 0.997f, 1.004f, 1.0f};
    outline[0] = {bladeOffset, -halfWidth};
    for (int k = 1; k < 9; ++k)
        outline[(size_t)k] = {edgeFactors[k] * bladeOffset, ((float)k * (2.0f * halfWidth)) * 0.125f - halfWidth};
    // The inner edge ran from negative to positive y, so the positive corner comes first; swapped,
    // the outline would cross itself. The far side lies at 2 * 0.863 = 1.73 radii, outside the
    // circle that paint clips to, so it is not seen.
    outline[9] = {cosHalfAngle * (2.0f * radius), (2.0f * radius) * sinHalfAngle};
    outline[10] = {cosHalfAngle * (2.0f * radius), (-2.0f * radius) * sinHalfAngle};

    bladeSpan = bladeSpanFactor * radius;
}

juce::Rectangle<float> IrisGeometry::getIrisCircle() const
{
    return {centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius};
}

juce::Rectangle<int> IrisGeometry::getPupilBounds() const
{
    const int side = (int)(pupilSideFactor * radius);
    return {(int)(pupilOffsetFactor * radius + centreX), (int)(pupilOffsetFactor * radius + centreY), side, side};
}

juce::Rectangle<int> IrisGeometry::getEyeBounds() const
{
    return {(int)frameLeft, (int)frameTop, (int)(scale * frameWidth), (int)(frameHeight * scale)};
}

juce::Path IrisGeometry::createBladeOutline() const
{
    juce::Path path;
    path.startNewSubPath (outline[0]);
    for (size_t k = 1; k < outline.size(); ++k)
        path.lineTo (outline[k]);
    path.closeSubPath();
    return path;
}

juce::AffineTransform IrisGeometry::getBladePlacement (int blade) const
{
    // Blades sit 60 degrees apart, and the shared twist turns them all together as the value
    // changes.
    const float angle = ((float)blade * fullTurn) / 6.0f + twist;
    return juce::AffineTransform::rotation (angle).translated (centreX, centreY);
}

juce::AffineTransform IrisGeometry::getBladePictureTransform (int blade, int pictureWidth) const
{
    // Rescales the reference point to the picture's real width: for a picture 627 wide, a is 0.5
    // and the point (800, 627) becomes (400, 313.5).
    const float a = (float)pictureWidth / bladeReferenceWidth;
    const float b = bladeSpan / (float)pictureWidth;
    // The order matters. The reference point moves to the origin first, so that scaling leaves it
    // there; then it slides out to the middle of the inner edge, and only then is the blade turned
    // and moved to the iris centre.
    return juce::AffineTransform::translation (a * -bladeReferenceX, a * -bladeReferenceY)
        .scaled (b)
        .translated (bladeOffset, 0.0f)
        .followedBy (getBladePlacement (blade));
}

//==============================================================================
IrisControl::IrisControl (juce::RangedAudioParameter& irisParameter)
    : parameter (irisParameter)
    , lastDrawnValue (irisParameter.getValue())
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    // Needed for the arrow keys: mouseDown grabs the focus, and keyPressed depends on having it.
    setWantsKeyboardFocus (true);
    setTitle ("IRIS");
    setDescription ("Drag up to open; double-click resets to 50 percent");
    setTooltip (makeTooltip (parameter.getValue()));

    eyeImage = imageFromMemory (BinaryData::eye_png, BinaryData::eye_pngSize);
    pupilImage = imageFromMemory (BinaryData::pupil_png, BinaryData::pupil_pngSize);
    // The index sets both the blade's 60 degree sector and its place in the painting order.
    bladeImages[0] = imageFromMemory (BinaryData::red_png, BinaryData::red_pngSize);
    bladeImages[1] = imageFromMemory (BinaryData::orange_png, BinaryData::orange_pngSize);
    bladeImages[2] = imageFromMemory (BinaryData::yellow_png, BinaryData::yellow_pngSize);
    bladeImages[3] = imageFromMemory (BinaryData::green_png, BinaryData::green_pngSize);
    bladeImages[4] = imageFromMemory (BinaryData::blue_png, BinaryData::blue_pngSize);
    bladeImages[5] = imageFromMemory (BinaryData::purple_png, BinaryData::purple_pngSize);

    startTimerHz (60);
}

IrisControl::~IrisControl()
{
    // The editor can close while a button is still held: never leave the host inside a gesture.
    endDragGesture();
}

void IrisControl::endDragGesture()
{
    // Several paths may end the same gesture, such as the release, the timer and the destructor.
    // The flag lets only the first reach the host, so each begin gets one end.
    if (!dragGestureOpen)
        return;

    // Cleared before the host is told, so a call that comes back here during the notification
    // finds nothing left to end.
    dragGestureOpen = false;
    parameter.endChangeGesture();
}

// Hidden, or taken out of its window, the control never hears the release of a button held on
// it: the gesture ends here instead. (A window hidden further up is caught by the timer.)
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

    // Each event adds its own small step to the current value and then moves the anchor. Pressing
    // Shift in mid-drag therefore changes the speed without a jump, and after overshooting an end
    // the value turns back at once.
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
    // Closes a press's gesture if one is still open, so the reset gets its own and the two do not
    // nest.
    endDragGesture();

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (resetValue);
    parameter.endChangeGesture();
}

void IrisControl::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A wheel gesture would nest inside the drag's open one, so the wheel is ignored until the
    // drag ends.
    if (dragGestureOpen)
        return;

    parameter.beginChangeGesture();
    const float v = parameter.getValue();
    const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // The event's modifiers can be stale for wheel events; ask for the keyboard as it is now.
    const bool fine = juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
    // A delta of 0.5 moves the value by 0.06, or by 0.01 with Shift.
    set (delta * (fine ? fineWheelFactor : wheelFactor) + v);
    parameter.endChangeGesture();
}

bool IrisControl::keyPressed (const juce::KeyPress& key)
{
    // Only the key code is compared, so modifiers do not alter the step. Returning false for other
    // keys leaves them for JUCE to offer elsewhere.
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

void IrisControl::timerCallback()
{
    if (!isShowing())
        endDragGesture();

    const float v = parameter.getValue();
    setTooltip (makeTooltip (v));

    // Compared with the value last drawn, not the last one polled, so a slow drift adds up until
    // it passes the threshold and is shown.
    if (std::abs (v - lastDrawnValue) > repaintThreshold)
    {
        // Must be stored for the repaint to show anything new, since paint reads this and not the
        // parameter.
        lastDrawnValue = v;
        repaint();
    }
}

juce::String IrisControl::makeTooltip (float normalisedValue) const
{
    return "IRIS " + juce::String (parameter.convertFrom0to1 (normalisedValue), 1, false) + "%";
}

void IrisControl::paint (juce::Graphics& g)
{
    const IrisGeometry geometry ((float)getWidth(), (float)getHeight(), lastDrawnValue);

    {
        // Limits the circular clip to this block; the eye picture below has to be drawn without
        // it.
        const juce::Graphics::ScopedSaveState circleState (g);

        juce::Path circle;
        circle.addEllipse (geometry.getIrisCircle());
        g.reduceClipRegion (circle, juce::AffineTransform());

        const auto pupil = geometry.getPupilBounds();
        g.drawImage (pupilImage, pupil.getX(), pupil.getY(), pupil.getWidth(), pupil.getHeight(), 0, 0,
                     pupilImage.getWidth(), pupilImage.getHeight(), false);

        // Back to front, red to purple: each blade inside its own sector of the circle.
        for (int blade = 0; blade < (int)bladeImages.size(); ++blade)
        {
            const auto placement = geometry.getBladePlacement (blade);
            const auto outline = geometry.createBladeOutline();

            // Restored after each blade. Otherwise the clips would intersect, and each blade would
            // show only where it overlaps all those before it.
            const juce::Graphics::ScopedSaveState bladeState (g);
            g.reduceClipRegion (outline, placement);

            const auto& picture = bladeImages[(size_t)blade];
            g.drawImageTransformed (picture, geometry.getBladePictureTransform (blade, picture.getWidth()), false);
        }
    }

    // Painted last, so it lies over the pupil and the blades.
    const auto eye = geometry.getEyeBounds();
    g.drawImage (eyeImage, eye.getX(), eye.getY(), eye.getWidth(), eye.getHeight(), 0, 0, eyeImage.getWidth(),
                 eyeImage.getHeight(), false);
}

//==============================================================================
TaveloEditor::TaveloEditor (TaveloProcessor& p)
    : AudioProcessorEditor (p)
    , irisControl (*p.apvts.getParameter (tavelo::ParameterIds::iris))
    , wetButton ("WET")
    , wetBinding (*p.apvts.getParameter (tavelo::ParameterIds::wet), wetButton)
    , tooltipWindow (this, 500)
{
    backgroundImage = imageFromMemory (BinaryData::background_png, BinaryData::background_pngSize);

    addAndMakeVisible (irisControl);
    addAndMakeVisible (wetButton);

    // A click flips the toggle state, which also selects between the off and on colours below.
    wetButton.setClickingTogglesState (true);
    wetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (wetOffColour));
    wetButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (wetOnColour));
    wetButton.setColour (juce::TextButton::textColourOffId, juce::Colour (wetTextColour));
    wetButton.setColour (juce::TextButton::textColourOnId, juce::Colour (wetTextColour));

    // Calls resized(), which places both children.
    setSize (editorWidth, editorHeight);
}

// Members go in reverse order of declaration, so wetBinding is destroyed before the wetButton it
// was built on.
TaveloEditor::~TaveloEditor() = default;

void TaveloEditor::paint (juce::Graphics& g)
{
    // Keeps the picture's proportions, so one of another shape would leave part of the window
    // unpainted.
    g.drawImageWithin (backgroundImage, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred, false);
}

void TaveloEditor::resized()
{
    // Fixed pixel positions: changing the editor's size constants does not move the controls.
    irisControl.setBounds (irisControlBounds);
    wetButton.setBounds (wetButtonBounds);
}
