// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/PixelGrid.h"

#include <cmath>

namespace tavelo::editor
{

PixelGrid PixelGrid::of (const juce::Component& component, juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // The component's origin in the top-level component's units, and how many of those one of
    // the component's own units spans (a host's content scale is a transform on the editor).
    const auto* top = component.getTopLevelComponent();
    const auto origin = top->getLocalPoint (&component, juce::Point<float>());
    const float span = top->getLocalPoint (&component, juce::Point<float> (1.0f, 0.0f)).getDistanceFrom (origin);
    if (span <= 0.0f)
        return {scale, {}};

    const auto physical = origin * (scale / span);
    return {scale, {physical.x - std::floor (physical.x), physical.y - std::floor (physical.y)}};
}

juce::Rectangle<int> PixelGrid::pixelsCovering (juce::Rectangle<float> area) const
{
    return (area * scale + offset).getSmallestIntegerContainer();
}

juce::AffineTransform PixelGrid::toImage (juce::Rectangle<int> pixels) const
{
    return juce::AffineTransform::scale (scale).translated (offset.x - (float)pixels.getX(),
                                                            offset.y - (float)pixels.getY());
}

juce::AffineTransform PixelGrid::fromImage (juce::Rectangle<int> pixels) const
{
    return juce::AffineTransform::translation ((float)pixels.getX() - offset.x, (float)pixels.getY() - offset.y)
        .scaled (1.0f / scale);
}

} // namespace tavelo::editor
