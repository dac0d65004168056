#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "editor/BladeFiller.h"
#include "processor/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// The design frame of the eye, in design units.
constexpr float frameWidth = 1774.0f;
constexpr float frameHeight = 887.0f;
constexpr float irisCentreX = 887.0f;
constexpr float irisCentreY = 484.0f;
constexpr float irisRadius = 244.0f;

constexpr float pupilOffsetFactor = -1.08f;
constexpr float pupilSideFactor = 2.16f;
constexpr float openingFactor = 0.68f;
constexpr float twistFactor = 0.18f;
constexpr float bladeHalfAngle = 0.5295988f; // pi/6 plus a little, so neighbouring blades overlap
constexpr float cosHalfAngle = 0.8630098f;
constexpr float sinHalfAngle = 0.5051871f;
constexpr float bladeSpanFactor = 4.6f;
constexpr float fullTurn = 6.2831855f;
constexpr float bladeReferenceWidth = 1254.0f;
constexpr float bladeReferenceX = 800.0f;
constexpr float bladeReferenceY = 627.0f;

// Gestures, in normalised units.
constexpr float dragRange = 260.0f;
constexpr float fineDragRange = 1600.0f;
constexpr float wheelFactor = 0.12f;
constexpr float fineWheelFactor = 0.02f;
constexpr float keyStep = 0.01f;
constexpr float resetValue = 0.5f;
constexpr float repaintThreshold = 0.0001f;

// The editor's window and where its controls sit, in pixels.
constexpr int editorWidth = 720;
constexpr int editorHeight = 480;
const juce::Rectangle<int> irisControlBounds{105, 140, 510, 255};
const juce::Rectangle<int> wetButtonBounds{632, 22, 66, 30};

// The WET switch's colours, ARGB.
constexpr juce::uint32 wetOffColour = 0xffd9cfb8;
constexpr juce::uint32 wetOnColour = 0xffdf985e;
constexpr juce::uint32 wetTextColour = 0xff000000;

// How far a blade reaches under the one drawn after it, and how far round the centre the
// first blade covers the meeting tips, in physical pixels.
constexpr float joinOverlapPixels = 1.5f;
constexpr float centreCoverPixels = 3.0f;
// The value is followed at most this often, whatever the display's frame rate (a little under
// a 60 Hz frame, so that a 60 Hz display is followed on every frame).
constexpr double followInterval = 1.0 / 60.0 - 0.002;
// Off screen is checked this often (in ticks, about 130 ms); a check asks the X server. Asleep,
// being back on screen is checked less often (in frames of the window, a few a second).
constexpr int ticksBetweenVisibilityChecks = 8;
constexpr int ticksBetweenWakeChecks = 30;

using Polygon = std::vector<juce::Point<float>>;

float signedArea (const Polygon& polygon)
{
    float area = 0.0f;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const auto& a = polygon[i];
        const auto& b = polygon[(i + 1) % polygon.size()];
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}

/** Adds a closed polygon turning the same way as `reference` (or the other way), so that
    under the non-zero winding rule the two add up (or the second cuts a hole). */
void addPolygon (juce::Path& path, Polygon polygon, float referenceArea, bool sameWay = true)
{
    if ((signedArea (polygon) * referenceArea > 0.0f) != sameWay)
        std::reverse (polygon.begin(), polygon.end());
    path.startNewSubPath (polygon.front());
    for (size_t i = 1; i < polygon.size(); ++i)
        path.lineTo (polygon[i]);
    path.closeSubPath();
}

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
    scale = heightScale < widthScale ? heightScale : widthScale;
    frameLeft = (-frameWidth * scale + width) * 0.5f;
    frameTop = (-frameHeight * scale + height) * 0.5f;
    centreX = irisCentreX * scale + frameLeft;
    centreY = irisCentreY * scale + frameTop;
    radius = irisRadius * scale;

    value = v;
    bladeOffset = (openingFactor * value) * radius;
    twist = (1.0f - value) * twistFactor;
    halfWidth = std::tan (bladeHalfAngle) * bladeOffset;

    // Nine points along the inner edge, each pushed in or out by under one percent so the
    // edge looks cut by hand.
    constexpr float edgeFactors[9] = {1.0f, 1.004f, 0.997f, 1.005f, 0.996f, 1.002f, 0.997f, 1.004f, 1.0f};
    outline[0] = {bladeOffset, -halfWidth};
    for (int k = 1; k < 9; ++k)
        outline[(size_t)k] = {edgeFactors[k] * bladeOffset, ((float)k * (2.0f * halfWidth)) * 0.125f - halfWidth};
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
    const float angle = ((float)blade * fullTurn) / 6.0f + twist;
    return juce::AffineTransform::rotation (angle).translated (centreX, centreY);
}

