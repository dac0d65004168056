// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tavelo::editor
{

/** The six blade pictures resampled once to the scale they are drawn at on a pixel grid, only
    the part of each that can ever show: what the frames drawn while the value moves copy the
    blades from, pixel for pixel, instead of resampling the pictures at every frame. */
class ScaledBlades
{
public:
    /** Resamples the pictures so that one of their pixels spans `pixelsPerPicturePixel` target
        pixels, unless they hold exactly that already. */
    void update (const std::array<juce::Image, 6>& pictures, float pixelsPerPicturePixel);

    const juce::Image& getImage (int blade) const { return images[(size_t)blade]; }
    /** From the pixels of blade 0..5's resampled image to its picture's. */
    const juce::AffineTransform& getToPicture (int blade) const { return toPicture[(size_t)blade]; }

private:
    std::array<juce::Image, 6> images, sources;
    std::array<juce::AffineTransform, 6> toPicture;
    float scale = 0.0f;
};

} // namespace tavelo::editor
