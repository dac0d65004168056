// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tavelo::editor
{

/** Closed polygons added to a path so that, under the non-zero winding rule, they add up or
    cut holes whatever order their vertices were listed in. */
struct Polygon
{
    using Points = std::vector<juce::Point<float>>;

    /** Twice the polygon's signed area: positive for one turning direction, negative for the other. */
    static float signedArea (const Points&);

    /** Adds `points` as a closed sub-path turning the same way as a polygon of area `referenceArea`
        (or the other way when `sameWay` is false, which cuts a hole). */
    static void addTo (juce::Path&, Points points, float referenceArea, bool sameWay = true);
};

} // namespace tavelo::editor
