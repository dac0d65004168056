// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelo::editor
{

/** Draws a picture through an affine transform onto an image, as the blades of the eye are
    drawn: bilinear resampling, composited over the target inside an anti-aliased clip, at full
    opacity. The result is JUCE's software renderer's at its medium or high resampling quality
    (the default), pixel for pixel: the same sample positions along each run of the clip, the
    same integer weights and the same "over" arithmetic. JUCE's renderer fills with generic
    per-pixel code; this one works on four pixels at a time with SSE2 where there is SSE2, and
    is plain C++ elsewhere.

    Unlike Graphics::drawImageTransformed it does not clip to the picture's own outline: inside
    the clip, target pixels whose samples fall beyond the picture's edges repeat its edge
    pixels, so the clip should lie within the picture's footprint (as a blade's does). */
class BladeFiller
{
public:
    /** The vectorised code where the build has SSE2, else the plain; or the plain, which gives
        the same pixels. */
    enum class Code
    {
        fastest,
        plain
    };

    /** Composites `picture` over `target` through `transform` (picture pixels to target
        pixels), inside `clip` (in the target's pixels). Both images must be premultiplied
        ARGB; returns false, drawing nothing, when they are not, when the transform cannot be
        inverted or when the clip's bounds reach beyond the target. */
    static bool draw (const juce::Image::BitmapData& target, const juce::Image::BitmapData& picture,
                      const juce::AffineTransform& transform, const juce::EdgeTable& clip, Code code = Code::fastest);

    /** The same with each target pixel taking the one picture pixel its centre falls in (no
        resampling), for a picture already resampled to about the target's scale: far less work,
        for the frames drawn while the value moves. */
    static bool drawNearest (const juce::Image::BitmapData& target, const juce::Image::BitmapData& picture,
                             const juce::AffineTransform& transform, const juce::EdgeTable& clip,
                             Code code = Code::fastest);

    /** Composites `width` premultiplied ARGB pixels of `source` over `target` at full opacity,
        as JUCE's renderer does ("over", each channel saturating at 255). */
    static void composite (juce::uint8* target, const juce::uint8* source, int width) noexcept;
};

} // namespace tavelo::editor
