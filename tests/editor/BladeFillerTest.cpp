// SPDX-License-Identifier: AGPL-3.0-or-later
// The blades' filler held against JUCE's own Graphics::drawImageTransformed on the same
// pictures, clips and targets: the six blade pictures at several values and display scales,
// and a small random picture magnified across its edges and corners; the vectorised code and
// the plain one; and the eye as the control paints it with the filler.
#include "plugin/editor/BladeFiller.h"
#include "BinaryData.h"
#include "plugin/editor/IrisControl.h"
#include "plugin/editor/IrisGeometry.h"
#include "plugin/editor/ScaledPicture.h"
#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"
#include "tests/support/editor/ReferenceIris.h"

#include <gtest/gtest.h>
#include <iostream>

namespace
{

/** A target of random premultiplied pixels, some opaque, some see-through, some empty, so
    that every part of the "over" arithmetic is used. */
juce::Image randomTarget (int width, int height, juce::int64 seed)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Random random (seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int kind = random.nextInt (4);
            const auto alpha = (juce::uint8) (kind == 0 ? 0 : kind == 1 ? 255 : random.nextInt (256));
            const auto colour = juce::Colour ((juce::uint8)random.nextInt (256), (juce::uint8)random.nextInt (256),
                                              (juce::uint8)random.nextInt (256), alpha);
            image.setPixelAt (x, y, colour);
        }
    return image;
}

struct Difference
{
    int largest = 0, pixels = 0;
    double mean = 0.0;
    /** Pixels the drawing changed in the target. */
    int drawn = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    Difference d;
    double total = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            int most = 0;
            for (int c = 0; c < 4; ++c)
            {
                const int level = std::abs ((int)pa.getPixelPointer (x, y)[c] - (int)pb.getPixelPointer (x, y)[c]);
                most = std::max (most, level);
                total += level;
            }
            d.largest = std::max (d.largest, most);
            d.pixels += most > 0;
        }
    d.mean = total / (4.0 * a.getWidth() * a.getHeight());
    return d;
}

/** One picture drawn into a copy of `target` both ways: by JUCE inside the clip paths (at
    `scale` pixels per unit, as a display scale does it), and by the filler inside the same
    clips turned into an edge table the way JUCE's renderer turns them. The filler does not clip
    to the picture's outline; `clipToPicture` adds that clip for both. */
Difference drawBothWays (const juce::Image& target, const juce::Image& picture, const juce::AffineTransform& transform,
                         const std::vector<juce::Path>& clips, float scale, tavelo::editor::BladeFiller::Code code,
                         bool clipToPicture = false)
{
    const auto toPixels = juce::AffineTransform::scale (scale);
    auto byJuce = target.createCopy();
    {
        juce::Graphics g (byJuce);
        g.addTransform (toPixels);
        for (const auto& clip : clips)
            g.reduceClipRegion (clip);
        g.drawImageTransformed (picture, transform, false);
    }

    auto byFiller = target.createCopy();
    juce::EdgeTable clip (byFiller.getBounds());
    for (const auto& path : clips)
        clip.clipToEdgeTable (juce::EdgeTable (clip.getMaximumBounds(), path, toPixels));
    const auto inPixels = transform.followedBy (toPixels);
    if (clipToPicture)
    {
        juce::Path outline;
        outline.addRectangle (picture.getBounds());
        clip.clipToEdgeTable (juce::EdgeTable (clip.getMaximumBounds(), outline, inPixels));
    }
    {
        const juce::Image::BitmapData out (byFiller, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
        EXPECT_TRUE (tavelo::editor::BladeFiller::draw (out, in, inPixels, clip, code));
    }
    auto d = compare (byFiller, byJuce);
    d.drawn = compare (byJuce, target).pixels;
    return d;
}

std::array<juce::Image, 6> bladePictures()
{
    auto get = [] (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); };
    return {get (BinaryData::red_png, BinaryData::red_pngSize),
            get (BinaryData::orange_png, BinaryData::orange_pngSize),
            get (BinaryData::yellow_png, BinaryData::yellow_pngSize),
            get (BinaryData::green_png, BinaryData::green_pngSize),
            get (BinaryData::blue_png, BinaryData::blue_pngSize),
            get (BinaryData::purple_png, BinaryData::purple_pngSize)};
}

} // namespace

