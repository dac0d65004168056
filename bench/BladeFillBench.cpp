// SPDX-License-Identifier: AGPL-3.0-or-later
// The six blades of the eye drawn as the control draws them, each inside the iris circle and
// its own clip, into a layer the size of the circle at the editor's size: through the blades'
// filler, and through JUCE's Graphics::drawImageTransformed, the reference. Both make the same
// clips. Part of tavelo_editor_bench, whose summary gives the ratio.
#include "BinaryData.h"
#include "plugin/editor/BladeFiller.h"
#include "plugin/editor/IrisGeometry.h"

#include <benchmark/benchmark.h>

namespace
{

// Arguments: 1 for the blades' filler, 0 for JUCE's; the display scale.
void bladesDrawn (benchmark::State& state)
{
    const bool filler = state.range (0) != 0;
    const float scale = (float)state.range (1);
    const tavelo::editor::IrisGeometry geometry (510.0f, 255.0f, 0.5f);
    const std::array<juce::Image, 6> pictures{
        juce::ImageCache::getFromMemory (BinaryData::red_png, BinaryData::red_pngSize),
        juce::ImageCache::getFromMemory (BinaryData::orange_png, BinaryData::orange_pngSize),
        juce::ImageCache::getFromMemory (BinaryData::yellow_png, BinaryData::yellow_pngSize),
        juce::ImageCache::getFromMemory (BinaryData::green_png, BinaryData::green_pngSize),
        juce::ImageCache::getFromMemory (BinaryData::blue_png, BinaryData::blue_pngSize),
        juce::ImageCache::getFromMemory (BinaryData::purple_png, BinaryData::purple_pngSize)};
    // The layer the control draws them into: the iris circle's pixels.
    const auto pixels = (geometry.getIrisCircle() * scale).getSmallestIntegerContainer().expanded (1);
    juce::Image target (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true, juce::SoftwareImageType());
    const auto toPixels =
        juce::AffineTransform::scale (scale).translated ((float)-pixels.getX(), (float)-pixels.getY());
    juce::Path circle;
    circle.addEllipse (geometry.getIrisCircle());

    for (auto _ : state)
    {
        if (filler)
        {
            juce::EdgeTable circleClip (target.getBounds());
            circleClip.clipToEdgeTable (juce::EdgeTable (target.getBounds(), circle, toPixels));
            const juce::Image::BitmapData out (target, juce::Image::BitmapData::readWrite);
            for (int blade = 0; blade < 6; ++blade)
            {
                const auto& picture = pictures[(size_t)blade];
                // Each sector's edge table over the pixels it covers, as the control makes it.
                const auto bladeClip = geometry.createBladeClip (blade, 1.0f / scale);
                const auto sector =
                    bladeClip.getBoundsTransformed (toPixels).getSmallestIntegerContainer().expanded (1);
                juce::EdgeTable clip (circleClip);
                clip.clipToEdgeTable (
                    juce::EdgeTable (sector.getIntersection (clip.getMaximumBounds()), bladeClip, toPixels));
                const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
                tavelo::editor::BladeFiller::draw (
                    out, in, geometry.getBladePictureTransform (blade, picture.getWidth()).followedBy (toPixels), clip);
            }
        }
        else
        {
            juce::Graphics g (target);
            g.addTransform (toPixels);
            g.reduceClipRegion (circle);
            for (int blade = 0; blade < 6; ++blade)
            {
                const auto& picture = pictures[(size_t)blade];
                const juce::Graphics::ScopedSaveState bladeState (g);
                g.reduceClipRegion (geometry.createBladeClip (blade, 1.0f / scale));
                g.drawImageTransformed (picture, geometry.getBladePictureTransform (blade, picture.getWidth()), false);
            }
        }
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK (bladesDrawn)->ArgNames ({"filler", "scale"})->ArgsProduct ({{0, 1}, {1, 2}})->Unit (benchmark::kMicrosecond);
