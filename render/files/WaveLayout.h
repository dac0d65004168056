// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/files/RiffChunks.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace tavelo::render::files
{

/** Where a RIFF WAVE (or RF64/BW64) file keeps its audio: read here because libsndfile
    does not say what the header declared once it has read past it, reads RF64 from a pipe
    misaligned, and takes a placeholder size at its word. */
struct WaveLayout
{
    juce::int64 dataOffset = 0;    // the first byte of the audio
    juce::int64 declaredBytes = 0; // the data chunk's size, from ds64 for RF64
    bool placeholder = false;      // a size a writer puts where it cannot come back to

    /** Reads the header from the start of a file or stream, up to and including the data
        chunk's header; every byte read is appended to header when given. nullopt when it
        is not a little-endian WAVE file with a data chunk. */
    static std::optional<WaveLayout> read (const ByteReader& reader, juce::MemoryBlock* header = nullptr);

    /** Whether a data size is a placeholder: 0, or one of the all-ones sizes written for
        "unknown" (0xFFFFFFFF, 0x7FFFFFFF, 0x7FFFF000 and their neighbours). */
    static bool isPlaceholder (juce::uint64 size, bool sixtyFourBits);

    /** Reads on from the end of the declared data to the end of the file or stream and
        returns how many bytes there are not in well-formed chunks. */
    juce::int64 countBytesOutsideChunks (const ByteReader& reader) const;

    /** The most bytes of chunks after audio of a placeholder size that are told apart from
        it; more are taken for audio. */
    static constexpr juce::int64 largestTrailer = 16 << 20;
};

} // namespace tavelo::render::files