juce::AffineTransform IrisGeometry::getBladePictureTransform (int blade, int pictureWidth) const
{
    const float a = (float)pictureWidth / bladeReferenceWidth;
    const float b = bladeSpan / (float)pictureWidth;
    return juce::AffineTransform::translation (a * -bladeReferenceX, a * -bladeReferenceY)
        .scaled (b)
        .translated (bladeOffset, 0.0f)
        .followedBy (getBladePlacement (blade));
}

juce::Path IrisGeometry::createBladeClip (int blade, float pixel) const
{
    Polygon outlinePolygon (outline.begin(), outline.end());
    const float orientation = signedArea (outlinePolygon);
    juce::Path path;
    addPolygon (path, outlinePolygon, orientation);

    // The strip along the blade's +angle side, which the next blade covers: between that side
    // and a line parallel to it, one overlap further out. Near the centre it stops at the next
    // blade's axis, so that it never reaches beyond the next blade.
    const float tanHalfAngle = std::tan (bladeHalfAngle);
    const float offset = joinOverlapPixels * pixel / cosHalfAngle;
    const float stripStart = std::max (bladeOffset, 0.5f * offset / (0.8660254f - 0.5f * tanHalfAngle));
    auto strip = [&] (float side)
    {
        const auto& inner = outline[side > 0 ? 8 : 0];
        const auto& outer = outline[side > 0 ? 9 : 10];
        addPolygon (path,
                    {inner,
                     {stripStart, side * (stripStart * tanHalfAngle + offset)},
                     {outer.x, outer.y + side * offset},
                     outer},
                    orientation);
    };

    // Blades 1 to 4 lie under the next one on their +angle side; blade 5 lies over both its
    // neighbours, blade 0 under both.
    if (blade < 5)
        strip (1.0f);
    if (blade == 0)
    {
        strip (-1.0f);

        // Round the centre, outside the hole (a hexagon a little wider than the blades' inner
        // edges, which are pushed in or out by up to half a percent): where the six tips meet,
        // anti-aliasing alone would leave a speck of pupil.
        const float coverRadius = centreCoverPixels * pixel;
        const float holeInner = 1.005f * bladeOffset + std::min (joinOverlapPixels * pixel, bladeOffset);
        const float holeCorner = holeInner / 0.8660254f;
        if (holeCorner < coverRadius)
        {
            Polygon disc, hole;
            for (int k = 0; k < 24; ++k)
            {
                const float angle = (float)k * fullTurn / 24.0f;
                disc.push_back ({coverRadius * std::cos (angle), coverRadius * std::sin (angle)});
            }
            for (int k = 0; k < 6; ++k)
            {
                const float angle = ((float)k + 0.5f) * fullTurn / 6.0f;
                hole.push_back ({holeCorner * std::cos (angle), holeCorner * std::sin (angle)});
            }
            addPolygon (path, disc, orientation);
            addPolygon (path, hole, orientation, false);
        }
    }

    path.setUsingNonZeroWinding (true);
    path.applyTransform (getBladePlacement (blade));
    return path;
}

juce::Rectangle<int> IrisGeometry::getIrisRepaintArea() const
{
    return getIrisCircle().getSmallestIntegerContainer().expanded (1);
}

//==============================================================================
void ScaledPicture::update (const juce::Image& picture, juce::Rectangle<float> newArea, float newScale)
{
    if (juce::exactlyEqual (newScale, scale) && newArea == area && picture == source && image.isValid())
        return;

    source = picture;
    area = newArea;
    scale = newScale;
    pixels = (area * scale).getSmallestIntegerContainer();
    if (pixels.isEmpty() || !picture.isValid())
    {
        image = {};
        return;
    }

    // Kept in JUCE's image cache beside the decoded pictures, so that an editor opened again
    // soon after, at the same size and scale, finds them ready.
    const auto key = juce::String::toHexString ((juce::pointer_sized_int)picture.getPixelData().get()) + " " +
                     area.toString() + " " + juce::String (scale, 6);
    const auto hash = ("tavelo scaled picture " + key).hashCode64();
    image = juce::ImageCache::getFromHashCode (hash);
    if (image.isValid() && image.getBounds() == pixels.withZeroOrigin())
        return;

    image = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale).translated ((float)-pixels.getX(), (float)-pixels.getY()));
        g.drawImage (picture, area, juce::RectanglePlacement::stretchToFit, false);
    }
    juce::ImageCache::addImageToCache (image, hash);
}

