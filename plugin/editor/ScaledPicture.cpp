#include "editor/ScaledPicture.h"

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
