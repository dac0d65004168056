// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The eye drawn the plain way, every picture resampled straight onto the target on every
// paint: what IrisControl's cached drawing is held against.
#include "BinaryData.h"
#include "plugin/editor/IrisGeometry.h"

#include <array>

namespace tavelo::test::editor
{

/** The eight pictures the control draws, decoded from the embedded resources. */
struct IrisPictures
{
    juce::Image eye, pupil;
    std::array<juce::Image, 6> blades;

    static IrisPictures embedded()
    {
        auto get = [] (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); };
        return {get (BinaryData::eye_png, BinaryData::eye_pngSize),
                get (BinaryData::pupil_png, BinaryData::pupil_pngSize),
                {get (BinaryData::red_png, BinaryData::red_pngSize),
                 get (BinaryData::orange_png, BinaryData::orange_pngSize),
                 get (BinaryData::yellow_png, BinaryData::yellow_pngSize),
                 get (BinaryData::green_png, BinaryData::green_pngSize),
                 get (BinaryData::blue_png, BinaryData::blue_pngSize),
                 get (BinaryData::purple_png, BinaryData::purple_pngSize)}};
    }
};

enum class BladeClips
{
    /** Each blade inside its bare outline: neighbours meet edge to anti-aliased edge. */
    outlines,
    /** Each blade inside the clip the control uses, widened under the next blade. */
    joined
};

/** Pupil, blades and eye, in that order, drawn onto `g` for a control of the given size at
    the given value. */
inline void paintIrisDirectly (juce::Graphics& g, const IrisPictures& pictures, float width, float height, float value,
                               BladeClips clips = BladeClips::joined)
{
    const tavelo::editor::IrisGeometry geometry (width, height, value);
    const float pixel = 1.0f / g.getInternalContext().getPhysicalPixelScaleFactor();
    {
        const juce::Graphics::ScopedSaveState circleState (g);
        juce::Path circle;
        circle.addEllipse (geometry.getIrisCircle());
        g.reduceClipRegion (circle);

        const auto pupil = geometry.getPupilBounds();
        g.drawImage (pictures.pupil, pupil.getX(), pupil.getY(), pupil.getWidth(), pupil.getHeight(), 0, 0,
                     pictures.pupil.getWidth(), pictures.pupil.getHeight(), false);

        for (int blade = 0; blade < 6; ++blade)
        {
            const juce::Graphics::ScopedSaveState bladeState (g);
            if (clips == BladeClips::joined)
                g.reduceClipRegion (geometry.createBladeClip (blade, pixel));
            else
                g.reduceClipRegion (geometry.createBladeOutline(), geometry.getBladePlacement (blade));
            const auto& picture = pictures.blades[(size_t)blade];
            g.drawImageTransformed (picture, geometry.getBladePictureTransform (blade, picture.getWidth()), false);
        }
    }
    const auto eye = geometry.getEyeBounds();
    g.drawImage (pictures.eye, eye.getX(), eye.getY(), eye.getWidth(), eye.getHeight(), 0, 0, pictures.eye.getWidth(),
                 pictures.eye.getHeight(), false);
}

/** An image of `width` x `height` units at `scale` physical pixels per unit, drawn by `paint`
    with the matching transform. */
template <typename Paint>
juce::Image paintAtScale (int width, int height, float scale, Paint&& paint)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float)width * scale),
                       juce::roundToInt ((float)height * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

} // namespace tavelo::test::editor