void ScaledPicture::draw (juce::Graphics& g) const
{
    if (image.isValid())
        g.drawImageTransformed (
            image,
            juce::AffineTransform::translation ((float)pixels.getX(), (float)pixels.getY()).scaled (1.0f / scale),
            false);
}

//==============================================================================
IrisControl::IrisControl (juce::RangedAudioParameter& irisParameter)
    : parameter (irisParameter)
    , lastDrawnValue (irisParameter.getValue())
    , tooltipValue (lastDrawnValue)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (true);
    setTitle ("IRIS");
    setDescription ("Drag up to open; double-click resets to 50 percent");
    setTooltip (makeTooltip (tooltipValue));

    eyeImage = imageFromMemory (BinaryData::eye_png, BinaryData::eye_pngSize);
    pupilImage = imageFromMemory (BinaryData::pupil_png, BinaryData::pupil_pngSize);
    bladeImages[0] = imageFromMemory (BinaryData::red_png, BinaryData::red_pngSize);
    bladeImages[1] = imageFromMemory (BinaryData::orange_png, BinaryData::orange_pngSize);
    bladeImages[2] = imageFromMemory (BinaryData::yellow_png, BinaryData::yellow_pngSize);
    bladeImages[3] = imageFromMemory (BinaryData::green_png, BinaryData::green_pngSize);
    bladeImages[4] = imageFromMemory (BinaryData::blue_png, BinaryData::blue_pngSize);
    bladeImages[5] = imageFromMemory (BinaryData::purple_png, BinaryData::purple_pngSize);

    frames = juce::VBlankAttachment (this,
                                     [this] (double now)
                                     {
                                         if (asleep)
                                         {
                                             // In case the paint that shows the window again
                                             // came before the window system called it mapped.
                                             if (++ticksSinceVisibilityCheck >= ticksBetweenWakeChecks)
                                             {
                                                 ticksSinceVisibilityCheck = 0;
                                                 if (isOnScreen (*this))
                                                     wakeUp();
                                             }
                                             return;
                                         }
                                         if (now - lastFollowed < followInterval)
                                             return;
                                         lastFollowed = now;
                                         followParameter();
                                     });
}

