// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

namespace tavelo::render::files
{

/** A RIFF WAVE file whose data chunk comes before its fmt chunk, which is valid RIFF but
    which libsndfile refuses, shown to the library as a file with the fmt chunk first: a
    header made here followed by the original file's sample data, through libsndfile's
    virtual I/O. Written here because the library has no option for it. */
struct ReorderedWave
{
    juce::MemoryBlock header;
    std::unique_ptr<juce::FileInputStream> stream;
    juce::int64 dataOffset = 0, dataLength = 0, position = 0;

    static std::unique_ptr<ReorderedWave> find (const juce::File& file);

    juce::int64 length() const { return (juce::int64)header.getSize() + dataLength; }

    static sf_count_t getLength (void* self) { return static_cast<ReorderedWave*> (self)->length(); }

    static sf_count_t seek (sf_count_t offset, int whence, void* user);
    static sf_count_t read (void* destination, sf_count_t count, void* user);
    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* user) { return static_cast<ReorderedWave*> (user)->position; }
};

} // namespace tavelo::render::files