TEST (BladeFiller, DrawsTheBladesAsJuceDoesAtEachScale)
{
    struct Case
    {
        float value, scale;
        int width, height;
    };
    // Closed (the most turned), between, fully open (no turn); the editor's size and one wider
    // than the frame; the display scales a host can ask for.
    const Case cases[] = {{0.0f, 1.0f, 510, 255},  {0.37f, 1.0f, 510, 255}, {1.0f, 1.0f, 510, 255},
                          {0.5f, 1.0f, 600, 255},  {0.0f, 1.25f, 510, 255}, {0.61f, 1.25f, 510, 255},
                          {0.25f, 1.5f, 510, 255}, {0.9f, 1.5f, 510, 255},  {0.0f, 2.0f, 510, 255},
                          {0.5f, 2.0f, 510, 255},  {1.0f, 2.0f, 510, 255},  {0.73f, 1.0f, 1774, 887}};
    const auto blades = bladePictures();
    double meanOfAll = 0.0;
    int count = 0;
    for (const auto& c : cases)
    {
        const tavelo::editor::IrisGeometry geometry ((float)c.width, (float)c.height, c.value);
        juce::Path circle;
        circle.addEllipse (geometry.getIrisCircle());
        const auto target = randomTarget (juce::roundToInt ((float)c.width * c.scale),
                                          juce::roundToInt ((float)c.height * c.scale), count + 1);
        for (int blade = 0; blade < 6; ++blade)
        {
            SCOPED_TRACE ("iris " + juce::String (c.value) + ", " + juce::String (c.width) + " x " +
                          juce::String (c.height) + " at " + juce::String (c.scale) + "x, blade " +
                          juce::String (blade));
            const auto& picture = blades[(size_t)blade];
            ASSERT_EQ (picture.getFormat(), juce::Image::ARGB);
            // The plain code, which builds without SSE2, on every other drawing.
            const auto code =
                count % 2 == 0 ? tavelo::editor::BladeFiller::Code::fastest : tavelo::editor::BladeFiller::Code::plain;
            const auto d = drawBothWays (target, picture, geometry.getBladePictureTransform (blade, picture.getWidth()),
                                         {circle, geometry.createBladeClip (blade, 1.0f / c.scale)}, c.scale, code);
            EXPECT_LE (d.largest, 1) << d.pixels << " pixels differ, mean " << d.mean;
            // It does JUCE's sums, so it should come out exactly the same.
            EXPECT_EQ (d.pixels, 0) << "largest difference " << d.largest << ", mean " << d.mean;
            EXPECT_GT (d.drawn, 1000);
            meanOfAll += d.mean;
            ++count;
        }
    }
    std::cout << "blades against JUCE's filler, " << count << " drawings: mean difference "
              << juce::String (meanOfAll / count, 6) << " levels\n";
}

TEST (BladeFiller, MatchesJuceAcrossThePicturesEdgesAndCorners)
{
    // A 7 x 5 picture of random premultiplied pixels, magnified and turned so that its edges,
    // where JUCE averages two pixels, and its corners, where it takes one, cover many target
    // pixels; clipped to its own outline, as JUCE clips it, and to a circle cutting through it.
    juce::Image picture (juce::Image::ARGB, 7, 5, true, juce::SoftwareImageType());
    juce::Random random (42);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
        {
            const auto alpha = (juce::uint8)random.nextInt (256);
            picture.setPixelAt (x, y,
                                juce::Colour ((juce::uint8)random.nextInt (256), (juce::uint8)random.nextInt (256),
                                              (juce::uint8)random.nextInt (256), alpha));
        }
    juce::Path circle;
    circle.addEllipse (20.0f, 10.0f, 160.0f, 160.0f);

    struct Case
    {
        const char* name;
        juce::AffineTransform transform;
        float scale;
    };
    const Case cases[] = {
        {"upright", juce::AffineTransform::scale (17.0f).translated (30.0f, 40.0f), 1.0f},
        {"turned", juce::AffineTransform::scale (19.0f, 23.0f).rotated (0.7f).translated (90.0f, 20.0f), 1.0f},
        {"mirrored", juce::AffineTransform::scale (-21.0f, 15.0f).rotated (-2.1f).translated (120.0f, 110.0f), 1.25f},
        {"sheared", juce::AffineTransform::shear (0.4f, -0.2f).scaled (18.0f).translated (40.0f, 30.0f), 1.5f},
        {"shrunk", juce::AffineTransform::scale (0.9f).rotated (0.3f).translated (60.0f, 70.0f), 2.0f},
    };
    const auto target = randomTarget (400, 380, 7);
    for (const auto& c : cases)
        for (const auto code : {tavelo::editor::BladeFiller::Code::fastest, tavelo::editor::BladeFiller::Code::plain})
            for (const bool inCircle : {false, true})
            {
                SCOPED_TRACE (juce::String (c.name) +
                              (code == tavelo::editor::BladeFiller::Code::plain ? ", plain code" : ""));
                const auto d = drawBothWays (target, picture, c.transform,
                                             inCircle ? std::vector<juce::Path>{circle} : std::vector<juce::Path>{},
                                             c.scale, code, true);
                EXPECT_LE (d.largest, 1) << d.pixels << " pixels differ, mean " << d.mean;
                EXPECT_EQ (d.pixels, 0) << "largest difference " << d.largest << ", mean " << d.mean;
                EXPECT_GT (d.drawn, 50);
                std::cout << c.name << (inCircle ? " in a circle" : "") << ": " << d.pixels << " pixels differ, mean "
                          << juce::String (d.mean, 6) << " levels\n";
            }
}

