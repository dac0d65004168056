// SPDX-License-Identifier: AGPL-3.0-or-later
// The eye as the control draws it, from pictures resampled once per size and display scale,
// held against the pictures drawn straight onto the target: the same picture within two
// levels, the pictures' own detail at twice the scale, and no pupil showing where blades meet.
#include "plugin/processor/ParameterIds.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/editor/ReferenceIris.h"

#include <cmath>
#include <iostream>

using namespace tavelo::test;
using namespace tavelo::test::editor;

namespace
{

/** How far two images of the same size differ, over the premultiplied channels of every pixel
    (levels 0..255). */
struct Difference
{
    int largest = 0;
    double mean = 0.0;
    juce::Point<int> where;
    /** Pixels with some channel more than 2 levels off. */
    int pixelsOverTwo = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> skip = {})
{
    Difference d;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    double total = 0.0;
    long count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            if (skip.contains (x, y))
                continue;
            const auto* p = pa.getPixelPointer (x, y);
            const auto* q = pb.getPixelPointer (x, y);
            int most = 0;
            for (int c = 0; c < pa.pixelStride; ++c)
            {
                const int level = std::abs ((int)p[c] - (int)q[c]);
                most = std::max (most, level);
                total += level;
                if (level > d.largest)
                {
                    d.largest = level;
                    d.where = {x, y};
                }
            }
            count += pa.pixelStride;
            d.pixelsOverTwo += most > 2;
        }
    d.mean = count > 0 ? total / (double)count : 0.0;
    return d;
}

std::ostream& operator<< (std::ostream& os, const Difference& d)
{
    return os << "largest " << d.largest << " levels (at " << d.where.x << ", " << d.where.y << "), mean "
              << juce::String (d.mean, 4) << ", " << d.pixelsOverTwo << " pixels more than 2 levels off";
}

/** A processor with iris at a normalised value, and the eye control built on it. */
struct EyeAt
{
    explicit EyeAt (float value, int w = 510, int h = 255)
        : width (w)
        , height (h)
    {
        processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)->setValueNotifyingHost (value);
        control = std::make_unique<tavelo::editor::IrisControl> (
            *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris));
        control->setSize (width, height);
    }

    juce::Image paint (float scale) const
    {
        return paintAtScale (width, height, scale, [&] (juce::Graphics& g) { control->paint (g); });
    }

    float value() const { return processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)->getValue(); }

    int width, height;
    tavelo::processor::TaveloProcessor processor;
    std::unique_ptr<tavelo::editor::IrisControl> control;
};

/** Replaces the embedded pupil, as JUCE's image cache hands it to every control, by one flat
    colour for its lifetime; the picture comes back afterwards. */
class FlatPupil
{
public:
    explicit FlatPupil (juce::Colour colour)
        : pupil (juce::ImageCache::getFromMemory (BinaryData::pupil_png, BinaryData::pupil_pngSize))
        , saved (pupil.createCopy())
    {
        pupil.clear (pupil.getBounds(), colour);
    }

    ~FlatPupil()
    {
        pupil.clear (pupil.getBounds());
        juce::Graphics (pupil).drawImageAt (saved, 0, 0);
    }

private:
    juce::Image pupil, saved;
};

/** The share of the pupil that shows at each physical pixel: the eye painted over a white
    pupil less the eye painted over a black one, 0 to 1. */
