// SPDX-License-Identifier: AGPL-3.0-or-later
// Checks the nine editor pictures in resources/ against what the drawing code relies on,
// and that the artwork generator still draws them, pixel for pixel within a tolerance.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Decodes PNG files through libpng into raw RGBA bytes, takes measurements from them (shares of
// alpha levels, bounding boxes, alpha-weighted mean colours, edge radii) and compares those with
// fixed limits. Tests fetch the committed pictures through load, which keeps what it decoded for
// the rest of the run, while freshly generated ones go straight through decode. A failed decode
// stops nothing by itself: it yields a Picture without pixels, so a test must assert that there
// are pixels before it reads one.
const char* const pictureNames[] = {"background.png", "eye.png",   "pupil.png", "red.png",   "orange.png",
                                    "yellow.png",     "green.png", "blue.png",  "purple.png"};

std::vector<unsigned char> readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
}

struct Rgb
{
    double r, g, b;
};

// Splits a packed 0xRRGGBB value into channels from 0 to 255: 0xD7B475 becomes 215, 180, 117.
Rgb hex (unsigned v)
{
    return {double ((v >> 16) & 255), double ((v >> 8) & 255), double (v & 255)};
}

/** A decoded picture plus what its header says. */
struct Picture
{
    // The defaults match no real picture (-1 is no PNG colour type or interlace method), so a file
    // that can't be opened fails the header checks instead of passing by accident.
    int width = 0, height = 0, bitDepth = 0, colourType = -1, interlace = -1;
    // Four bytes per pixel, row by row from the top, colour not premultiplied. Stays empty unless
    // the file is 8-bit RGBA, even when the header fields above are filled.
    std::vector<unsigned char> rgba;

    // Has no range check: x and y must lie inside the picture and rgba must be filled. The index
    // is computed in size_t, so the multiplication doesn't happen in int.
    const unsigned char* at (int x, int y) const { return &rgba[(size_t (y) * size_t (width) + size_t (x)) * 4]; }
    int alpha (int x, int y) const { return at (x, y)[3]; }
    double luminance (int x, int y) const
    {
        const unsigned char* p = at (x, y);
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    /** Bilinear alpha. */
    double alphaAt (double x, double y) const
    {
        // Rounds down with floor, because a plain cast rounds negative coordinates towards zero
        // and would give a negative fraction. Whole coordinates fall on pixels: x = 10.25 takes
        // 0.75 of column 10 and 0.25 of column 11.
        const int x0 = int (std::floor (x)), y0 = int (std::floor (y));
        const double fx = x - x0, fy = y - y0;
        auto a = [&] (int px, int py)
        {
            // Past the border the nearest edge pixel is repeated, so the right and lower
            // neighbours of the last column and row stay readable.
            px = std::clamp (px, 0, width - 1);
            py = std::clamp (py, 0, height - 1);
            return double (alpha (px, py));
        };
        return (a (x0, y0) * (1 - fx) + a (x0 + 1, y0) * fx) * (1 - fy) +
               (a (x0, y0 + 1) * (1 - fx) + a (x0 + 1, y0 + 1) * fx) * fy;
    }
};

// Reads the whole file in one libpng call and copies the pixels out. The header fields are kept
// for any format libpng can read, so a test can report a wrong bit depth or colour type; the
// pixels are kept for 8-bit RGBA alone.
Picture decode (const fs::path& path)
{
    Picture pic;
    FILE* file = std::fopen (path.c_str(), "rb");
    if (file == nullptr)
        return pic;
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    // libpng reports errors by jumping back here, after which setjmp returns non-zero. This path
    // frees the reader, closes the file and returns a fresh Picture, so a damaged file looks the
    // same as a missing one.
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_read_struct (&png, &info, nullptr);
        std::fclose (file);
        return Picture();
    }
    png_init_io (png, file);
    // The identity transform leaves samples as stored in the file: no expansion of palettes, no
    // added alpha and no reduction of 16 bits, so the header values read below describe the actual
    // data.
    png_read_png (png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    pic.width = int (png_get_image_width (png, info));
    pic.height = int (png_get_image_height (png, info));
    pic.bitDepth = png_get_bit_depth (png, info);
    pic.colourType = png_get_color_type (png, info);
    pic.interlace = png_get_interlace_type (png, info);
    if (pic.bitDepth == 8 && pic.colourType == PNG_COLOR_TYPE_RGB_ALPHA)
    {
        // The row pointers belong to the libpng structures, so the pixels have to be copied before
        // those are destroyed below.
        png_bytepp rows = png_get_rows (png, info);
        pic.rgba.resize (size_t (pic.width) * size_t (pic.height) * 4);
        for (int y = 0; y < pic.height; ++y)
            std::copy (rows[y], rows[y] + size_t (pic.width) * 4,
                       pic.rgba.begin() + std::ptrdiff_t (y) * pic.width * 4);
    }
    png_destroy_read_struct (&png, &info, nullptr);
    std::fclose (file);
    return pic;
}

/** Chunk types of a PNG file, in order; empty if the signature is wrong. */
std::vector<std::string> chunkTypes (const std::vector<unsigned char>& bytes)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::string> types;
    if (bytes.size() < 8 || !std::equal (signature, signature + 8, bytes.begin()))
        return types;
    size_t pos = 8;
    // A chunk takes at least 12 bytes: four of length, four of type, four of checksum. Fewer bytes
    // left over at the end are ignored.
    while (pos + 12 <= bytes.size())
    {
        // The length is big-endian and counts the data alone, so the step to the next chunk adds
        // the other 12 bytes. IHDR holds 13 data bytes: from position 8 the next chunk starts at 8
        // + 12 + 13 = 33.
        const size_t length = (size_t (bytes[pos]) << 24) | (size_t (bytes[pos + 1]) << 16) |
                              (size_t (bytes[pos + 2]) << 8) | size_t (bytes[pos + 3]);
        types.emplace_back (reinterpret_cast<const char*> (&bytes[pos + 4]), 4);
        pos += 12 + length;
    }
    return types;
}

