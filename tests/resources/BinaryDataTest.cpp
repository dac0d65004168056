// SPDX-License-Identifier: AGPL-3.0-or-later
// The embedded picture table: the lookups by name, both name arrays
// and the pictures themselves as JUCE decodes them.
#include "BinaryData.h"
#include "plugin/processor/PluginProcessor.h"

#include <cstring>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{

// Checks the embedded pictures against one table whose rows pair a picture's two names with its
// data, byte count and expected pixel size. The lookup and decoding tests walk the rows, while the
// array test compares them by index, so the order of the rows counts there. The test for unknown
// names works from its own list instead. Nothing is changed along the way, so the tests can run in
// any order.
struct Resource
{
    const char* name;
    const char* fileName;
    const char* data;
    int size;
    int width, height;
};

// The pixel sizes are written by hand, so a picture replaced by one of another size fails the
// decoding test.
const Resource table[] = {
    {"background_png", "background.png", BinaryData::background_png, BinaryData::background_pngSize, 900, 600},
    {"eye_png", "eye.png", BinaryData::eye_png, BinaryData::eye_pngSize, 1024, 512},
    {"pupil_png", "pupil.png", BinaryData::pupil_png, BinaryData::pupil_pngSize, 512, 512},
    {"red_png", "red.png", BinaryData::red_png, BinaryData::red_pngSize, 600, 600},
    {"orange_png", "orange.png", BinaryData::orange_png, BinaryData::orange_pngSize, 600, 600},
    {"yellow_png", "yellow.png", BinaryData::yellow_png, BinaryData::yellow_pngSize, 600, 600},
    {"green_png", "green.png", BinaryData::green_png, BinaryData::green_pngSize, 600, 600},
    {"blue_png", "blue.png", BinaryData::blue_png, BinaryData::blue_pngSize, 600, 600},
    {"purple_png", "purple.png", BinaryData::purple_png, BinaryData::purple_pngSize, 600, 600},
};

// Unsigned, since 0x89 does not fit a signed char; with no terminating zero, sizeof gives exactly
// the 8 bytes to compare.
const unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

} // namespace

TEST (BinaryData, LookupByResourceName)
{
    for (const auto& r : table)
    {
        SCOPED_TRACE (r.name);
        // Starts at -1 so that a lookup that leaves the size unwritten fails the check.
        int size = -1;
        // Both sides are char pointers, so this compares addresses: the lookup must return the
        // embedded array itself, not a copy.
        EXPECT_EQ (BinaryData::getNamedResource (r.name, size), r.data);
        EXPECT_EQ (size, r.size);
        EXPECT_GT (r.size, 1000);
        EXPECT_EQ (std::memcmp (r.data, pngSignature, sizeof (pngSignature)), 0);
        // Two zero bytes follow the data, outside the count.
        EXPECT_EQ (r.data[r.size], 0);
        EXPECT_EQ (r.data[r.size + 1], 0);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (r.name), r.fileName);
    }
}

TEST (BinaryData, NamesThatAreNotResourceNamesFindNothing)
{
    // Near misses: file names, wrong case, a bare stem, added spaces, the empty string, and bytes
    // above 0x7f, alone or after a complete name.
    const char* const misses[] = {
        "eye.png",  "EYE_PNG",  "Eye_png", "eye_PNG",    "purple.png", "eye",
        "eye_png ", " eye_png", "",        "background", "\xff\xfe",   "eye_png\xc3\xa9",
    };
    for (const char* name : misses)
    {
        SCOPED_TRACE (name);
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }

    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (nullptr), nullptr);
}

TEST (BinaryData, NameArraysHoldTheNineInTableOrder)
{
    // Fatal, because the loop below indexes the nine rows of the table up to this count.
    ASSERT_EQ (BinaryData::namedResourceListSize, 9);
    EXPECT_EQ ((int)(sizeof (table) / sizeof (table[0])), BinaryData::namedResourceListSize);
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], table[i].name) << i;
        EXPECT_STREQ (BinaryData::originalFilenames[i], table[i].fileName) << i;
    }
    // Literal names at both ends catch a reordering made in the table and the arrays alike.
    EXPECT_STREQ (BinaryData::namedResourceList[0], "background_png");
    EXPECT_STREQ (BinaryData::namedResourceList[8], "purple_png");
}

TEST (BinaryData, EveryPictureDecodesToItsSizeWithAlpha)
{
    for (const auto& r : table)
    {
        SCOPED_TRACE (r.name);
        const auto image = juce::ImageFileFormat::loadFrom (r.data, (size_t)r.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), r.width);
        EXPECT_EQ (image.getHeight(), r.height);
        EXPECT_TRUE (image.hasAlphaChannel());
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

        // Through the image cache, as the editor gets them: decoded once, then shared.
        const auto cached = juce::ImageCache::getFromMemory (r.data, r.size);
        EXPECT_EQ (cached.getBounds(), image.getBounds());
        // Image's == compares the shared pixel data, not the colours, so a second decoding would
        // fail here.
        EXPECT_TRUE (juce::ImageCache::getFromMemory (r.data, r.size) == cached);
    }

    const auto background =
        juce::ImageFileFormat::loadFrom (BinaryData::background_png, (size_t)BinaryData::background_pngSize);
    const juce::Image::BitmapData pixels (background, juce::Image::BitmapData::readOnly);
    // The background has an alpha channel, yet each of its 900 x 600 = 540000 pixels must be
    // opaque; the fatal check stops at the first that is not.
    for (int y = 0; y < background.getHeight(); ++y)
        for (int x = 0; x < background.getWidth(); ++x)
            ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 255) << x << ", " << y;
}