template <typename Paint>
std::vector<float> pupilShare (int width, int height, float scale, Paint&& paint)
{
    juce::Image overWhite, overBlack;
    {
        const FlatPupil white (juce::Colours::white);
        overWhite = paint();
    }
    {
        const FlatPupil black (juce::Colours::black);
        overBlack = paint();
    }
    const int w = juce::roundToInt ((float)width * scale), h = juce::roundToInt ((float)height * scale);
    std::vector<float> share ((size_t)(w * h));
    const juce::Image::BitmapData pw (overWhite, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (overBlack, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int most = 0;
            for (int c = 0; c < 3; ++c)
                most = std::max (most, (int)pw.getPixelPointer (x, y)[c] - (int)pb.getPixelPointer (x, y)[c]);
            share[(size_t)(y * w + x)] = (float)most / 255.0f;
        }
    return share;
}

/** Where the pupil must not show: physical pixels inside the iris circle (one and a half pixels
    in from its edge, which the eye covers) and at least one and a half pixels outside the hole
    the blades' inner edges leave. */
struct BladeArea
{
    tavelo::editor::IrisGeometry geometry;
    float scale;

    bool contains (int x, int y) const
    {
        const float margin = 1.5f / scale;
        const juce::Point<float> p (((float)x + 0.5f) / scale - geometry.centreX,
                                    ((float)y + 0.5f) / scale - geometry.centreY);
        if (p.getDistanceFromOrigin() > geometry.radius - margin)
            return false;
        float across = -1e9f;
        for (int i = 0; i < 6; ++i)
        {
            const float a = (float)i * juce::MathConstants<float>::twoPi / 6.0f + geometry.twist;
            across = std::max (across, p.x * std::cos (a) + p.y * std::sin (a));
        }
        return geometry.bladeOffset <= 0.0f || across >= 1.005f * geometry.bladeOffset + margin;
    }
};

struct Leak
{
    int pixels = 0;
    float worst = 0.0f;
};

Leak pupilLeak (const std::vector<float>& share, int width, int height, float scale, float value)
{
    const BladeArea area{tavelo::editor::IrisGeometry ((float)width, (float)height, value), scale};
    const int w = juce::roundToInt ((float)width * scale), h = juce::roundToInt ((float)height * scale);
    Leak leak;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (area.contains (x, y))
            {
                const float s = share[(size_t)(y * w + x)];
                leak.worst = std::max (leak.worst, s);
                leak.pixels += s > 0.02f;
            }
    return leak;
}

/** Distance in physical pixels from a pixel's centre to the nearest edge along which two
    blades meet on screen: the leading edge of blades 1 to 5, each over the one before it, and
    the trailing edge of blade 5, over blade 0. */
float distanceToJoin (const tavelo::editor::IrisGeometry& g, float scale, int x, int y)
{
    const juce::Point<float> p (((float)x + 0.5f) / scale - g.centreX, ((float)y + 0.5f) / scale - g.centreY);
    const float halfAngle = 0.5295988f, sixth = juce::MathConstants<float>::twoPi / 6.0f;
    float nearest = 1e9f;
    for (int join = 1; join <= 6; ++join)
    {
        const float edge = join < 6 ? (float)join * sixth + g.twist - halfAngle : 5.0f * sixth + g.twist + halfAngle;
        const juce::Point<float> direction (std::cos (edge), std::sin (edge));
        const float along = p.x * direction.x + p.y * direction.y;
        const float across = std::abs (p.x * direction.y - p.y * direction.x);
        nearest = std::min (nearest, along < 0.0f ? p.getDistanceFromOrigin() : across);
    }
    return nearest * scale;
}

// Whole and fractional desktop scales (a host's content scale, or the desktop's).
constexpr float displayScales[] = {1.0f, 1.25f, 1.5f, 2.0f};

/** The painter's control of 510 x 255 at `value` over the editor's paper, at `scale`: the whole
    control, or (`circleOnly`) the iris circle alone, as the frames that follow the value paint it. */
juce::Image paintOverPaper (tavelo::editor::IrisPainter& painter, float value, float scale, bool circleOnly,
                            bool moving)
{
    const auto area = tavelo::editor::IrisGeometry (510.0f, 255.0f, value).getIrisRepaintArea();
    return paintAtScale (510, 255, scale,
                         [&] (juce::Graphics& g)
                         {
                             if (circleOnly)
                                 g.reduceClipRegion (area);
                             g.fillAll (juce::Colour (0xffd7b475));
                             painter.paint (g, 510, 255, value, {scale, {}}, moving);
                         });
}

} // namespace