TEST (BladeFiller, CompositesEachRunAtItsLevelAsJuceDoes)
{
    // A clip of runs 1 to 8 pixels long at levels up to 255, from a mask: JUCE composites a
    // lone pixel at its level, a longer run at its level only below 254, and a run at 254 as
    // if full.
    constexpr int width = 160, height = 40;
    juce::Image mask (juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
    const int levels[] = {255, 1, 254, 64, 253, 127, 0, 200, 254, 255};
    const int lengths[] = {1, 2, 3, 5, 8, 4, 1, 7};
    {
        const juce::Image::BitmapData m (mask, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0, run = y % 3, length = 0; x < width; ++x, ++length)
            {
                if (length == lengths[(size_t)run % std::size (lengths)])
                {
                    length = 0;
                    ++run;
                }
                *m.getPixelPointer (x, y) = (juce::uint8)levels[(size_t)(run + y) % std::size (levels)];
            }
    }
    const auto picture = bladePictures()[2];
    const auto transform = juce::AffineTransform::rotation (0.3f).scaled (0.7f).translated (-80.0f, -150.0f);
    const auto target = randomTarget (width, height, 3);

    auto byJuce = target.createCopy();
    {
        juce::Graphics g (byJuce);
        g.reduceClipRegion (mask, juce::AffineTransform());
        g.drawImageTransformed (picture, transform, false);
    }
    juce::EdgeTable clip (target.getBounds());
    {
        const juce::Image::BitmapData m (mask, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
            clip.clipLineToMask (0, y, m.getLinePointer (y), 1, width);
    }
    juce::Path outline;
    outline.addRectangle (picture.getBounds());
    clip.clipToEdgeTable (juce::EdgeTable (clip.getMaximumBounds(), outline, transform));

    for (const auto code : {tavelo::editor::BladeFiller::Code::fastest, tavelo::editor::BladeFiller::Code::plain})
    {
        auto byFiller = target.createCopy();
        {
            const juce::Image::BitmapData out (byFiller, juce::Image::BitmapData::readWrite);
            const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
            EXPECT_TRUE (tavelo::editor::BladeFiller::draw (out, in, transform, clip, code));
        }
        const auto d = compare (byFiller, byJuce);
        EXPECT_EQ (d.pixels, 0) << "largest difference " << d.largest << ", mean " << d.mean;
        EXPECT_GT (compare (byJuce, target).pixels, width * height / 4);
    }
}

TEST (BladeFiller, TheNearestPixelDrawingIsAPlainCopyWhereThePictureSitsOnTheGrid)
{
    // Moved by whole pixels, each target pixel's centre falls in one picture pixel, which JUCE's
    // resampling gives unchanged: the nearest-pixel drawing must give JUCE's pixels exactly,
    // run by run at every level of an anti-aliased clip, in the vectorised and the plain code.
    // Turned, the two codes must still agree with each other.
    constexpr int width = 157, height = 61;
    const auto picture = bladePictures()[4];
    const auto target = randomTarget (width, height, 5);
    juce::Path shape;
    shape.addEllipse (3.3f, 2.7f, 150.0f, 55.5f);
    const juce::EdgeTable clip (target.getBounds(), shape, juce::AffineTransform());
    for (const auto& transform : {juce::AffineTransform::translation (-300.0f, -260.0f),
                                  juce::AffineTransform::rotation (0.7f).translated (-200.0f, -420.0f)})
    {
        const bool turned = !transform.isOnlyTranslation();
        auto byJuce = target.createCopy();
        {
            juce::Graphics g (byJuce);
            g.reduceClipRegion (shape);
            g.drawImageTransformed (picture, transform, false);
        }
        std::vector<juce::Image> drawn;
        for (const auto code : {tavelo::editor::BladeFiller::Code::fastest, tavelo::editor::BladeFiller::Code::plain})
        {
            auto byFiller = target.createCopy();
            {
                const juce::Image::BitmapData out (byFiller, juce::Image::BitmapData::readWrite);
                const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
                EXPECT_TRUE (tavelo::editor::BladeFiller::drawNearest (out, in, transform, clip, code));
            }
            EXPECT_GT (compare (byFiller, target).pixels, width * height / 3);
            if (!turned)
                EXPECT_EQ (compare (byFiller, byJuce).pixels, 0);
            drawn.push_back (byFiller);
        }
        EXPECT_EQ (compare (drawn[0], drawn[1]).pixels, 0) << (turned ? "turned" : "moved");
    }
}

TEST (BladeFiller, TheControlPaintsTheEyeAsJuceDrawsItThroughTheLayer)
{
    // The control's paint against the same drawing done wholly by JUCE: pupil and blades into a
    // layer the size of the iris circle, the layer and the eye onto the target.
    const auto pictures = tavelo::test::editor::IrisPictures::embedded();
    for (const float scale : {1.0f, 1.25f, 2.0f})
        for (const float value : {0.0f, 0.42f, 1.0f})
        {
            SCOPED_TRACE ("iris " + juce::String (value) + " at " + juce::String (scale) + "x");
            tavelo::processor::TaveloProcessor processor;
            auto& iris = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
            iris.setValueNotifyingHost (value);
            tavelo::editor::IrisControl control (iris);
            control.setSize (510, 255);
            const auto painted =
                tavelo::test::editor::paintAtScale (510, 255, scale, [&] (juce::Graphics& g) { control.paint (g); });

            const tavelo::editor::IrisGeometry geometry (510.0f, 255.0f, iris.getValue());
            // A control of its own, not in a window: its origin on a pixel corner.
            const tavelo::editor::PixelGrid grid{scale, {}};
            tavelo::editor::ScaledPicture pupil, eye;
            pupil.update (pictures.pupil, geometry.getPupilBounds().toFloat(), grid);
            eye.update (pictures.eye, geometry.getEyeBounds().toFloat(), grid);
            // The layer covers what a change of the value repaints, and a unit round it.
            const auto pixels =
                (geometry.getIrisRepaintArea().expanded (1).toFloat() * scale).getSmallestIntegerContainer();
            juce::Image layer (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true,
                               juce::SoftwareImageType());
            {
                juce::Graphics g (layer);
                g.addTransform (
                    juce::AffineTransform::scale (scale).translated ((float)-pixels.getX(), (float)-pixels.getY()));
                juce::Path circle;
                circle.addEllipse (geometry.getIrisCircle());
                g.reduceClipRegion (circle);
                pupil.draw (g);
                for (int blade = 0; blade < 6; ++blade)
                {
                    const juce::Graphics::ScopedSaveState state (g);
                    g.reduceClipRegion (geometry.createBladeClip (blade, 1.0f / scale));
                    const auto& picture = pictures.blades[(size_t)blade];
                    g.drawImageTransformed (picture, geometry.getBladePictureTransform (blade, picture.getWidth()),
                                            false);
                }
            }
            const auto byJuce = tavelo::test::editor::paintAtScale (
                510, 255, scale,
                [&] (juce::Graphics& g)
                {
                    g.drawImageTransformed (
                        layer,
                        juce::AffineTransform::translation ((float)pixels.getX(), (float)pixels.getY())
                            .scaled (1.0f / scale),
                        false);
                    eye.draw (g);
                });
            const auto d = compare (painted, byJuce);
            EXPECT_EQ (d.pixels, 0) << "largest difference " << d.largest << ", mean " << d.mean;
        }
}

TEST (BladeFiller, RefusesWhatItCannotDraw)
{
    juce::Image target (juce::Image::ARGB, 8, 8, true, juce::SoftwareImageType());
    juce::Image rgb (juce::Image::RGB, 4, 4, true, juce::SoftwareImageType());
    juce::Image argb (juce::Image::ARGB, 4, 4, true, juce::SoftwareImageType());
    argb.clear (argb.getBounds(), juce::Colours::red);
    const juce::EdgeTable clip (target.getBounds());
    const juce::Image::BitmapData out (target, juce::Image::BitmapData::readWrite);
    EXPECT_FALSE (tavelo::editor::BladeFiller::draw (
        out, juce::Image::BitmapData (rgb, juce::Image::BitmapData::readOnly), {}, clip));
    EXPECT_FALSE (tavelo::editor::BladeFiller::draw (out,
                                                     juce::Image::BitmapData (argb, juce::Image::BitmapData::readOnly),
                                                     juce::AffineTransform::scale (0.0f), clip));
    const juce::EdgeTable beyond (juce::Rectangle<int> (2, 2, 8, 4));
    EXPECT_FALSE (tavelo::editor::BladeFiller::draw (
        out, juce::Image::BitmapData (argb, juce::Image::BitmapData::readOnly), {}, beyond));
    EXPECT_EQ (target.getPixelAt (3, 3), juce::Colour()) << "nothing drawn";
}
