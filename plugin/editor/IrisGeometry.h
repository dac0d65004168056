// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tavelo::editor
{

/** Where the parts of the eye go in a control of a given size at a given value.

    The eye is laid out in a 1774 x 887 frame, scaled uniformly to fit the control and
    centred in it, with the iris circle at (887, 484), radius 244. Everything is computed in
    single precision in a fixed order, so a drawing is reproducible to the pixel; paint and
    the tests read the same figures. */
struct IrisGeometry
{
    IrisGeometry (float width, float height, float value);

    /** The iris circle's bounding square. */
    juce::Rectangle<float> getIrisCircle() const;
    /** The whole-pixel square the pupil picture is drawn into. */
    juce::Rectangle<int> getPupilBounds() const;
    /** The whole-pixel rectangle the eye picture is drawn into. */
    juce::Rectangle<int> getEyeBounds() const;

    /** The outline shared by all blades, in blade-local coordinates: x along the blade's
        axis outward from the iris centre, y across it. */
    juce::Path createBladeOutline() const;
    /** Turns blade-local coordinates of blade 0..5 into the control's. */
    juce::AffineTransform getBladePlacement (int blade) const;
    /** Places a blade picture of the given width so that it slides out with the blade's
        inner edge and spans 4.6 iris radii. */
    juce::AffineTransform getBladePictureTransform (int blade, int pictureWidth) const;

    /** The region blade 0..5 is drawn in, in the control's coordinates: its outline placed
        by getBladePlacement, widened under the blade drawn after it by a strip of one and a
        half physical pixels, so that the pupil never shows through the anti-aliased edges
        where two blades meet. Blade 0, drawn first, is widened on both sides and also covers
        the few pixels round the centre where all six tips meet. Every widening lies under a
        later blade, so the blades look as their outlines say. `pixel` is the size of one
        physical pixel in the control's units. */
    juce::Path createBladeClip (int blade, float pixel) const;

    /** How far, at most, any visible point of the blades (inside the iris circle) moves between
        this value and `otherValue`, in the control's units: the inner edges slide by the
        change of the blade offset, and the turn moves a point on the circle by r times the
        change of the twist. */
    float getLargestMove (float otherValue) const;

    /** The whole pixels a change of the value can touch: the iris circle's, plus one. */
    juce::Rectangle<int> getIrisRepaintArea() const;

    float scale, frameLeft, frameTop, centreX, centreY, radius;
    float value, bladeOffset, twist, halfWidth;
    /** The eleven outline vertices: nine along the inner edge, then the two far corners. */
    std::array<juce::Point<float>, 11> outline;
    float bladeSpan;
};

} // namespace tavelo::editor