IrisControl::~IrisControl()
{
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

void IrisControl::followParameter()
{
    const float v = parameter.getValue();

    // An editor nobody can see does nothing until the next paint, which comes when the
    // window shows again.
    if (++ticksSinceVisibilityCheck >= ticksBetweenVisibilityChecks)
    {
        ticksSinceVisibilityCheck = 0;
        if (!isOnScreen (*this))
        {
            asleep = true;
            endDragGesture();
            return;
        }
    }

    if (std::abs (v - lastDrawnValue) > repaintThreshold)
    {
        lastDrawnValue = v;
        // The blades and the pupil lie inside the iris circle; nothing else changes.
        repaint (IrisGeometry ((float)getWidth(), (float)getHeight(), v).getIrisRepaintArea());
    }
    showValue (v);
}

void IrisControl::showValue (float v)
{
    if (!juce::exactlyEqual (v, tooltipValue))
    {
        tooltipValue = v;
        setTooltip (makeTooltip (v));
    }
}

void IrisControl::wakeUp()
{
    asleep = false;
    ticksSinceVisibilityCheck = 0;

    // Shown again: draw the value as it is now. The window is being drawn whole, but the rest
    // of the circle is asked for too, in case this paint covers only part of it.
    const float v = parameter.getValue();
    if (std::abs (v - lastDrawnValue) > repaintThreshold)
    {
        lastDrawnValue = v;
        repaint (IrisGeometry ((float)getWidth(), (float)getHeight(), v).getIrisRepaintArea());
    }
    showValue (v);
}

juce::String IrisControl::makeTooltip (float normalisedValue) const
{
    return "IRIS " + juce::String (parameter.convertFrom0to1 (normalisedValue), 1, false) + "%";
}

void IrisControl::paint (juce::Graphics& g)
{
    // A paint that was still pending when it went to sleep is no sign of being shown again,
    // nor is a picture taken off screen; either shows the value as it is now.
    if (asleep)
    {
        if (isOnScreen (*this))
        {
            wakeUp();
        }
        else
        {
            lastDrawnValue = parameter.getValue();
            ticksSinceVisibilityCheck = ticksBetweenWakeChecks; // check again at the next frame
        }
    }

    const IrisGeometry geometry ((float)getWidth(), (float)getHeight(), lastDrawnValue);
    if (geometry.radius <= 0.0f)
        return;

    // The eye and the pupil are resampled once for the size and the physical pixel scale, and
    // only copied from then on. The blades, which move, are drawn from their pictures with the
    // pupil into a layer the size of the iris circle, drawn again only when the value moves.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    pupilCache.update (pupilImage, geometry.getPupilBounds().toFloat(), scale);
    eyeCache.update (eyeImage, geometry.getEyeBounds().toFloat(), scale);

    // The pupil and the blades go into a layer, drawn again only when the value or the scale
    // moved, and copied onto the target.
    const IrisKey key{lastDrawnValue, scale, getWidth(), getHeight()};
    if (!irisLayer.image.isValid() || !(irisLayer.drawn == key))
        drawIrisLayer (geometry, scale, key);
    g.drawImageTransformed (
        irisLayer.image,
        juce::AffineTransform::translation ((float)irisLayer.pixels.getX(), (float)irisLayer.pixels.getY())
            .scaled (1.0f / scale),
        false);

    eyeCache.draw (g);
}

void IrisControl::drawIrisLayer (const IrisGeometry& geometry, float scale, const IrisKey& key)
{
    irisLayer.pixels = (geometry.getIrisCircle() * scale).getSmallestIntegerContainer().expanded (1);
    if (irisLayer.image.getBounds() == irisLayer.pixels.withZeroOrigin())
        irisLayer.image.clear (irisLayer.image.getBounds());
    else
        irisLayer.image = juce::Image (juce::Image::ARGB, irisLayer.pixels.getWidth(), irisLayer.pixels.getHeight(),
                                       true, juce::SoftwareImageType());
    irisLayer.drawn = key;

    // From the control's units to the layer's pixels, as a Graphics on the layer with this
    // transform maps them.
    const auto toLayer = juce::AffineTransform::scale (scale).translated ((float)-irisLayer.pixels.getX(),
                                                                          (float)-irisLayer.pixels.getY());
    juce::Path circle;
    circle.addEllipse (geometry.getIrisCircle());
    {
        juce::Graphics layer (irisLayer.image);
        layer.addTransform (toLayer);
        layer.reduceClipRegion (circle, juce::AffineTransform());
        pupilCache.draw (layer);
    }

    // Back to front, red to purple: each blade inside its own sector of the circle, drawn by
    // the blades' own filler into the clip JUCE would make of the circle and the sector.
    const auto bounds = irisLayer.image.getBounds();
    juce::EdgeTable circleClip (bounds);
    circleClip.clipToEdgeTable (juce::EdgeTable (bounds, circle, toLayer));
    const juce::Image::BitmapData out (irisLayer.image, juce::Image::BitmapData::readWrite);
    for (int blade = 0; blade < (int)bladeImages.size(); ++blade)
    {
        const auto& picture = bladeImages[(size_t)blade];
        const auto bladeClip = geometry.createBladeClip (blade, 1.0f / scale);
        const auto transform = geometry.getBladePictureTransform (blade, picture.getWidth());
        juce::EdgeTable clip (circleClip);
        clip.clipToEdgeTable (juce::EdgeTable (bounds, bladeClip, toLayer));
        const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
        if (!BladeFiller::draw (out, in, transform.followedBy (toLayer), clip))
        {
            // A picture the filler does not take (not ARGB): JUCE's renderer draws it.
            juce::Graphics layer (irisLayer.image);
            layer.addTransform (toLayer);
            layer.reduceClipRegion (circle, juce::AffineTransform());
            layer.reduceClipRegion (bladeClip, juce::AffineTransform());
            layer.drawImageTransformed (picture, transform, false);
        }
    }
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

    wetButton.setClickingTogglesState (true);
    wetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (wetOffColour));
    wetButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (wetOnColour));
    wetButton.setColour (juce::TextButton::textColourOffId, juce::Colour (wetTextColour));
    wetButton.setColour (juce::TextButton::textColourOnId, juce::Colour (wetTextColour));

    setSize (editorWidth, editorHeight);
}

TaveloEditor::~TaveloEditor() = default;

void TaveloEditor::paint (juce::Graphics& g)
{
    // The picture as large as fits, centred, resampled once for the size and the scale.
    const auto area = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                          .appliedTo (backgroundImage.getBounds().toFloat(), getLocalBounds().toFloat());
    backgroundCache.update (backgroundImage, area, g.getInternalContext().getPhysicalPixelScaleFactor());
    backgroundCache.draw (g);
}

void TaveloEditor::resized()
{
    irisControl.setBounds (irisControlBounds);
    wetButton.setBounds (wetButtonBounds);
}
