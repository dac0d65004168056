// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/ScaledPicture.h"

namespace tavelo::editor
{

// Turns a picture into an image of just the physical pixels its area covers, which draw then
// copies out. Call update before draw: it returns early when nothing changed and an image is held,
// else takes a match from JUCE's image cache or resamples anew. Without pixels or a valid picture
// the image is empty and draw paints nothing.
void ScaledPicture::update (const juce::Image& picture, juce::Rectangle<float> newArea, PixelGrid newGrid)
{
    if (newGrid == grid && newArea == area && picture == source && image.isValid())
        return;

    source = picture;
    area = newArea;
    grid = newGrid;
    pixels = grid.pixelsCovering (area);
    if (pixels.isEmpty() || !picture.isValid())
    {
        image = {};
        return;
    }

    // Kept in JUCE's image cache beside the decoded pictures, so that an editor opened again
    // soon after, at the same size and scale, finds them ready.
    const auto key = juce::String::toHexString ((juce::pointer_sized_int)picture.getPixelData().get()) + " " +
                     area.toString() + " " + juce::String (grid.scale, 6) + " " + juce::String (grid.offset.x, 6) +
                     " " + juce::String (grid.offset.y, 6);
    const auto hash = ((overBlack ? "tavelo scaled picture over black " : "tavelo scaled picture ") + key).hashCode64();
    image = juce::ImageCache::getFromHashCode (hash);
    // Two keys may share a hash, so a cached image of another size is refused and drawn afresh.
    if (image.isValid() && image.getBounds() == pixels.withZeroOrigin())
        return;

    image = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        if (overBlack)
            g.fillAll (juce::Colours::black);
        g.addTransform (grid.toImage (pixels));
        g.drawImage (picture, area, juce::RectanglePlacement::stretchToFit, false);
    }
    // Everything was drawn over opaque black, so dropping the alpha channel loses nothing.
    if (overBlack)
        image = image.convertedToFormat (juce::Image::RGB);
    juce::ImageCache::addImageToCache (image, hash);
}

void ScaledPicture::draw (juce::Graphics& g) const
{
    if (image.isValid())
        g.drawImageTransformed (image, grid.fromImage (pixels), false);
}

} // namespace tavelo::editor
