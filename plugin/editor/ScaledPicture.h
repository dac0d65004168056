#pragma once

#include <juce_graphics/juce_graphics.h>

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