// A deque, so references handed out stay valid as the cache grows.
const Picture& load (const std::string& name)
{
    // Lives as long as the process, so tests sharing a picture decode it once. A failed decode is
    // cached as well, and later callers get the same empty Picture.
    static std::deque<std::pair<std::string, Picture>> cache;
    for (const auto& entry : cache)
        if (entry.first == name)
            return entry.second;
    cache.emplace_back (name, decode (fs::path (TAVELO_RESOURCES_DIR) / name));
    return cache.back().second;
}

// Averages the selected pixels weighted by alpha, so soft edges count in part and transparent
// pixels not at all. Red 200 at alpha 255 with red 100 at alpha 128 gives (51000 + 12800) / 383,
// about 166.6. When nothing visible is selected the result is -1000 per channel, far outside any
// tolerance used here, so the comparison fails rather than dividing by zero.
template <typename Pred>
Rgb meanColour (const Picture& pic, Pred&& select)
{
    double r = 0, g = 0, b = 0, w = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (select (x, y))
            {
                const unsigned char* p = pic.at (x, y);
                r += p[0] * p[3];
                g += p[1] * p[3];
                b += p[2] * p[3];
                w += p[3];
            }
    return w > 0 ? Rgb{r / w, g / w, b / w} : Rgb{-1000, -1000, -1000};
}

// Each channel is held to the tolerance on its own, so errors in two channels can't cancel out.
// The figures are printed on success too, which shows how much room a check has left.
void expectColourNear (Rgb actual, Rgb expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR (actual.r, expected.r, tolerance) << what << " (red)";
    EXPECT_NEAR (actual.g, expected.g, tolerance) << what << " (green)";
    EXPECT_NEAR (actual.b, expected.b, tolerance) << what << " (blue)";
    std::printf ("  %-28s mean %5.1f %5.1f %5.1f  target %3.0f %3.0f %3.0f\n", what.c_str(), actual.r, actual.g,
                 actual.b, expected.r, expected.g, expected.b);
}

// Share of pixels whose alpha lies from lo to hi, both included. With amongVisible set, wholly
// transparent pixels leave the total as well as the count, so the result doesn't depend on how
// much empty margin a picture has. Without any pixels to count it returns 0.
double fractionWhere (const Picture& pic, int lo, int hi, bool amongVisible)
{
    size_t n = 0, total = 0;
    // Starts at byte 3 and steps by four, which visits the alpha bytes alone.
    for (size_t i = 3; i < pic.rgba.size(); i += 4)
    {
        const int a = pic.rgba[i];
        if (amongVisible && a == 0)
            continue;
        ++total;
        n += (a >= lo && a <= hi) ? 1 : 0;
    }
    return total > 0 ? double (n) / double (total) : 0.0;
}

