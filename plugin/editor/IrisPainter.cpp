// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/IrisPainter.h"

#include "plugin/editor/BladeFiller.h"
#include "plugin/editor/EditorPictures.h"

#include <algorithm>
#include <cstring>

namespace tavelo::editor
{

IrisPainter::IrisPainter()
{
    auto& pictures = *EditorPictures::getInstance();
    eyeImage = pictures.get (EditorPictures::eye);
    pupilImage = pictures.get (EditorPictures::pupil);
    const EditorPictures::Picture blades[] = {EditorPictures::red,   EditorPictures::orange, EditorPictures::yellow,
                                              EditorPictures::green, EditorPictures::blue,   EditorPictures::purple};
    for (size_t i = 0; i < bladeImages.size(); ++i)
        bladeImages[i] = pictures.get (blades[i]);
}

void IrisPainter::paint (juce::Graphics& g, int width, int height, float value, PixelGrid grid, bool moving)
{
    const IrisGeometry geometry ((float)width, (float)height, value);
    if (geometry.radius <= 0.0f)
        return;
    if (grid.scale > 0.0f)
        pixelScale = grid.scale;

    // The eye and the pupil are resampled once for the size and the physical pixel scale, and
    // only copied from then on. The blades, which move, are drawn from their pictures with the
    // pupil into a layer the size of the iris circle, drawn again only when the value moves.
    pupilCache.update (pupilImage, geometry.getPupilBounds().toFloat(), grid);
    eyeCache.update (eyeImage, geometry.getEyeBounds().toFloat(), grid);

    // The pupil and the blades go into a layer, drawn again only when the value or the grid
    // moved, and copied onto the target. A paint of the layer's area alone (the frames that
    // follow the value repaint just that) has the eye's part composited into the layer too, so
    // that one picture is copied.
    const auto pixels = layerPixels (geometry, grid);
    const auto area = juce::Rectangle<float> ((float)pixels.getWidth(), (float)pixels.getHeight())
                          .transformedBy (grid.fromImage (pixels));
    const bool layerOnly = area.contains (g.getClipBounds().toFloat());
    const IrisKey key{value, grid, width, height, moving, layerOnly};
    if (!irisLayer.image.isValid() || !(irisLayer.drawn == key))
        drawIris (geometry, grid, key);
    g.drawImageTransformed (irisLayer.image, grid.fromImage (irisLayer.pixels), false);

    if (!layerOnly)
        eyeCache.draw (g);
}

juce::Rectangle<int> IrisPainter::layerPixels (const IrisGeometry& geometry, PixelGrid grid)
{
    // What a change of the value repaints, and a unit round it for the rounding of a repaint's
    // area to physical pixels.
    return grid.pixelsCovering (geometry.getIrisRepaintArea().expanded (1).toFloat());
}

void IrisPainter::drawEyeOverLayer (const std::vector<Run>& runs)
{
    // By hand, not by JUCE's renderer, because only the runs where the eye is not transparent
    // need it.
    const juce::Image::BitmapData eye (eyeCache.getImage(), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (irisLayer.image, juce::Image::BitmapData::readWrite);
    const auto offset = irisLayer.pixels.getPosition() - eyeCache.getPixels().getPosition();
    for (const auto& run : runs)
        BladeFiller::composite (out.getPixelPointer (run.left, run.y),
                                eye.getPixelPointer (run.left + offset.x, run.y + offset.y), run.right - run.left);
}

void IrisPainter::drawIris (const IrisGeometry& geometry, PixelGrid grid, const IrisKey& key)
{
    // From the control's units to the layer's pixels, as a Graphics on the layer with this
    // transform maps them.
    const auto pixels = layerPixels (geometry, grid);
    const auto toLayer = grid.toImage (pixels);

    // The pupil inside the circle, and the circle's clip as JUCE's renderer makes it, do not
    // move with the value: made once for the size and the grid, and copied at each value.
    const IrisKey pupilKey{0.0f, key.grid, key.width, key.height};
    if (!pupilLayer.image.isValid() || !(pupilLayer.drawn == pupilKey))
    {
        pupilLayer.image =
            juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true, juce::SoftwareImageType());
        pupilLayer.pixels = pixels;
        pupilLayer.drawn = pupilKey;
        juce::Path circle;
        circle.addEllipse (geometry.getIrisCircle());
        {
            juce::Graphics layer (pupilLayer.image);
            layer.addTransform (toLayer);
            layer.reduceClipRegion (circle, juce::AffineTransform());
            pupilCache.draw (layer);
        }
        circleEdgeTable = std::make_unique<juce::EdgeTable> (pupilLayer.image.getBounds());
        circleEdgeTable->clipToEdgeTable (juce::EdgeTable (circleEdgeTable->getMaximumBounds(), circle, toLayer));

        findRuns (pixels);
    }

    // A new value on the same layer changes the circle alone: outside it the layer keeps the
    // eye's part (or nothing) as drawn before.
    const bool circleOnly = irisLayer.image.isValid() && irisLayer.image.getBounds() == pupilLayer.image.getBounds() &&
                            irisLayer.pixels == pixels && irisLayer.drawn.grid == key.grid &&
                            irisLayer.drawn.width == key.width && irisLayer.drawn.height == key.height &&
                            irisLayer.drawn.withEye == key.withEye;
    if (irisLayer.image.getBounds() != pupilLayer.image.getBounds())
        irisLayer.image =
            juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), false, juce::SoftwareImageType());
    irisLayer.pixels = pixels;
    irisLayer.drawn = key;
    {
        const juce::Image::BitmapData from (pupilLayer.image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (irisLayer.image, juce::Image::BitmapData::writeOnly);
        if (circleOnly)
            for (const auto& span : circleSpans)
                std::memcpy (to.getPixelPointer (span.left, span.y), from.getPixelPointer (span.left, span.y),
                             (size_t)((span.right - span.left) * from.pixelStride));
        else
            for (int y = 0; y < from.height; ++y)
                std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t)(from.width * from.pixelStride));
    }
    drawBlades (*circleEdgeTable, toLayer, geometry, grid.scale, key.moving);
    if (key.withEye)
        drawEyeOverLayer (circleOnly ? eyeRunsInCircle : eyeRuns);
}

