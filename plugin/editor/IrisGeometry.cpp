// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/IrisGeometry.h"

#include "plugin/editor/Polygon.h"

#include <algorithm>
#include <cmath>

namespace tavelo::editor
{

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

// How far a blade reaches under the one drawn after it, and how far round the centre the
// first blade covers the meeting tips, in physical pixels.
constexpr float joinOverlapPixels = 1.5f;
constexpr float centreCoverPixels = 3.0f;

} // namespace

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
    Polygon::Points outlinePolygon (outline.begin(), outline.end());
    const float orientation = Polygon::signedArea (outlinePolygon);
    juce::Path path;
    Polygon::addTo (path, outlinePolygon, orientation);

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
        Polygon::addTo (path,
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
            Polygon::Points disc, hole;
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
            Polygon::addTo (path, disc, orientation);
            Polygon::addTo (path, hole, orientation, false);
        }
    }

    path.setUsingNonZeroWinding (true);
    path.applyTransform (getBladePlacement (blade));
    return path;
}

float IrisGeometry::getLargestMove (float otherValue) const
{
    return (openingFactor + twistFactor) * radius * std::abs (otherValue - value);
}

juce::Rectangle<int> IrisGeometry::getIrisRepaintArea() const
{
    return getIrisCircle().getSmallestIntegerContainer().expanded (1);
}

} // namespace tavelo::editor