// Whether x1 and y1 are included depends on the user: opaqueBounds stores the last pixel inside,
// while the corner boxes of the background test treat them as one past the end.
struct Box
{
    int x0, y0, x1, y1;
};

/** Bounding box of the pixels with alpha at least the threshold. */
Box opaqueBounds (const Picture& pic, int threshold)
{
    // Starts inside out, so the first matching pixel sets all four sides. If no pixel reaches the
    // threshold the box stays that way, with the right edge at -1.
    Box b{pic.width, pic.height, -1, -1};
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (pic.alpha (x, y) >= threshold)
            {
                b.x0 = std::min (b.x0, x);
                b.y0 = std::min (b.y0, y);
                b.x1 = std::max (b.x1, x);
                b.y1 = std::max (b.y1, y);
            }
    return b;
}

void expectBoundsNear (Box actual, Box expected, int tolerance, const std::string& what)
{
    EXPECT_NEAR (actual.x0, expected.x0, tolerance) << what << " left";
    EXPECT_NEAR (actual.y0, expected.y0, tolerance) << what << " top";
    EXPECT_NEAR (actual.x1, expected.x1, tolerance) << what << " right";
    EXPECT_NEAR (actual.y1, expected.y1, tolerance) << what << " bottom";
    std::printf ("  %-28s x %d-%d, y %d-%d\n", what.c_str(), actual.x0, actual.x1, actual.y0, actual.y1);
}

// ---------------------------------------------------------------- every picture

TEST (Pictures, AreEightBitRgbaWithOnlyTheThreeChunks)
{
    const struct
    {
        const char* name;
        int width, height;
    } expected[] = {{"background.png", 900, 600}, {"eye.png", 1024, 512},   {"pupil.png", 512, 512},
                    {"red.png", 600, 600},        {"orange.png", 600, 600}, {"yellow.png", 600, 600},
                    {"green.png", 600, 600},      {"blue.png", 600, 600},   {"purple.png", 600, 600}};
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        const Picture& pic = load (e.name);
        EXPECT_EQ (pic.width, e.width);
        EXPECT_EQ (pic.height, e.height);
        EXPECT_EQ (pic.bitDepth, 8);
        EXPECT_EQ (pic.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
        EXPECT_EQ (pic.interlace, PNG_INTERLACE_NONE);

        const auto types = chunkTypes (readFile (fs::path (TAVELO_RESOURCES_DIR) / e.name));
        // Must stop the test when it fails, since front and back below need a non-empty list.
        // Three is the least possible here: IHDR, one IDAT, IEND. Image data split over several
        // IDAT chunks is accepted.
        ASSERT_GE (types.size(), 3u);
        EXPECT_EQ (types.front(), "IHDR");
        EXPECT_EQ (types.back(), "IEND");
        for (size_t i = 1; i + 1 < types.size(); ++i)
            EXPECT_EQ (types[i], "IDAT") << "chunk " << i;
    }
}

// The generator draws with FreeType, the system's fonts and libm, and writes with zlib: a point
// release of any of them may move an edge by a level or change the compressed bytes. What it
// draws must stay the same: every premultiplied channel within a few levels, nearly everywhere.
TEST (Pictures, GeneratorReproducesTheCommittedPictures)
{
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tavelo-artwork-XXXXXX";
    ASSERT_NE (mkdtemp (pattern), nullptr);
    const fs::path dir (pattern);
    const std::string command = std::string ("\"") + TAVELO_ARTWORK_EXE + "\" \"" + dir.string() + "\"";
    // The generator takes the output directory as its one argument and has to exit with zero
    // before its files are looked at.
    ASSERT_EQ (std::system (command.c_str()), 0) << command;
    for (const char* name : pictureNames)
    {
        SCOPED_TRACE (name);
        const Picture made = decode (dir / name);
        const Picture& committed = load (name);
        ASSERT_FALSE (made.rgba.empty());
        ASSERT_EQ (made.width, committed.width);
        ASSERT_EQ (made.height, committed.height);
        // Counts single channel samples, not pixels, so one pixel can add up to four.
        size_t far = 0;
        double total = 0;
        for (size_t i = 0; i < made.rgba.size(); i += 4)
        {
            const int alphaMade = made.rgba[i + 3], alphaCommitted = committed.rgba[i + 3];
            for (size_t c = 0; c < 4; ++c)
            {
                // Comparing premultiplied values keeps colour that can't be seen from counting: at
                // alpha 2, red 255 and red 0 become 2 and 0, just two levels apart. Adding 127
                // before the division rounds to the nearest level.
                const int a = c == 3 ? alphaMade : (made.rgba[i + c] * alphaMade + 127) / 255;
                const int b = c == 3 ? alphaCommitted : (committed.rgba[i + c] * alphaCommitted + 127) / 255;
                const int level = std::abs (a - b);
                far += level > 4 ? 1 : 0;
                total += level;
            }
        }
        const double samples = double (made.rgba.size());
        std::printf ("  %-14s mean difference %.4f, %zu samples more than 4 levels apart\n", name, total / samples,
                     far);
        // Two limits work together: the mean catches a slight shift over the whole picture, the
        // count a strong change in a small place. For a 600 by 600 picture 0.002 allows 2880 of
        // 1,440,000 samples.
        EXPECT_LT (total / samples, 0.25);
        EXPECT_LE (double (far), samples * 0.002);
    }
    fs::remove_all (dir);
}

