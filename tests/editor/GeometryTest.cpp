// SPDX-License-Identifier: AGPL-3.0-or-later
// Where the eye's parts go, read from the same geometry the control paints with.
#include "tests/editor/EditorTestSupport.h"

#include <cmath>

namespace
{

// Half the angle of a blade's wedge in radians, about 30.34 degrees. Its cosine and sine are the
// factors 0.8630098 and 0.5051871 that the far corners are checked against below. The full wedge
// is a little over 60 degrees, so six of them set 60 degrees apart overlap slightly.
constexpr float halfAngle = 0.5295988f;

float angleOf (juce::Point<float> p)
{
    // Screen y grows downwards, so a positive angle turns clockwise. The result lies in -pi..pi;
    // for a point at the origin it is 0, which is no real direction.
    return std::atan2 (p.y, p.x);
}

/** The difference of two angles folded into -pi..pi. */
float angleBetween (float a, float b)
{
    // atan2 reports the blade at 300 degrees as -60, and the raw difference of -360 degrees folds
    // to 0 here. std::remainder goes to the nearest whole turn, so a difference just short of a
    // turn also ends up near 0, where std::fmod would leave it near a full turn.
    return std::remainder (a - b, juce::MathConstants<float>::twoPi);
}

} // namespace

TEST (IrisGeometry, FrameFiguresAtTypicalSizes)
{
    struct Case
    {
        const char* name;
        float width, height;
        float scale, frameLeft, frameTop, centreX, centreY, radius;
        juce::Rectangle<int> pupil, eye;
    };
    const float editorScale = 255.0f / 887.0f;
    // The smaller of width / 1774 and height / 887 is the scale, and the spare room is split
    // evenly: 600 x 255 leaves (600 - 510) / 2 = 45 on the left, 510 x 400 leaves (400 - 255) / 2
    // = 72.5 on top. The centre is (887, 484) times the scale plus that offset, and the radius is
    // 244 times the scale.
    const Case cases[] = {
        {"editor size", 510, 255, editorScale, 0, 0, 255, 139.14317f, 70.14656f, {179, 63, 151, 151}, {0, 0, 509, 254}},
        {"design size", 1774, 887, 1, 0, 0, 887, 484, 244, {623, 220, 527, 527}, {0, 0, 1774, 887}},
        {"wider than 2:1 centres horizontally",
         600,
         255,
         editorScale,
         45,
         0,
         300,
         139.14317f,
         70.14656f,
         {224, 63, 151, 151},
         {45, 0, 509, 254}},
        {"taller than 2:1 centres vertically",
         510,
         400,
         editorScale,
         0,
         72.5f,
         255,
         211.64317f,
         70.14656f,
         {179, 135, 151, 151},
         {0, 72, 509, 254}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const tavelo::editor::IrisGeometry g (c.width, c.height, 0.0f);
        EXPECT_EQ (g.scale, c.scale);
        // The offsets come from subtracting nearly equal numbers, so a 0 in the table may really
        // be a tiny positive value, as the editor's frameLeft is below. An exact or relative
        // comparison would fail there.
        EXPECT_NEAR (g.frameLeft, c.frameLeft, 0.0001f);
        EXPECT_NEAR (g.frameTop, c.frameTop, 0.0001f);
        EXPECT_FLOAT_EQ (g.centreX, c.centreX);
        EXPECT_FLOAT_EQ (g.centreY, c.centreY);
        EXPECT_FLOAT_EQ (g.radius, c.radius);
        // The integer rectangles drop fractions instead of rounding: a frame top of 72.5 gives an
        // eye top of 72.
        EXPECT_EQ (g.getPupilBounds(), c.pupil);
        EXPECT_EQ (g.getEyeBounds(), c.eye);
        EXPECT_EQ (g.getIrisCircle(),
                   juce::Rectangle<float> (g.centreX - g.radius, g.centreY - g.radius, 2 * g.radius, 2 * g.radius));
    }

    // Both ways of fitting the editor's 510 x 255 give the same scale, and the frame's products
    // come out just short of the control: the eye is one pixel narrower and lower.
    EXPECT_EQ (510.0f / 1774.0f, editorScale);
    const tavelo::editor::IrisGeometry editor (510, 255, 0);
    EXPECT_GT (editor.frameLeft, 0.0f);
    EXPECT_LT (editorScale * 1774.0f, 510.0f);
    EXPECT_LT (887.0f * editorScale, 255.0f);
}

TEST (IrisGeometry, OpeningAndTwistFollowTheValue)
{
    struct Case
    {
        float width, height, value;
        float offset, halfWidth, twist;
    };
    // The offset is 0.68 radii times the value: 0.68 * 244 = 165.92 in the last row. The half
    // width is the offset times tan (halfAngle), about 0.58538, which keeps the inner edge's ends
    // on the wedge's sides at every opening. The twist runs the other way, from 0.18 radians when
    // closed to 0 when open.
    const Case cases[] = {
        {510, 255, 0.0f, 0.0f, 0.0f, 0.18f},
        {510, 255, 0.5f, 23.84983f, 13.96117f, 0.09f},
        {510, 255, 1.0f, 47.69966f, 27.92234f, 0.0f},
        {1774, 887, 1.0f, 165.92f, 97.12592f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " at " + juce::String (c.value));
        const tavelo::editor::IrisGeometry g (c.width, c.height, c.value);
        EXPECT_FLOAT_EQ (g.bladeOffset, c.offset);
        EXPECT_FLOAT_EQ (g.halfWidth, c.halfWidth);
        EXPECT_FLOAT_EQ (g.twist, c.twist);
        EXPECT_FLOAT_EQ (g.bladeSpan, 4.6f * g.radius);
    }
}

TEST (IrisGeometry, BladeOutlineIsAWedgeCutByAHandMadeInnerEdge)
{
    for (float value : {0.0f, 0.3f, 0.5f, 1.0f})
    {
        SCOPED_TRACE (value);
        const tavelo::editor::IrisGeometry g (510, 255, value);
        const float d = g.bladeOffset, hw = g.halfWidth, r = g.radius;
        const auto& p = g.outline;

        // Nine inner-edge points evenly spaced from -hw to +hw, the ends and middle exact.
        EXPECT_EQ (p[0], juce::Point<float> (d, -hw));
        EXPECT_EQ (p[4].y, 0.0f);
        EXPECT_EQ (p[8], juce::Point<float> (d, hw));
        // The factors shift each point along the blade's axis by at most half a percent, about
        // 0.24 px at full opening in this size. Both ends keep factor 1, so they stay on the
        // wedge's sides.
        const float factors[] = {1.0f, 1.004f, 0.997f, 1.005f, 0.996f, 1.002f, 0.997f, 1.004f, 1.0f};
        for (size_t k = 0; k < 9; ++k)
        {
            EXPECT_EQ (p[k].x, factors[k] * d) << k;
            // Steps of hw / 4 give -hw at k = 0, 0 at k = 4 and +hw at k = 8. The tolerance allows
            // for a different order of float operations, while x above must match to the bit.
            EXPECT_NEAR (p[k].y, -hw + (float)k * hw / 4.0f, 1.0e-5f) << k;
        }

        // The far corners lie 2r out on the rays at +-30.34 degrees, outside the iris circle,
        // and the inner edge's ends lie on the same rays.
        EXPECT_EQ (p[9], juce::Point<float> (0.8630098f * (2 * r), (2 * r) * 0.5051871f));
        EXPECT_EQ (p[10], juce::Point<float> (0.8630098f * (2 * r), (-2 * r) * 0.5051871f));
        EXPECT_NEAR (p[9].getDistanceFromOrigin(), 2 * r, 1.0e-4f * r);
        EXPECT_NEAR (angleOf (p[9]), halfAngle, 1.0e-6f);
        EXPECT_NEAR (angleOf (p[10]), -halfAngle, 1.0e-6f);
        // Both far corners have x = 1.726 r, so the whole straight edge between them clears the
        // circle, not just the corners.
        EXPECT_GT (p[9].x, r);
        // At value 0 the offset and half width are both 0, so the inner edge collapses onto the
        // origin and its ends have no angle to compare.
        if (d > 0)
        {
            EXPECT_NEAR (angleOf (p[8]), halfAngle, 1.0e-6f);
        }

        // Eleven points make one start and ten lines; closing the path draws the last side, from
        // p[10] back to p[0].
        const auto path = g.createBladeOutline();
        juce::Path::Iterator it (path);
        int lines = 0, starts = 0, closes = 0;
        while (it.next())
        {
            starts += it.elementType == juce::Path::Iterator::startNewSubPath;
            lines += it.elementType == juce::Path::Iterator::lineTo;
            closes += it.elementType == juce::Path::Iterator::closePath;
        }
        EXPECT_EQ (starts, 1);
        EXPECT_EQ (lines, 10);
        EXPECT_EQ (closes, 1);
    }
}

TEST (IrisGeometry, BladesPointEverySixtyDegreesClockwisePlusTheTwist)
{
    for (float value : {1.0f, 0.5f, 0.0f})
    {
        const tavelo::editor::IrisGeometry g (510, 255, value);
        for (int blade = 0; blade < 6; ++blade)
        {
            SCOPED_TRACE ("blade " + juce::String (blade) + " at " + juce::String (value));
            const auto placement = g.getBladePlacement (blade);
            const auto origin = juce::Point<float>().transformedBy (placement);
            // Subtracting the transformed origin removes the translation and leaves only the
            // turned axis.
            const auto axis = juce::Point<float> (1, 0).transformedBy (placement) - origin;
            EXPECT_NEAR (origin.x, g.centreX, 1.0e-4f);
            EXPECT_NEAR (origin.y, g.centreY, 1.0e-4f);
            // Blade 5 at value 0.5 is expected at 300 degrees plus 0.09 radians, outside what
            // angleOf can return, so the comparison has to fold the difference.
            const float expected = juce::degreesToRadians (60.0f * (float)blade) + (1 - value) * 0.18f;
            EXPECT_NEAR (angleBetween (angleOf (axis), expected), 0.0f, 5.0e-5f);
        }
    }

    // At twist 0 red points right (screen x), green left, orange to the lower right.
    const tavelo::editor::IrisGeometry open (510, 255, 1.0f);
    auto direction = [&] (int blade)
    {
        const auto t = open.getBladePlacement (blade);
        return juce::Point<float> (1, 0).transformedBy (t) - juce::Point<float>().transformedBy (t);
    };
    EXPECT_NEAR (direction (0).x, 1.0f, 1.0e-6f);
    EXPECT_NEAR (direction (3).x, -1.0f, 1.0e-6f);
    // Blade 1 points along 60 degrees, about (0.5, 0.87), and positive y is down on the screen.
    EXPECT_GT (direction (1).y, 0.0f);
    EXPECT_GT (direction (1).x, 0.0f);
}

TEST (IrisGeometry, BladePictureRidesOnTheInnerEdge)
{
    for (float value : {0.0f, 0.5f, 1.0f})
        for (int width : {600, 1254})
        {
            SCOPED_TRACE (juce::String (value) + ", picture width " + juce::String (width));
            const tavelo::editor::IrisGeometry g (1774, 887, value);
            for (int blade = 0; blade < 6; ++blade)
            {
                const auto m = g.getBladePictureTransform (blade, width);
                const auto t = g.getBladePlacement (blade);
                // The reference point is given in pixels of a 1254-pixel-wide picture, so narrower
                // pictures scale it by this ratio.
                const float a = (float)width / 1254.0f;

                // The reference point lands on the middle of the inner edge.
                const auto reference = juce::Point<float> (800 * a, 627 * a).transformedBy (m);
                // This is the nominal edge at bladeOffset, not outline point 4, which sits at
                // 0.996 of it. At value 1 that is 165.92 against about 165.26, far more than the
                // tolerance below.
                const auto edgeMiddle = juce::Point<float> (g.bladeOffset, 0).transformedBy (t);
                EXPECT_NEAR (reference.getDistanceFrom (edgeMiddle), 0.0f, 0.01f);

                // The picture's width spans 4.6 r along the axis; its rows run across it.
                const float row = 627 * a;
                const auto left = juce::Point<float> (0, row).transformedBy (m);
                const auto right = juce::Point<float> ((float)width, row).transformedBy (m);
                EXPECT_NEAR (left.getDistanceFrom (right), 4.6f * g.radius, 0.01f);
                const auto axis = juce::Point<float> (1, 0).transformedBy (t) - juce::Point<float>().transformedBy (t);
                // A unit vector, so a dot product of 1 with the axis means the same direction; a
                // picture laid on back to front would give -1.
                const auto along = (right - left) / left.getDistanceFrom (right);
                EXPECT_NEAR (along.getDotProduct (axis), 1.0f, 1.0e-4f);
            }
        }

    // For the 600-pixel pictures the reference point is (382.775, 300).
    const float a = 600.0f / 1254.0f;
    EXPECT_NEAR (800 * a, 382.775f, 0.001f);
    EXPECT_NEAR (627 * a, 300.0f, 0.001f);
}

TEST (IrisGeometry, ZeroSizedControlHasNoFrame)
{
    // One zero side is enough to make the scale 0, because the smaller of the two ratios wins.
    for (auto size : {juce::Point<float> (0, 255), juce::Point<float> (510, 0), juce::Point<float> (0, 0)})
    {
        const tavelo::editor::IrisGeometry g (size.x, size.y, 1.0f);
        EXPECT_EQ (g.scale, 0.0f);
        EXPECT_EQ (g.radius, 0.0f);
        EXPECT_TRUE (g.getPupilBounds().isEmpty());
        EXPECT_TRUE (g.getEyeBounds().isEmpty());
    }
}
