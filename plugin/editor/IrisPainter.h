// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/editor/IrisGeometry.h"
#include "plugin/editor/ScaledBlades.h"
#include "plugin/editor/ScaledPicture.h"

#include <array>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <vector>

namespace tavelo::editor
{

/** Draws the eye from its eight embedded pictures: the pupil and the six blades inside the
    iris circle, the eye over them. The eye and the pupil are resampled once for the size and
    the physical pixel scale and only copied from then on; the pupil and the blades are drawn
    into a layer at each new value, which repaints at that value only copy. */
class IrisPainter
{
public:
    IrisPainter();

    /** Draws the eye for a control of `width` x `height` at the normalised `value`, on the
        control's pixel grid. `moving`: a frame while the value moves, whose blades are copied
        from pictures resampled once for the grid (close to, not exactly, the resting picture). */
    void paint (juce::Graphics&, int width, int height, float value, PixelGrid grid, bool moving = false);

    /** Physical pixels per unit of the last paint (1 before the first). */
    float getPixelScale() const { return pixelScale; }

private:
    struct IrisKey;
    /** The physical pixels the layer covers. */
    static juce::Rectangle<int> layerPixels (const IrisGeometry&, PixelGrid);
    /** Draws the pupil and the blades into the layer. */
    void drawIris (const IrisGeometry&, PixelGrid, const IrisKey&);
    /** The six blades, back to front, each inside its own sector of the circle, into the layer
        through `toLayer`, the circle's clip given in the layer's pixels. */
    void drawBlades (const juce::EdgeTable& circleClip, const juce::AffineTransform& toLayer, const IrisGeometry&,
                     float scale, bool moving);

    float pixelScale = 1.0f;
    juce::Image eyeImage;
    juce::Image pupilImage;
    std::array<juce::Image, 6> bladeImages;
    ScaledPicture eyeCache, pupilCache;
    ScaledBlades movingBlades;

    // The pupil and the blades, clipped to the iris circle, as drawn at one value: repaints at
    // that value and scale (the window exposed again, say) only copy it.
    struct IrisKey
    {
        float value = -1.0f;
        PixelGrid grid;
        int width = 0, height = 0;
        bool moving = false;
        // Whether the eye's part over the layer is in it too, for a paint of the layer's area
        // alone: one picture to copy.
        bool withEye = false;

        bool operator== (const IrisKey& other) const
        {
            return juce::exactlyEqual (value, other.value) && grid == other.grid && width == other.width &&
                   height == other.height && moving == other.moving && withEye == other.withEye;
        }
    };
    struct IrisLayer
    {
        juce::Image image;
        juce::Rectangle<int> pixels;
        IrisKey drawn;
    } irisLayer;
    // The pupil alone inside the circle, which the blades are drawn over at each value, and
    // the circle's clip in the layer's pixels; made for the size and grid alone.
    IrisLayer pupilLayer;
    std::unique_ptr<juce::EdgeTable> circleEdgeTable;
    // The runs of the layer's rows where the eye is not transparent, in the layer's pixels.
    struct Run
    {
        int y, left, right;
    };
    std::vector<Run> eyeRuns;
    // Of those, the parts inside the circle; and each row's span of the circle's clip, the only
    // pixels a new value changes.
    std::vector<Run> eyeRunsInCircle;
    std::vector<Run> circleSpans;
    /** Composites the eye's part over the layer, run by run. */
    void drawEyeOverLayer (const std::vector<Run>&);
    /** The circle's spans and the eye's runs, for a new pupil layer over these pixels. */
    void findRuns (juce::Rectangle<int> layer);

    JUCE_DECLARE_NON_COPYABLE (IrisPainter)
};

} // namespace tavelo::editor