// ---------------------------------------------------------------- background

TEST (Background, IsOpaqueEverywhere)
{
    const Picture& pic = load ("background.png");
    ASSERT_EQ (pic.rgba.size(), size_t (900 * 600 * 4));
    EXPECT_DOUBLE_EQ (fractionWhere (pic, 255, 255, false), 1.0);
}

TEST (Background, IsAgedPaperLighterInTheMiddle)
{
    const Picture& pic = load ("background.png");
    ASSERT_FALSE (pic.rgba.empty());
    expectColourNear (meanColour (pic, [] (int, int) { return true; }), hex (0xD7B475), 8.0, "background");
    // A patch of 140 by 120 pixels centred on (450, 300), the middle of the picture.
    const Rgb centre = meanColour (pic, [] (int x, int y) { return x >= 380 && x < 520 && y >= 240 && y < 360; });
    expectColourNear (centre, hex (0xE0BD7B), 10.0, "background centre");

    const Box corners[] = {{0, 0, 40, 40}, {860, 0, 900, 40}, {0, 560, 40, 600}, {860, 560, 900, 600}};
    // The same luminance weights as Picture::luminance, applied to a mean. At the target colour
    // the middle comes to about 191.9, so each corner must stay below about 179.9.
    const double middle = 0.299 * centre.r + 0.587 * centre.g + 0.114 * centre.b;
    for (const Box& c : corners)
    {
        const Rgb m = meanColour (pic, [&] (int x, int y) { return x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1; });
        EXPECT_LT (0.299 * m.r + 0.587 * m.g + 0.114 * m.b, middle - 12.0) << "corner at " << c.x0 << "," << c.y0;
    }
}

// ---------------------------------------------------------------- eye

const double holeX = 512.1, holeY = 276.6;

TEST (Eye, OutsideIsTransparentAndThePaperNearlyOpaque)
{
    const Picture& pic = load ("eye.png");
    ASSERT_FALSE (pic.rgba.empty());
    const double clear = fractionWhere (pic, 0, 0, false);
    std::printf ("  eye transparent %.4f, alpha 252-253 %.4f of visible, 255 count %.0f\n", clear,
                 fractionWhere (pic, 252, 253, true), fractionWhere (pic, 255, 255, false) * 1024 * 512);
    // The transparent share covers the surroundings and the hole together, so a change to either
    // outline moves it.
    EXPECT_NEAR (clear, 0.59, 0.015);
    EXPECT_GT (fractionWhere (pic, 252, 253, true), 0.88);
    EXPECT_LT (fractionWhere (pic, 255, 255, false) * 1024 * 512, 6000.0);
    expectBoundsNear (opaqueBounds (pic, 128), {21, 23, 1002, 467}, 5, "eye opaque span");
    // Pointed corners on the line y = 277.
    for (const int x : {24, 999})
    {
        // A column without opaque pixels keeps these values, giving a midpoint of 255.5. That is
        // more than 6 away from 277, so a missing corner fails.
        int top = 512, bottom = -1;
        for (int y = 0; y < 512; ++y)
            if (pic.alpha (x, y) >= 128)
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        EXPECT_NEAR (0.5 * (top + bottom), 277.0, 6.0) << "corner at x " << x;
        EXPECT_LT (bottom - top, 16) << "corner at x " << x;
    }
}

