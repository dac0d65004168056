// SPDX-License-Identifier: AGPL-3.0-or-later
// What a person sees of the eye: the control painted into images with JUCE's software
// renderer, checked pixel by pixel against the pictures and against committed golden images.
#include "plugin/editor/EditorPictures.h"
#include "plugin/processor/ParameterIds.h"
#include "tests/editor/EditorTestSupport.h"
#include "tools/snapshot/OffscreenEditor.h"

#include <cmath>
#include <cstdlib>

using namespace tavelo::test;

namespace
{

/** A processor with iris at a normalised value, and the eye control built on it. */
struct EyeAt
{
    explicit EyeAt (float value, int width = 510, int height = 255)
    {
        processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)->setValueNotifyingHost (value);
        control = std::make_unique<tavelo::editor::IrisControl> (
            *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris));
        control->setSize (width, height);
    }

    /** Paints the control straight into a transparent image, offset inside it. */
    juce::Image paint (int imageWidth, int imageHeight, juce::Point<int> offset = {}) const
    {
        juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setOrigin (offset);
        control->paint (g);
        return image;
    }

    juce::Image paint() const { return paint (control->getWidth(), control->getHeight()); }

    /** Paints the control as a display with this many pixels per point shows it. */
    juce::Image paintScaled (int scale) const
    {
        juce::Image image (juce::Image::ARGB, control->getWidth() * scale, control->getHeight() * scale, true,
                           juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float)scale));
        control->paint (g);
        return image;
    }

    tavelo::processor::TaveloProcessor processor;
    std::unique_ptr<tavelo::editor::IrisControl> control;
};

juce::Image picture (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

/** Only the pupil, drawn where the eye puts it and clipped to the iris circle. */
juce::Image pupilOnly (const tavelo::editor::IrisGeometry& geometry, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    juce::Path circle;
    circle.addEllipse (geometry.getIrisCircle());
    g.reduceClipRegion (circle);
    const auto pupil = picture (BinaryData::pupil_png, BinaryData::pupil_pngSize);
    const auto r = geometry.getPupilBounds();
    g.drawImage (pupil, r.getX(), r.getY(), r.getWidth(), r.getHeight(), 0, 0, pupil.getWidth(), pupil.getHeight());
    return image;
}

bool samePixel (juce::Colour a, juce::Colour b, int tolerance = 0)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** How far an image is from its golden image, over the premultiplied channels: the largest
    difference in levels and the mean over all channels of all pixels. */
struct GoldenDifference
{
    int largest = 0;
    double mean = 0.0;
};

juce::File goldenFile (const juce::String& name)
{
    return juce::File (TAVELO_GOLDEN_DIR).getChildFile (name + ".png");
}

/** The image as it comes back from a PNG file, as a golden image does: PNG keeps colours
    unpremultiplied, which moves many pixels of partly transparent paper by a level. */
juce::Image throughPng (const juce::Image& image)
{
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    return juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize()).convertedToFormat (juce::Image::ARGB);
}

GoldenDifference compareWithGolden (const juce::Image& painted, const juce::Image& golden)
{
    const auto image = throughPng (painted);
    const auto expected = golden.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData a (image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (expected, juce::Image::BitmapData::readOnly);
    GoldenDifference d;
    double total = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            for (int c = 0; c < 4; ++c)
            {
                const int level = std::abs ((int)a.getPixelPointer (x, y)[c] - (int)b.getPixelPointer (x, y)[c]);
                d.largest = std::max (d.largest, level);
                total += level;
            }
    d.mean = total / (4.0 * image.getWidth() * image.getHeight());
    return d;
}

/** TAVELO_RECORD_GOLDEN set: the golden tests rewrite their images and report a skip. */
bool recordingGolden()
{
    return std::getenv ("TAVELO_RECORD_GOLDEN") != nullptr;
}

/** Compares with a committed golden image, allowing two levels in any channel and a mean
    under 0.2, as between the cached drawing and pictures drawn straight onto the target;
    TAVELO_RECORD_GOLDEN=1 writes the golden image instead. */
void expectMatchesGolden (const juce::Image& image, const juce::String& name)
{
    const auto file = goldenFile (name);
    if (recordingGolden())
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        std::cout << "recorded " << file.getFullPathName() << "\n";
        return;
    }

    const auto golden = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (golden.isValid()) << file.getFullPathName() << " is missing; record it with TAVELO_RECORD_GOLDEN=1";
    ASSERT_EQ (golden.getBounds(), image.getBounds()) << name;
    const auto difference = compareWithGolden (image, golden);
    const char* hint = ": if the pictures changed on purpose, re-record with TAVELO_RECORD_GOLDEN=1";
    EXPECT_LE (difference.largest, 2) << name << hint;
    EXPECT_LT (difference.mean, 0.2) << name << hint;
}

