// The embedded picture table: the lookups by name, the fixed name hashes, both name arrays
// and the pictures themselves as JUCE decodes them.
#include "BinaryData.h"
#include "processor/PluginProcessor.h"

#include <cstring>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{

struct Resource
{
    const char* name;
    const char* fileName;
    const char* data;
    int size;
    juce::uint32 hash;
    int width, height;
};

const Resource table[] = {
    {"background_png", "background.png", BinaryData::background_png, BinaryData::background_pngSize, 0x551aef98, 900,
     600},
    {"eye_png", "eye.png", BinaryData::eye_png, BinaryData::eye_pngSize, 0xb30beb1b, 1024, 512},
    {"pupil_png", "pupil.png", BinaryData::pupil_png, BinaryData::pupil_pngSize, 0x35dfa3d8, 512, 512},
    {"red_png", "red.png", BinaryData::red_png, BinaryData::red_pngSize, 0x408de97b, 600, 600},
    {"orange_png", "orange.png", BinaryData::orange_png, BinaryData::orange_pngSize, 0xbf104098, 600, 600},
    {"yellow_png", "yellow.png", BinaryData::yellow_png, BinaryData::yellow_pngSize, 0xddf9ebde, 600, 600},
    {"green_png", "green.png", BinaryData::green_png, BinaryData::green_pngSize, 0x7b3876ed, 600, 600},
    {"blue_png", "blue.png", BinaryData::blue_png, BinaryData::blue_pngSize, 0xe2b754c4, 600, 600},
    {"purple_png", "purple.png", BinaryData::purple_png, BinaryData::purple_pngSize, 0xc86fab26, 600, 600},
};

/** The lookup's rule: hash = 31 * hash + byte, bytes counted as signed, wrapping in 32 bits. */
juce::uint32 nameHash (const char* name)
{
    juce::uint32 hash = 0;
    for (; *name != 0; ++name)
        hash = 31u * hash + (juce::uint32) (juce::int32) (signed char)*name;
    return hash;
}

const unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

} // namespace

TEST (BinaryData, LookupByResourceName)
{
    for (const auto& r : table)
    {
        SCOPED_TRACE (r.name);
        int size = -1;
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

TEST (BinaryData, LookupComparesTheNameHashOnly)
{
    for (const auto& r : table)
    {
        SCOPED_TRACE (r.name);
        EXPECT_EQ (nameHash (r.name), r.hash);

        // Another string with the same hash: raise the first byte by one and lower the second
        // by 31. The data lookup goes by the hash and finds the resource; the file-name lookup
        // compares whole names and does not.
        std::string twin (r.name);
        twin[0] = (char)(twin[0] + 1);
        twin[1] = (char)(twin[1] - 31);
        ASSERT_EQ (nameHash (twin.c_str()), r.hash);
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (twin.c_str(), size), r.data) << twin;
        EXPECT_EQ (size, r.size);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (twin.c_str()), nullptr) << twin;
    }

    // The hash of a null or empty name is 0, which no resource has.
    EXPECT_EQ (nameHash (""), 0u);
    for (const auto& r : table)
        EXPECT_NE (r.hash, 0u);

    // Bytes above 0x7f count as negative: "\xe9" hashes to -23, not 233.
    EXPECT_EQ (nameHash ("\xe9"), (juce::uint32)-23);
}

TEST (BinaryData, NameArraysHoldTheNineInTableOrder)
{
    ASSERT_EQ (BinaryData::namedResourceListSize, 9);
    EXPECT_EQ ((int)(sizeof (table) / sizeof (table[0])), BinaryData::namedResourceListSize);
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], table[i].name) << i;
        EXPECT_STREQ (BinaryData::originalFilenames[i], table[i].fileName) << i;
    }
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
        EXPECT_TRUE (juce::ImageCache::getFromMemory (r.data, r.size) == cached);
    }

    const auto background =
        juce::ImageFileFormat::loadFrom (BinaryData::background_png, (size_t)BinaryData::background_pngSize);
    const juce::Image::BitmapData pixels (background, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < background.getHeight(); ++y)
        for (int x = 0; x < background.getWidth(); ++x)
            ASSERT_EQ (pixels.getPixelColour (x, y).getAlpha(), 255) << x << ", " << y;
}