TEST (Eye, HoleIsRoundWithAShortRamp)
{
    const Picture& pic = load ("eye.png");
    ASSERT_FALSE (pic.rgba.empty());
    // Per two degrees of direction from the hole's centre: the radii of the partly transparent
    // pixels (bins of two degrees hold enough pixels to show a ramp of two pixels whole).
    std::vector<double> first (180, 1e9), last (180, -1e9);
    for (int y = 120; y < 440; ++y)
        for (int x = 350; x < 680; ++x)
        {
            // Pixels outside the ring from 130 to 150 are skipped, so soft edges elsewhere in the
            // picture can't be taken for the rim of the hole.
            const double r = std::hypot (x - holeX, y - holeY);
            if (r < 130.0 || r > 150.0)
                continue;
            const int alpha = pic.alpha (x, y);
            // Directions run from 0 to 360 degrees, starting at the left. Straight up gives 90 and
            // bin 45, straight right 180 and bin 90. Exactly left can come out as 360, which the
            // limit of 179 puts into the last bin.
            const double degrees = std::atan2 (y - holeY, x - holeX) * 180.0 / 3.14159265358979 + 180.0;
            const size_t bin = size_t (std::min (179.0, std::floor (degrees / 2.0)));
            if (alpha >= 1)
                first[bin] = std::min (first[bin], r);
            if (alpha < 252)
                last[bin] = std::max (last[bin], r);
        }
    // A direction in which no ramp was found keeps 1e9 or -1e9 from above, which makes its width
    // hugely negative and fails the check on the narrowest ramp.
    double lowestAbove = 1e9, lowestBelow = 1e9, highest = 0, widest = 0, narrowest = 1e9;
    for (size_t i = 0; i < 180; ++i)
    {
        // Bins 0 to 89 look upwards (screen y points down), 90 to 179 downwards.
        double& lowest = i < 90 ? lowestAbove : lowestBelow;
        lowest = std::min (lowest, first[i]);
        highest = std::max (highest, last[i]);
        widest = std::max (widest, last[i] - first[i]);
        narrowest = std::min (narrowest, last[i] - first[i]);
    }
    std::printf ("  eye hole edge %.2f (upper half) / %.2f (lower half) to %.2f, ramp %.2f to %.2f px\n", lowestAbove,
                 lowestBelow, highest, narrowest, widest);
    // Under the upper lid the hole is a little smaller, so that it stays inside the iris circle.
    EXPECT_GE (lowestAbove, 134.5);
    EXPECT_GE (lowestBelow, 135.5);
    EXPECT_LE (highest, 140.5);
    // A hard edge would fail here: its last uncovered pixel lies nearer the centre than its first
    // covered one, so the width would be below zero.
    EXPECT_GE (narrowest, 1.2);
    EXPECT_LE (widest, 3.2);

    // Wholly transparent inside, and the paper whole (alpha 250 or more) from a pixel inside the
    // iris circle (radius 140.84 about (512.0, 279.38)) outwards in every direction: drawn at
    // half size, the circle clip's soft edge then lies wholly under the paper, and no background
    // shows between the iris and the lids.
    for (int y = 100; y < 460; ++y)
        for (int x = 350; x < 680; ++x)
        {
            const double r = std::hypot (x - holeX, y - holeY);
            if (r < 134.0)
                ASSERT_EQ (pic.alpha (x, y), 0) << x << "," << y;
            // The two circles have different centres, so the radius at which paper must begin
            // varies. Straight above the hole's centre it is 276.6 - (279.38 - 139.84), about
            // 137.1; straight below it is about 142.6.
            if (r < 150.0 && std::hypot (x - 512.0, y - 279.38) >= 140.84 - 1.0)
                ASSERT_GE (pic.alpha (x, y), 250) << x << "," << y;
        }
}