struct Average
{
    double r = 0, g = 0, b = 0;
};

Average averageAround (const juce::Image& image, juce::Point<float> centre, int halfSide)
{
    Average sum;
    int n = 0;
    const auto c = centre.toInt();
    for (int y = c.y - halfSide; y <= c.y + halfSide; ++y)
        for (int x = c.x - halfSide; x <= c.x + halfSide; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            sum.r += p.getRed();
            sum.g += p.getGreen();
            sum.b += p.getBlue();
            ++n;
        }
    return {sum.r / n, sum.g / n, sum.b / n};
}

/** The blade whose paper hue is nearest, by the hues of the blades' average colours (red
    and orange are close in brightness but 18 degrees apart in hue). */
int nearestBlade (Average a)
{
    const juce::uint32 colours[] = {0xd2625c, 0xeb8d5a, 0xe4c263, 0x8c9d76, 0x789bce, 0x997fa1};
    const float hue = juce::Colour ((juce::uint8)juce::roundToInt (a.r), (juce::uint8)juce::roundToInt (a.g),
                                    (juce::uint8)juce::roundToInt (a.b))
                          .getHue();
    int best = -1;
    float bestDistance = 1.0f;
    for (int i = 0; i < 6; ++i)
    {
        const float bladeHue = juce::Colour (0xff000000 | colours[i]).getHue();
        const float distance = std::abs (std::remainder (hue - bladeHue, 1.0f));
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace

TEST (IrisRendering, FullyOpenShowsTheSixSidedHoleOntoThePupil)
{
    const EyeAt eye (1.0f, 1774, 887);
    const auto image = eye.paint();
    const tavelo::editor::IrisGeometry g (1774, 887, 1.0f);
    const auto reference = pupilOnly (g, 1774, 887);

    int inside = 0, insideSame = 0, blades = 0, bladesSame = 0;
    for (int y = 0; y < 887; ++y)
        for (int x = 0; x < 1774; ++x)
        {
            const juce::Point<float> p ((float)x + 0.5f - g.centreX, (float)y + 0.5f - g.centreY);
            if (p.getDistanceFromOrigin() > 0.9f * g.radius)
                continue;
            // Distance from the centre measured across the nearest blade's inner edge.
            float edge = -1e9f;
            for (int i = 0; i < 6; ++i)
            {
                const float a = juce::degreesToRadians (60.0f * (float)i);
                edge = std::max (edge, p.x * std::cos (a) + p.y * std::sin (a));
            }
            // The pupil is resampled once into its square: within two levels of a direct draw.
            const bool same = samePixel (image.getPixelAt (x, y), reference.getPixelAt (x, y), 2);
            if (edge < g.bladeOffset - 2.0f)
            {
                ++inside;
                insideSame += same;
            }
            else if (edge > g.bladeOffset + 2.0f)
            {
                ++blades;
                bladesSame += same;
            }
        }

    ASSERT_GT (inside, 60000); // the hexagon of edge distance 0.68 r = 165.92 px
    EXPECT_EQ (insideSame, inside) << "the pupil shows unchanged through the whole hole";
    EXPECT_LT (bladesSame, blades / 100) << "around the hole the blades cover the pupil";
}

TEST (IrisRendering, ClosedAperturesHidesThePupil)
{
    const EyeAt eye (0.0f, 1774, 887);
    const auto image = eye.paint();
    const tavelo::editor::IrisGeometry g (1774, 887, 0.0f);
    const auto reference = pupilOnly (g, 1774, 887);

    int pixels = 0, pupilShows = 0;
    for (int y = 0; y < 887; ++y)
        for (int x = 0; x < 1774; ++x)
        {
            const juce::Point<float> p ((float)x + 0.5f - g.centreX, (float)y + 0.5f - g.centreY);
            if (p.getDistanceFromOrigin() > 0.9f * g.radius)
                continue;
            ++pixels;
            pupilShows += samePixel (image.getPixelAt (x, y), reference.getPixelAt (x, y), 2);
        }
    ASSERT_GT (pixels, 100000);
    EXPECT_LT (pupilShows, pixels / 500) << "only where a blade picture is transparent may the pupil show";
}

TEST (IrisRendering, BladesSitInTheirOrderAndTurnClockwiseWhenClosing)
{
    // Each blade's paper is sampled inside its sector, 25 degrees either side of its axis.
    for (float value : {0.0f, 0.5f})
    {
        const EyeAt eye (value, 1774, 887);
        const auto image = eye.paint();
        const tavelo::editor::IrisGeometry g (1774, 887, value);
        for (int blade = 0; blade < 6; ++blade)
            for (float side : {-25.0f, 0.0f, 25.0f})
            {
                SCOPED_TRACE ("value " + juce::String (value) + ", blade " + juce::String (blade) + ", " +
                              juce::String (side) + " degrees off its axis");
                const float angle = juce::degreesToRadians (60.0f * (float)blade + side) + (1.0f - value) * 0.18f;
                const float distance = 0.8f * g.radius;
                const juce::Point<float> at (g.centreX + distance * std::cos (angle),
                                             g.centreY + distance * std::sin (angle));
                const auto average = averageAround (image, at, 3);
                EXPECT_EQ (nearestBlade (average), blade)
                    << "average colour " << average.r << ", " << average.g << ", " << average.b;
            }
    }
}

TEST (IrisRendering, NothingIsDrawnOutsideTheFrame)
{
    struct Case
    {
        int width, height;
    };
    for (const auto& c : {Case{510, 255}, Case{600, 255}, Case{510, 400}, Case{1000, 300}})
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const EyeAt eye (0.6f, c.width, c.height);
        // A margin round the control shows anything drawn beyond it, too.
        const juce::Point<int> offset{40, 30};
        const auto image = eye.paint (c.width + 80, c.height + 60, offset);
        const tavelo::editor::IrisGeometry g ((float)c.width, (float)c.height, 0.6f);
        const auto frame = juce::Rectangle<float> (g.frameLeft, g.frameTop, 1774.0f * g.scale, 887.0f * g.scale)
                               .getSmallestIntegerContainer()
                               .translated (offset.x, offset.y);
        int outside = 0, drawn = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const bool visible = image.getPixelAt (x, y).getAlpha() != 0;
                if (frame.contains (x, y))
                    drawn += visible;
                else
                    outside += visible;
            }
        EXPECT_EQ (outside, 0);
        EXPECT_GT (drawn, frame.getWidth() * frame.getHeight() / 4);
    }
}

