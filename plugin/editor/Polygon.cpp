// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/Polygon.h"

#include <algorithm>

namespace tavelo::editor
{

float Polygon::signedArea (const Points& points)
{
    float area = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& a = points[i];
        // The modulo pairs the last vertex with the first; the square (0,0), (1,0), (1,1), (0,1)
        // sums to 2.
        const auto& b = points[(i + 1) % points.size()];
        area += a.x * b.y - b.x * a.y;
    }
    return area;
}

void Polygon::addTo (juce::Path& path, Points points, float referenceArea, bool sameWay)
{
    // A positive product means both turn alike; a zero one counts as opposite. Reversing touches
    // only the by-value copy.
    if ((signedArea (points) * referenceArea > 0.0f) != sameWay)
        std::reverse (points.begin(), points.end());
    // Needs at least one point, since front() on an empty vector is undefined.
    path.startNewSubPath (points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo (points[i]);
    path.closeSubPath();
}

} // namespace tavelo::editor