TEST (Eye, DarkLidsBorderTheHoleAboveAndBelowAndTheWhiteAtItsSides)
{
    const Picture& pic = load ("eye.png");
    ASSERT_FALSE (pic.rgba.empty());
    for (int dx = -20; dx <= 20; dx += 4)
    {
        const int x = int (holeX) + dx;
        // The first fully opaque pixels above and below the hole are lid, not white.
        int y = int (holeY);
        // Walks up from inside the hole, past the soft ramp, to the first covered pixel. The
        // luminance is then read two pixels further on, clear of the edge.
        while (y > 0 && pic.alpha (x, y) < 252)
            --y;
        EXPECT_LT (pic.luminance (x, y - 2), 120.0) << "above the hole at x " << x;
        y = int (holeY);
        while (y < 511 && pic.alpha (x, y) < 252)
            ++y;
        EXPECT_LT (pic.luminance (x, y + 2), 120.0) << "below the hole at x " << x;
    }
    expectColourNear (meanColour (pic,
                                  [] (int x, int y)
                                  {
                                      // Takes the areas left and right of the hole: the ring
                                      // starts outside the rim, and the limit of 45 rows up or
                                      // down keeps the lids out of the mean.
                                      const double r = std::hypot (x - holeX, y - holeY);
                                      return r > 150 && r < 230 && std::fabs (y - holeY) < 45;
                                  }),
                      hex (0xDFD6CB), 12.0, "eye white");
    // The lids and lashes: the dark, fully covered paper.
    expectColourNear (
        meanColour (pic, [&] (int x, int y) { return pic.alpha (x, y) >= 252 && pic.luminance (x, y) < 120; }),
        hex (0x373331), 10.0, "eye lids");
}

// ---------------------------------------------------------------- pupil

TEST (Pupil, DiskIsOpaqueOutTo188AndTransparentOutside)
{
    const Picture& pic = load ("pupil.png");
    ASSERT_FALSE (pic.rgba.empty());
    const double clear = fractionWhere (pic, 0, 0, false);
    std::printf ("  pupil transparent %.4f, alpha 252-253 %.4f of visible\n", clear,
                 fractionWhere (pic, 252, 253, true));
    EXPECT_NEAR (clear, 0.53, 0.015);
    EXPECT_GT (fractionWhere (pic, 252, 253, true), 0.9);
    // This disk is centred on (256, 256), about 2 pixels from the centre used for the edge below.
    // The least edge radius of 190 there just encloses it: 188 + 1.97 = 189.97.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            if (std::hypot (x - 256.0, y - 256.0) <= 188.0)
                ASSERT_GE (pic.alpha (x, y), 252) << x << "," << y;

    // The disk's edge, measured from its centre (257.7, 257.0).
    double lo = 1e9, hi = 0, sum = 0;
    for (int i = 0; i < 360; ++i)
    {
        const double a = i * 3.14159265358979 / 180.0;
        // Keeps the outermost quarter-pixel step that is still at least half covered. If nothing
        // from radius 150 outwards is, it stays 0 and the lower limit fails.
        double edge = 0;
        for (double r = 150; r < 250; r += 0.25)
            if (pic.alphaAt (257.7 + r * std::cos (a), 257.0 + r * std::sin (a)) >= 128)
                edge = r;
        lo = std::min (lo, edge);
        hi = std::max (hi, edge);
        sum += edge;
    }
    std::printf ("  pupil radius %.1f to %.1f, mean %.1f\n", lo, hi, sum / 360);
    EXPECT_GE (lo, 190.0);
    EXPECT_LE (hi, 203.5);
    EXPECT_NEAR (sum / 360, 197.0, 2.0);
    // The area where x and y are both at most 230 is left out, so the mean says nothing about the
    // colour there.
    expectColourNear (
        meanColour (pic, [] (int x, int y) { return std::hypot (x - 257.7, y - 257.0) < 180 && (x > 230 || y > 230); }),
        hex (0x262423), 6.0, "pupil disk");
}

// ---------------------------------------------------------------- blades

const struct
{
    const char* name;
    // Mean colour of the whole visible blade as 0xRRGGBB, unpacked with hex.
    unsigned colour;
} bladeTable[] = {{"red.png", 0xD2625C},   {"orange.png", 0xEB8D5A}, {"yellow.png", 0xE4C263},
                  {"green.png", 0x8C9D76}, {"blue.png", 0x789BCE},   {"purple.png", 0x997FA1}};