TEST (IrisRendering, ZeroSizedControlDrawsNothing)
{
    for (auto size : {juce::Point<int> (0, 255), juce::Point<int> (510, 0), juce::Point<int> (0, 0)})
    {
        const EyeAt eye (0.5f, size.x, size.y);
        const auto image = eye.paint (200, 200, {50, 50});
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0u) << size.toString() << " at " << x << ", " << y;
    }
}

TEST (IrisRendering, LeavesTheGraphicsStateAsItFoundIt)
{
    const EyeAt eye (0.7f);
    juce::Image image (juce::Image::ARGB, 640, 400, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setOrigin ({30, 40});
    g.reduceClipRegion (juce::Rectangle<int> (-10, -10, 560, 300));
    g.setColour (juce::Colour (0xff2040f0));
    const auto clipBefore = g.getClipBounds();

    eye.control->paint (g);

    EXPECT_EQ (g.getClipBounds(), clipBefore);
    EXPECT_FALSE (g.isClipEmpty());
    // The same origin, clip and colour: a fill covers exactly the clip area, in that colour.
    g.fillAll();
    const auto clipOnImage = clipBefore.translated (30, 40);
    for (int y = 0; y < 400; y += 3)
        for (int x = 0; x < 640; x += 3)
        {
            const auto p = image.getPixelAt (x, y);
            if (clipOnImage.contains (x, y))
                ASSERT_EQ (p.getARGB(), 0xff2040f0u) << x << ", " << y;
            else
                ASSERT_EQ (p.getARGB(), 0u) << x << ", " << y;
        }
}

TEST (IrisRendering, NoEditorBackgroundShowsAtTheIrisRim)
{
    // Whatever the eye leaves transparent shows the editor's paper behind it. At the rim the
    // iris circle's clip is soft, so the eye's paper must already be whole there, above all
    // along the upper lid, where the hole comes closest to the circle.
    for (const int scale : {1, 2})
        for (const float value : {0.0f, 0.5f, 1.0f})
        {
            const EyeAt eye (value);
            const auto image = eye.paintScaled (scale);
            const tavelo::editor::IrisGeometry g (510, 255, value);
            int seeThrough = 0, worst = 255;
            double worstAngle = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const float px = ((float)x + 0.5f) / (float)scale - g.centreX;
                    const float py = ((float)y + 0.5f) / (float)scale - g.centreY;
                    const float distance = std::hypot (px, py);
                    if (distance < g.radius - 3.0f || distance > g.radius + 2.0f)
                        continue;
                    const int alpha = image.getPixelAt (x, y).getAlpha();
                    if (alpha < 250)
                        ++seeThrough;
                    if (alpha < worst)
                    {
                        worst = alpha;
                        worstAngle = juce::radiansToDegrees (std::atan2 (py, px));
                    }
                }
            EXPECT_EQ (seeThrough, 0) << "at " << scale << "x, iris " << value << ": the weakest pixel has alpha "
                                      << worst << " at " << worstAngle << " degrees";
        }
}