void IrisPainter::findRuns (juce::Rectangle<int> layer)
{
    // Each row's span of the circle's clip, which the pupil was drawn through and the blades
    // are: nothing outside it changes with the value.
    struct RowExtents
    {
        std::vector<Run>& rows;
        int y = 0;
        void setEdgeTableYPos (int row) noexcept { y = row; }
        void add (int x, int width) noexcept
        {
            auto& row = rows[(size_t)y];
            row.left = std::min (row.left, x);
            row.right = std::max (row.right, x + width);
        }
        void handleEdgeTablePixel (int x, int) noexcept { add (x, 1); }
        void handleEdgeTablePixelFull (int x) noexcept { add (x, 1); }
        void handleEdgeTableLine (int x, int width, int) noexcept { add (x, width); }
        void handleEdgeTableLineFull (int x, int width) noexcept { add (x, width); }
    };
    std::vector<Run> rows ((size_t)layer.getHeight());
    for (int y = 0; y < layer.getHeight(); ++y)
        rows[(size_t)y] = {y, layer.getWidth(), 0};
    RowExtents extents{rows};
    circleEdgeTable->iterate (extents);
    circleSpans.clear();
    for (const auto& row : rows)
        if (row.left < row.right)
            circleSpans.push_back (row);

    // The eye's runs over the layer, and their parts inside the circle.
    eyeRuns.clear();
    eyeRunsInCircle.clear();
    const auto eyePixels = eyeCache.getPixels().getIntersection (layer);
    if (!eyeCache.getImage().isValid() || eyePixels.isEmpty())
        return;
    const juce::Image::BitmapData eye (eyeCache.getImage(), juce::Image::BitmapData::readOnly);
    const auto origin = eyeCache.getPixels().getPosition();
    for (int y = eyePixels.getY(); y < eyePixels.getBottom(); ++y)
        for (int x = eyePixels.getX(); x < eyePixels.getRight();)
        {
            auto opaque = [&] (int at)
            { return eye.getPixelPointer (at - origin.x, y - origin.y)[juce::PixelARGB::indexA] != 0; };
            if (!opaque (x))
            {
                ++x;
                continue;
            }
            const int left = x;
            while (x < eyePixels.getRight() && opaque (x))
                ++x;
            const Run run{y - layer.getY(), left - layer.getX(), x - layer.getX()};
            eyeRuns.push_back (run);
            const auto& span = rows[(size_t)run.y];
            if (std::max (run.left, span.left) < std::min (run.right, span.right))
                eyeRunsInCircle.push_back ({run.y, std::max (run.left, span.left), std::min (run.right, span.right)});
        }
}

void IrisPainter::drawBlades (const juce::EdgeTable& circleClip, const juce::AffineTransform& toLayer,
                              const IrisGeometry& geometry, float scale, bool moving)
{
    // While the value moves, the blades come from their pictures resampled once for the grid,
    // each frame taking the nearest of those pixels: far less work than resampling the
    // pictures, the paper's grain up to some 20 levels off here and there. The value at rest
    // is drawn the exact way.
    if (moving && bladeImages[0].isValid())
        movingBlades.update (bladeImages, geometry.bladeSpan / (float)bladeImages[0].getWidth() * scale);

    // Back to front, red to purple: each blade inside its own sector of the circle, by the
    // blades' own filler.
    const juce::Image::BitmapData out (irisLayer.image, juce::Image::BitmapData::readWrite);
    for (int blade = 0; blade < (int)bladeImages.size(); ++blade)
    {
        const auto& picture = bladeImages[(size_t)blade];
        const auto bladeClip = geometry.createBladeClip (blade, 1.0f / scale);
        const auto transform = geometry.getBladePictureTransform (blade, picture.getWidth());
        // Both edge tables only over the rows and columns the sector covers: the same lines as
        // over the whole layer, as JUCE makes them (the circle's levels through a full
        // rectangle come out as they are), in a fraction of the work.
        const auto sector =
            bladeClip.getBoundsTransformed (toLayer).getSmallestIntegerContainer().expanded (1).getIntersection (
                circleClip.getMaximumBounds());
        juce::EdgeTable clip (sector);
        clip.clipToEdgeTable (circleClip);
        clip.clipToEdgeTable (juce::EdgeTable (sector, bladeClip, toLayer));
        if (moving && movingBlades.getImage (blade).isValid())
        {
            const juce::Image::BitmapData in (movingBlades.getImage (blade), juce::Image::BitmapData::readOnly);
            const auto fromScaled = movingBlades.getToPicture (blade).followedBy (transform).followedBy (toLayer);
            if (BladeFiller::drawNearest (out, in, fromScaled, clip))
                continue;
        }
        const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
        if (!BladeFiller::draw (out, in, transform.followedBy (toLayer), clip))
        {
            // A picture the filler does not take (not ARGB): JUCE's renderer draws it.
            juce::Graphics layer (irisLayer.image);
            layer.addTransform (toLayer);
            juce::Path circle;
            circle.addEllipse (geometry.getIrisCircle());
            layer.reduceClipRegion (circle, juce::AffineTransform());
            layer.reduceClipRegion (bladeClip, juce::AffineTransform());
            layer.drawImageTransformed (picture, transform, false);
        }
    }
}

} // namespace tavelo::editor
