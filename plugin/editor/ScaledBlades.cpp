// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/ScaledBlades.h"

#include <cmath>

namespace tavelo::editor
{

namespace
{

// What of a blade picture can show, as shares of its width, with a margin of a few of its
// pixels for the strips under the next blade and the cover round the centre.
constexpr float windowLeft = 0.6f, windowTop = 0.35f, windowSide = 0.3f;

} // namespace

void ScaledBlades::update (const std::array<juce::Image, 6>& pictures, float pixelsPerPicturePixel)
{
    if (juce::exactlyEqual (pixelsPerPicturePixel, scale) && pictures == sources)
        return;

    scale = pixelsPerPicturePixel;
    sources = pictures;
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        const auto& picture = pictures[i];
        images[i] = {};
        if (!picture.isValid() || scale <= 0.0f)
            continue;

        const float left = std::floor (windowLeft * (float)picture.getWidth());
        const float top = std::floor (windowTop * (float)picture.getHeight());
        const int side = (int)std::ceil (windowSide * (float)picture.getWidth() * scale) + 2;
        const auto toImage = juce::AffineTransform::translation (-left, -top).scaled (scale);
        images[i] = juce::Image (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
        {
            juce::Graphics g (images[i]);
            g.drawImageTransformed (picture, toImage, false);
        }
        toPicture[i] = toImage.inverted();
    }
}

} // namespace tavelo::editor
