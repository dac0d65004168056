// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/editor/PixelGrid.h"

namespace tavelo::editor
{

/** A picture resampled once into the physical pixels of the area it covers, so that a
    paint only copies it. Drawn through it, a picture looks as drawn directly into that area
    on the same pixel grid: whole-pixel offsets leave JUCE's resampling unchanged. */
class ScaledPicture
{
public:
    /** `onBlack`: the picture is resampled over black and kept without alpha (RGB), which
        JUCE copies where it blends a picture with alpha. */
    explicit ScaledPicture (bool onBlack = false)
        : overBlack (onBlack)
    {
    }

    /** Resamples `picture` into `area` (in the drawing's own units) on the pixel grid,
        unless it already holds exactly that. */
    void update (const juce::Image& picture, juce::Rectangle<float> area, PixelGrid grid);
    void draw (juce::Graphics&) const;

    /** The resampled picture (ARGB, or RGB over black), and the physical pixels it covers. */
    const juce::Image& getImage() const { return image; }
    juce::Rectangle<int> getPixels() const { return pixels; }

private:
    const bool overBlack;
    juce::Image image;
    juce::Image source;
    juce::Rectangle<float> area;
    juce::Rectangle<int> pixels;
    PixelGrid grid;
};

} // namespace tavelo::editor
