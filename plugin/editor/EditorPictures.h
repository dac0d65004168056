// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <future>

namespace tavelo::editor
{

/** The editor's nine pictures, decoded once in the process for every instance. The first
    processor made starts decoding them on background threads (off the audio thread, before any
    editor opens), and the first editor to open waits for what is left. They go when JUCE shuts
    down in the process (the plug-in is unloaded). */
class EditorPictures : private juce::DeletedAtShutdown
{
public:
    enum Picture
    {
        background,
        eye,
        pupil,
        red,
        orange,
        yellow,
        green,
        blue,
        purple,
        numPictures
    };

    /** Starts decoding the pictures, unless that has begun. Any thread. */
    static void prepare();

    /** The picture's PNG bytes as compiled in. */
    static size_t sizeOf (Picture);
    static const char* bytesOf (Picture);

    EditorPictures();
    ~EditorPictures() override;

    JUCE_DECLARE_SINGLETON_INLINE (EditorPictures, false)

    /** The picture, decoded: waits for its decoding if that has not finished. Message thread. */
    const juce::Image& get (Picture);

private:
    std::array<std::future<juce::Image>, numPictures> decoding;
    std::array<juce::Image, numPictures> decoded;

    JUCE_DECLARE_NON_COPYABLE (EditorPictures)
};

} // namespace tavelo::editor