TEST (IrisDrawing, CachedPicturesMatchTheDirectDrawingAtEachScale)
{
    struct Case
    {
        float value;
        int width, height;
    };
    const Case cases[] = {{0.0f, 510, 255}, {0.3f, 510, 255}, {0.5f, 510, 255}, {1.0f, 510, 255}, {0.6f, 600, 255}};
    const auto pictures = IrisPictures::embedded();
    for (const auto& c : cases)
    {
        const EyeAt eye (c.value, c.width, c.height);
        std::map<float, juce::Image> firstPaint;
        // Twice round the scales: each change of scale rebuilds the caches.
        for (int round = 0; round < 2; ++round)
            for (const float scale : displayScales)
            {
                SCOPED_TRACE ("iris " + juce::String (c.value) + ", " + juce::String (c.width) + " x " +
                              juce::String (c.height) + " at " + juce::String (scale) + "x");
                const auto cached = eye.paint (scale);
                if (round == 0)
                {
                    const auto direct =
                        paintAtScale (c.width, c.height, scale,
                                      [&] (juce::Graphics& g) {
                                          paintIrisDirectly (g, pictures, (float)c.width, (float)c.height, eye.value());
                                      });
                    // The first paint at a value draws the blades; the next ones copy them.
                    const auto layered = eye.paint (scale);
                    for (const auto* image : {&cached, &layered})
                    {
                        const auto difference = compare (*image, direct);
                        std::cout << "iris " << c.value << ", " << c.width << " x " << c.height << " at " << scale
                                  << "x, " << (image == &cached ? "first paint" : "later paints")
                                  << " against direct: " << difference << "\n";
                        EXPECT_LE (difference.largest, 2) << difference;
                        EXPECT_LT (difference.mean, 0.2) << difference;
                    }
                    firstPaint[scale] = cached;
                }
                else
                {
                    EXPECT_LE (compare (cached, firstPaint[scale]).largest, 2) << "the same scale paints the same";
                }
            }
    }
}

TEST (IrisDrawing, EditorAtEachScaleShowsThePicturesOwnDetail)
{
    // The way JUCE's VST3 client applies a host's content scale: a transform on the editor,
    // whose own size stays 720 x 480. At fractional scales the eye's top-left corner (105, 140)
    // falls between physical pixels.
    tavelo::processor::TaveloProcessor processor;
    processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)->setValueNotifyingHost (0.5f);
    const auto pictures = IrisPictures::embedded();
    const auto background =
        juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    for (const float scale : displayScales)
    {
        SCOPED_TRACE ("at " + juce::String (scale) + "x");
        tavelo::editor::TaveloEditor editor (processor);
        juce::Component window;
        window.addAndMakeVisible (editor);
        editor.setScaleFactor (scale);
        const int width = juce::roundToInt (720.0f * scale), height = juce::roundToInt (480.0f * scale);
        window.setSize (width, height);
        EXPECT_EQ (editor.getWidth(), 720);
        EXPECT_EQ (editor.getHeight(), 480);
        EXPECT_EQ (editor.getScreenBounds().getWidth(), width);
        const auto shown = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);

        // The pictures drawn straight onto a target at that scale: background, then the eye at
        // (105, 140).
        const auto direct = paintAtScale (
            720, 480, scale,
            [&] (juce::Graphics& g)
            {
                g.drawImageWithin (background, 0, 0, 720, 480, juce::RectanglePlacement::centred, false);
                g.setOrigin ({105, 140});
                paintIrisDirectly (g, pictures, 510.0f, 255.0f,
                                   processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)->getValue());
            });
        const auto button = (juce::Rectangle<float> (632.0f, 22.0f, 66.0f, 30.0f) * scale)
                                .expanded (4.0f)
                                .getSmallestIntegerContainer();
        const auto difference = compare (shown, direct, button);
        std::cout << "editor at " << scale << "x against the pictures drawn at " << scale << "x: " << difference
                  << "\n";
        EXPECT_LE (difference.largest, 2) << difference;
        EXPECT_LT (difference.mean, 0.2) << difference;

        // Painted again (the window exposed, say), it copies its layers: the same picture.
        const auto again = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        EXPECT_LE (compare (again, direct, button).largest, 2);

        if (juce::exactlyEqual (scale, 2.0f))
        {
            // An editor drawn at 1x and enlarged is far from that: the comparison sees the detail.
            const auto small = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            const auto enlarged =
                paintAtScale (720, 480, 2.0f, [&] (juce::Graphics& g) { g.drawImageAt (small, 0, 0); });
            const auto blurred = compare (enlarged, direct, button);
            std::cout << "editor at 1x enlarged against the pictures drawn at 2x: " << blurred << "\n";
            EXPECT_GT (blurred.pixelsOverTwo, 1020 * 510 / 10) << blurred;
        }
    }
}

