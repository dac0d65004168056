// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelo::editor
{

/** Where the physical pixels of a paint lie in a component's own units: `scale` pixels per
    unit, and `offset`, where the component's origin falls inside its pixel (0 to 1 each way;
    0 at whole scales, a fraction at scales such as 1.25 or 1.5). A picture drawn once onto this
    grid is copied pixel for pixel by later paints on the same grid. */
struct PixelGrid
{
    float scale = 0.0f;
    juce::Point<float> offset;

    /** The grid of `component` painted through `g`, as part of a paint of its top-level
        component (the window's, or a snapshot of it). */
    static PixelGrid of (const juce::Component& component, juce::Graphics& g);

    /** The whole pixels covering `area` (in the component's units), counted from the pixel the
        component's origin lies in. */
    juce::Rectangle<int> pixelsCovering (juce::Rectangle<float> area) const;
    /** From the component's units to an image holding those pixels. */
    juce::AffineTransform toImage (juce::Rectangle<int> pixels) const;
    /** From such an image back to the component's units: a whole-pixel move on the target. */
    juce::AffineTransform fromImage (juce::Rectangle<int> pixels) const;

    bool operator== (const PixelGrid& other) const
    {
        return juce::exactlyEqual (scale, other.scale) && offset == other.offset;
    }
};

} // namespace tavelo::editor