TEST (IrisRendering, MatchesGoldenImages)
{
    for (float value : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    {
        const EyeAt eye (value);
        expectMatchesGolden (eye.paint(), "iris-" + juce::String (juce::roundToInt (value * 100)).paddedLeft ('0', 3));
    }

    tavelo::processor::TaveloProcessor processor;
    processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)->setValueNotifyingHost (0.5f);
    expectMatchesGolden (tavelo::tools::snapshot::paintEditorOffscreen (processor), "editor-050");
    if (recordingGolden())
        GTEST_SKIP() << "recorded the golden images, compared nothing";
}

TEST (IrisRendering, GoldenImagesCatchOnePixelChangedInABlade)
{
    if (recordingGolden())
        GTEST_SKIP() << "recording the golden images";

    // The red picture's pixel that weighs most in a pixel of the red blade, at 0.8 r along its
    // axis, given the opposite colour in the decoded picture every editor of the process draws.
    const tavelo::editor::IrisGeometry g (510.0f, 255.0f, 0.5f);
    const float along = 0.8f * g.radius;
    const juce::Point<float> shown (std::floor (g.centreX + along * std::cos (g.twist)) + 0.5f,
                                    std::floor (g.centreY + along * std::sin (g.twist)) + 0.5f);
    auto red = tavelo::editor::EditorPictures::getInstance()->get (tavelo::editor::EditorPictures::red);
    auto source = shown;
    g.getBladePictureTransform (0, red.getWidth()).inverted().transformPoint (source.x, source.y);
    const auto at = source.toInt();
    const auto original = red.getPixelAt (at.x, at.y);
    ASSERT_EQ (original.getAlpha(), 253) << "a pixel of the blade's paper";

    const auto golden = juce::ImageFileFormat::loadFrom (goldenFile ("iris-050"));
    ASSERT_TRUE (golden.isValid());
    red.setPixelAt (at.x, at.y,
                    juce::Colour ((juce::uint8) (255 - original.getRed()), (juce::uint8) (255 - original.getGreen()),
                                  (juce::uint8) (255 - original.getBlue()), original.getAlpha()));
    const EyeAt eye (0.5f);
    const auto changed = compareWithGolden (eye.paint(), golden);
    red.setPixelAt (at.x, at.y, original);

    EXPECT_GT (changed.largest, 2) << "the golden comparison misses a changed blade pixel";
    const auto restored = compareWithGolden (EyeAt (0.5f).paint(), golden);
    EXPECT_LE (restored.largest, 2);
}