TEST (IrisDrawing, NoPupilShowsWhereBladesMeet)
{
    const float values[] = {0.0f, 0.001f, 0.005f, 0.02f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f};
    for (const float scale : displayScales)
        for (const float value : values)
        {
            SCOPED_TRACE ("iris " + juce::String (value) + " at " + juce::String (scale) + "x");
            const EyeAt eye (value);
            const auto share = pupilShare (510, 255, scale,
                                           [&]
                                           {
                                               // A new control, so that its pupil is resampled from the flat one.
                                               const EyeAt fresh (value);
                                               return fresh.paint (scale);
                                           });
            const auto leak = pupilLeak (share, 510, 255, scale, eye.value());
            EXPECT_EQ (leak.pixels, 0) << "worst " << leak.worst;
            EXPECT_LE (leak.worst, 0.02f);
        }

    // Blades cut to their bare outlines let the pupil through along the joins: the check sees it.
    const auto pictures = IrisPictures::embedded();
    const auto share = pupilShare (
        510, 255, 1.0f,
        [&]
        {
            auto flat = pictures;
            flat.pupil =
                juce::ImageCache::getFromMemory (BinaryData::pupil_png, BinaryData::pupil_pngSize).createCopy();
            return paintAtScale (510, 255, 1.0f,
                                 [&] (juce::Graphics& g)
                                 { paintIrisDirectly (g, flat, 510.0f, 255.0f, 0.0f, BladeClips::outlines); });
        });
    const auto bare = pupilLeak (share, 510, 255, 1.0f, 0.0f);
    std::cout << "bare outlines at iris 0: " << bare.pixels << " pixels show more than 2 % of the pupil, the worst "
              << bare.worst * 100.0f << " %\n";
    EXPECT_GT (bare.pixels, 50);
}

