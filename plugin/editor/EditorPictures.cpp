// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/EditorPictures.h"

#include "BinaryData.h"

namespace tavelo::editor
{

namespace
{

struct EmbeddedPicture
{
    const char* data;
    int size;
};

// In the order of EditorPictures::Picture.
const std::array<EmbeddedPicture, EditorPictures::numPictures> embedded{{
    {BinaryData::background_png, BinaryData::background_pngSize},
    {BinaryData::eye_png, BinaryData::eye_pngSize},
    {BinaryData::pupil_png, BinaryData::pupil_pngSize},
    {BinaryData::red_png, BinaryData::red_pngSize},
    {BinaryData::orange_png, BinaryData::orange_pngSize},
    {BinaryData::yellow_png, BinaryData::yellow_pngSize},
    {BinaryData::green_png, BinaryData::green_pngSize},
    {BinaryData::blue_png, BinaryData::blue_pngSize},
    {BinaryData::purple_png, BinaryData::purple_pngSize},
}};

} // namespace

EditorPictures::EditorPictures()
{
    // One thread a picture: decoding is most of an editor's first opening, and the pictures
    // take a few milliseconds each side by side instead of a hundred one after another.
    for (size_t i = 0; i < embedded.size(); ++i)
        decoding[i] = std::async (std::launch::async, [picture = embedded[i]]
                                  { return juce::ImageFileFormat::loadFrom (picture.data, (size_t)picture.size); });
}

// Shut down at once after the first instance (a host's scan), it waits for the decoding.
EditorPictures::~EditorPictures()
{
    clearSingletonInstance();
}

void EditorPictures::prepare()
{
    getInstance();
}

size_t EditorPictures::sizeOf (Picture picture)
{
    return (size_t)embedded[(size_t)picture].size;
}

const char* EditorPictures::bytesOf (Picture picture)
{
    return embedded[(size_t)picture].data;
}

const juce::Image& EditorPictures::get (Picture picture)
{
    auto& future = decoding[(size_t)picture];
    if (future.valid())
        decoded[(size_t)picture] = future.get();
    return decoded[(size_t)picture];
}

} // namespace tavelo::editor