TEST (Blades, VisibleWindowIsOpaqueInEveryColour)
{
    for (const auto& blade : bladeTable)
    {
        SCOPED_TRACE (blade.name);
        const Picture& pic = load (blade.name);
        ASSERT_FALSE (pic.rgba.empty());
        int lowest = 255;
        // Both ends are included: 131 by 133 pixels around (448, 300). A single pixel below 252 is
        // enough to fail, wherever in the window it lies.
        for (int y = 234; y <= 366; ++y)
            for (int x = 383; x <= 513; ++x)
                lowest = std::min (lowest, pic.alpha (x, y));
        EXPECT_GE (lowest, 252);
        EXPECT_GT (fractionWhere (pic, 252, 253, true), 0.9);
        expectColourNear (meanColour (pic, [&] (int x, int y) { return pic.alpha (x, y) > 0; }), hex (blade.colour),
                          6.0, blade.name);
    }
}

TEST (Blades, EachIsItsOwnSheetWithItsOwnCreases)
{
    // Light and shade over the part the iris shows, relative to each blade's mean: two blades cut
    // from sheets crumpled apart share no pattern.
    std::vector<std::vector<double>> shading;
    for (const auto& blade : bladeTable)
    {
        const Picture& pic = load (blade.name);
        ASSERT_FALSE (pic.rgba.empty()) << blade.name;
        std::vector<double> v;
        for (int y = 234; y <= 366; ++y)
            for (int x = 383; x <= 513; ++x)
                v.push_back (pic.luminance (x, y));
        double mean = 0;
        for (double l : v)
            mean += l;
        mean /= double (v.size());
        double spread = 0;
        for (double& l : v)
        {
            // Turns brightness into a relative deviation, so light and dark colours compare alike:
            // 156 on a mean of 150 becomes 0.04. It also makes the values average zero, which the
            // correlation below depends on.
            l = l / mean - 1.0;
            spread += l * l;
        }
        // Creases that show: the light and shade vary by a few percent at least.
        EXPECT_GT (std::sqrt (spread / double (v.size())), 0.04) << blade.name;
        // One entry per blade in table order, so the indices used below also find the name in
        // bladeTable.
        shading.push_back (v);
    }
    for (size_t i = 0; i < shading.size(); ++i)
        for (size_t j = i + 1; j < shading.size(); ++j)
        {
            double sij = 0, sii = 0, sjj = 0;
            for (size_t k = 0; k < shading[i].size(); ++k)
            {
                sij += shading[i][k] * shading[j][k];
                sii += shading[i][k] * shading[i][k];
                sjj += shading[j][k] * shading[j][k];
            }
            // Ranges from -1 to 1 and ignores how strong the creases are: the same pattern at half
            // the contrast still gives 1. The absolute value below also catches a sheet reused
            // with light and shade swapped. Six blades make 15 pairs.
            const double correlation = sij / std::sqrt (sii * sjj);
            EXPECT_LT (std::fabs (correlation), 0.5) << bladeTable[i].name << " and " << bladeTable[j].name;
        }
}

TEST (Blades, AllShareOneCrescentOutline)
{
    const Picture& red = load ("red.png");
    ASSERT_FALSE (red.rgba.empty());
    expectBoundsNear (opaqueBounds (red, 128), {53, 23, 568, 580}, 8, "blade opaque span");

    // Broad at the upper right, a point at the lower left, a bite out of the left side.
    const struct
    {
        int x, y;
        // True asks for alpha of at least 252, false for anything less, so a half-covered pixel
        // counts as no paper.
        bool paper;
    } probes[] = {{450, 300, true},  {470, 110, true},  {520, 200, true},  {330, 500, true},
                  {120, 560, true},  {200, 250, false}, {280, 300, false}, {100, 100, false},
                  {570, 570, false}, {60, 480, false},  {300, 40, false}};
    for (const auto& p : probes)
        EXPECT_EQ (red.alpha (p.x, p.y) >= 252, p.paper) << p.x << "," << p.y;

    for (const auto& blade : bladeTable)
    {
        const Picture& pic = load (blade.name);
        // The sizes must agree first, because the loop uses one index for both pictures.
        ASSERT_EQ (pic.rgba.size(), red.rgba.size()) << blade.name;
        size_t differ = 0;
        // Compares alpha alone and exactly, without tolerance. Together with the checks on red
        // above, this pins the outline of all six blades.
        for (size_t i = 3; i < pic.rgba.size(); i += 4)
            differ += pic.rgba[i] != red.rgba[i] ? 1 : 0;
        EXPECT_EQ (differ, 0u) << blade.name;
    }
}

} // namespace