TEST (IrisDrawing, ClosingTheJoinsChangesNothingElse)
{
    const auto pictures = IrisPictures::embedded();
    for (const float scale : displayScales)
        for (const float value : {0.0f, 0.5f, 1.0f})
        {
            SCOPED_TRACE ("iris " + juce::String (value) + " at " + juce::String (scale) + "x");
            const EyeAt eye (value);
            const auto joined = eye.paint (scale);
            const auto outlines =
                paintAtScale (510, 255, scale,
                              [&] (juce::Graphics& g)
                              { paintIrisDirectly (g, pictures, 510.0f, 255.0f, eye.value(), BladeClips::outlines); });
            const tavelo::editor::IrisGeometry geometry (510.0f, 255.0f, eye.value());
            const juce::Image::BitmapData a (joined, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData b (outlines, juce::Image::BitmapData::readOnly);
            int changed = 0, changedAwayFromJoins = 0;
            for (int y = 0; y < joined.getHeight(); ++y)
                for (int x = 0; x < joined.getWidth(); ++x)
                {
                    int most = 0;
                    for (int c = 0; c < 4; ++c)
                        most = std::max (
                            most, std::abs ((int)a.getPixelPointer (x, y)[c] - (int)b.getPixelPointer (x, y)[c]));
                    if (most <= 2)
                        continue;
                    ++changed;
                    const float fromCentre = juce::Point<float> (((float)x + 0.5f) / scale - geometry.centreX,
                                                                 ((float)y + 0.5f) / scale - geometry.centreY)
                                                 .getDistanceFromOrigin() *
                                             scale;
                    // The widening lies within the neighbours' overlap (0.012 radian) and a pixel
                    // and a half beyond; a pixel more for anti-aliasing.
                    const float band = 0.012f * fromCentre + 1.5f + 1.0f;
                    if (distanceToJoin (geometry, scale, x, y) > band && fromCentre > 4.0f)
                        ++changedAwayFromJoins;
                }
            if (juce::exactlyEqual (value, 0.0f))
            {
                EXPECT_GT (changed, 0) << "closed, the bare outlines leave the joins open";
            }
            EXPECT_EQ (changedAwayFromJoins, 0) << "of " << changed << " changed pixels";
        }
}

TEST (IrisDrawing, MovingFramesStayCloseToTheRestingPicture)
{
    // While the value moves, the blades come from pictures resampled once for the grid: the
    // same blades in the same places, only the paper's grain a little sharper or softer (up to
    // about 20 levels in a fifth of the blades' pixels).
    for (const float scale : displayScales)
        for (const float value : {0.0f, 0.3f, 0.77f, 1.0f})
        {
            SCOPED_TRACE ("iris " + juce::String (value) + " at " + juce::String (scale) + "x");
            tavelo::editor::IrisPainter painter;
            auto paint = [&] (bool moving)
            {
                return paintAtScale (510, 255, scale,
                                     [&] (juce::Graphics& g) {
                                         painter.paint (g, 510, 255, value, {scale, {}}, moving);
                                     });
            };
            const auto resting = paint (false);
            const auto moving = paint (true);
            const auto difference = compare (moving, resting);
            std::cout << "iris " << value << " at " << scale
                      << "x, moving frame against the resting one: " << difference << "\n";
            // Pupil through a blade, or a blade out of place, would be a hundred levels off.
            EXPECT_LE (difference.largest, 32) << difference;
            EXPECT_LT (difference.mean, 0.2) << difference;
            // And at rest again, exactly the resting picture.
            EXPECT_EQ (compare (paint (false), resting).largest, 0);
        }
}

TEST (IrisDrawing, APaintOfTheIrisCircleAloneMatchesTheWholePaint)
{
    // The frames that follow the value repaint the iris circle alone, which the control draws
    // as one picture with the eye's part composited in: the same pixels as a whole paint, over
    // the editor's paper, within a level for the order the two pictures are composited in.
    for (const float scale : displayScales)
        for (const bool moving : {false, true})
        {
            SCOPED_TRACE ("at " + juce::String (scale) + "x" + (moving ? ", moving" : ""));
            const float value = 0.61f;
            const auto area = tavelo::editor::IrisGeometry (510.0f, 255.0f, value).getIrisRepaintArea();
            tavelo::editor::IrisPainter painter;
            const auto whole = paintOverPaper (painter, value, scale, false, moving);
            const auto circle = paintOverPaper (painter, value, scale, true, moving);
            const auto inside = (area.toFloat() * scale).getSmallestIntegerContainer();
            const auto difference = compare (circle.getClippedImage (inside), whole.getClippedImage (inside));
            std::cout << "the iris circle alone against the whole paint at " << scale << "x: " << difference << "\n";
            EXPECT_LE (difference.largest, 1) << difference;
            EXPECT_LT (difference.mean, 0.05) << difference;
            EXPECT_GT (compare (circle, whole).pixelsOverTwo, 1000) << "the circle alone leaves the rest undrawn";
        }
}

TEST (IrisDrawing, FramesAtNewValuesEndAsAPaintFromScratch)
{
    // At a new value the control draws only the iris circle again into the picture it keeps:
    // after a run of frames, moving and resting, of the circle alone and of the whole control,
    // the picture is the one a new control draws at the last value, to the level.
    for (const float scale : displayScales)
        for (const bool circleOnly : {true, false})
        {
            SCOPED_TRACE ("at " + juce::String (scale) + "x" + (circleOnly ? ", the circle alone" : ""));
            auto paint = [&] (tavelo::editor::IrisPainter& painter, float value, bool moving)
            { return paintOverPaper (painter, value, scale, circleOnly, moving); };
            tavelo::editor::IrisPainter followed;
            for (const float value : {1.0f, 0.0f, 0.02f, 0.5f, 0.93f, 0.31f})
                paint (followed, value, true);
            for (const auto& [value, moving] :
                 {std::pair (0.31f, false), std::pair (0.7f, true), std::pair (0.0f, true)})
            {
                const auto last = paint (followed, value, moving);
                tavelo::editor::IrisPainter fresh;
                const auto difference = compare (last, paint (fresh, value, moving));
                EXPECT_EQ (difference.largest, 0) << "at " << value << (moving ? ", moving: " : ": ") << difference;
            }
        }
}
