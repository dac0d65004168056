#include "editor/IrisPainter.h"

#include "BinaryData.h"

namespace
{

juce::Image imageFromMemory (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

} // namespace

IrisPainter::IrisPainter()
{
    eyeImage = imageFromMemory (BinaryData::eye_png, BinaryData::eye_pngSize);
    pupilImage = imageFromMemory (BinaryData::pupil_png, BinaryData::pupil_pngSize);
    bladeImages[0] = imageFromMemory (BinaryData::red_png, BinaryData::red_pngSize);
    bladeImages[1] = imageFromMemory (BinaryData::orange_png, BinaryData::orange_pngSize);
    bladeImages[2] = imageFromMemory (BinaryData::yellow_png, BinaryData::yellow_pngSize);
    bladeImages[3] = imageFromMemory (BinaryData::green_png, BinaryData::green_pngSize);
    bladeImages[4] = imageFromMemory (BinaryData::blue_png, BinaryData::blue_pngSize);
    bladeImages[5] = imageFromMemory (BinaryData::purple_png, BinaryData::purple_pngSize);
}

void IrisPainter::paint (juce::Graphics& g, int width, int height, float value, PixelGrid grid)
{
    const IrisGeometry geometry ((float)width, (float)height, value);
    if (geometry.radius <= 0.0f)
        return;

    // The eye and the pupil are resampled once for the size and the physical pixel scale, and
    // only copied from then on. The blades, which move, are drawn from their pictures with the
    // pupil into a layer the size of the iris circle, drawn again only when the value moves.
    const float scale = grid.scale;
    pupilCache.update (pupilImage, geometry.getPupilBounds().toFloat(), grid);
    eyeCache.update (eyeImage, geometry.getEyeBounds().toFloat(), grid);

    // A frame of a moving value draws the pupil and blades straight onto the target; a second
    // paint at the same value keeps them as a layer, which later paints only copy.
    const IrisKey key{value, grid, width, height};
    const bool layerReady = irisLayer.image.isValid() && irisLayer.drawn == key;
    const bool paintedBefore = irisLayer.lastPainted == key;
    irisLayer.lastPainted = key;
    if (!layerReady && !paintedBefore)
    {
        drawIris (g, geometry, scale);
    }
    else
    {
        if (!layerReady)
        {
            irisLayer.pixels = grid.pixelsCovering (geometry.getIrisCircle()).expanded (1);
            if (irisLayer.image.getBounds() == irisLayer.pixels.withZeroOrigin())
                irisLayer.image.clear (irisLayer.image.getBounds());
            else
                irisLayer.image = juce::Image (juce::Image::ARGB, irisLayer.pixels.getWidth(),
                                               irisLayer.pixels.getHeight(), true, juce::SoftwareImageType());
            irisLayer.drawn = key;

            juce::Graphics layer (irisLayer.image);
            layer.addTransform (grid.toImage (irisLayer.pixels));
            drawIris (layer, geometry, scale);
        }
        g.drawImageTransformed (irisLayer.image, grid.fromImage (irisLayer.pixels), false);
    }

    eyeCache.draw (g);
}

void IrisPainter::drawIris (juce::Graphics& g, const IrisGeometry& geometry, float scale)
{
    const juce::Graphics::ScopedSaveState circleState (g);

    juce::Path circle;
    circle.addEllipse (geometry.getIrisCircle());
    g.reduceClipRegion (circle, juce::AffineTransform());

    pupilCache.draw (g);
    drawBlades (g, geometry, scale);
}

void IrisPainter::drawBlades (juce::Graphics& g, const IrisGeometry& geometry, float scale)
{
    // Back to front, red to purple: each blade inside its own sector of the circle.
    for (int blade = 0; blade < (int)bladeImages.size(); ++blade)
    {
        const juce::Graphics::ScopedSaveState bladeState (g);
        g.reduceClipRegion (geometry.createBladeClip (blade, 1.0f / scale), juce::AffineTransform());

        const auto& picture = bladeImages[(size_t)blade];
        g.drawImageTransformed (picture, geometry.getBladePictureTransform (blade, picture.getWidth()), false);
    }
}
