// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <optional>

namespace tavelo::render::files
{

/** Reads the next bytes of a file or stream into a buffer; returns how many it got, fewer
    than asked only at the end. */
using ByteReader = std::function<size_t (void* into, size_t count)>;

/** Passes over the next count bytes without reading them where it can (a seek); returns how
    many there were, fewer only at the end. */
using ByteSkipper = std::function<juce::int64 (juce::int64 count)>;

/** The one reader of RIFF chunks (and AIFF's, the same with big-endian sizes), for every
    place that walks them (the header before the audio, a fmt chunk after the data, what
    follows the audio, the frames an AIFF header claims): the chunks in order, each
    header read, each body read or passed over. Written here because libsndfile does not
    say what a header declared, nor where it stopped. */
class RiffChunks
{
public:
    struct Chunk
    {
        std::array<char, 4> id{};
        juce::uint64 size = 0;

        bool is (const char* name) const;
        /** The size with the pad byte that follows an odd-sized body. */
        juce::int64 padded() const { return (juce::int64) (size + (size & 1)); }
    };

    /** A walk from the reader's current place; skipper passes over bodies (by default they
        are read and dropped). bigEndian: the sizes of AIFF's chunks (IFF), not RIFF's. */
    explicit RiffChunks (ByteReader reader, ByteSkipper skipper = {}, bool bigEndian = false);

    /** A walk through a seekable stream from its position, bodies passed over by seeking. */
    static RiffChunks over (juce::InputStream& stream, bool bigEndian = false);

    /** The next chunk's header, after the rest of the chunk before (body and pad byte):
        nullopt at the end or where the next bytes are no chunk header. */
    std::optional<Chunk> next();

    /** The current chunk's whole body (callers bound its size), read; false when the file
        ends first. */
    bool readBody (juce::MemoryBlock& into);

    /** Bytes walked through so far, read or passed over. */
    juce::int64 position() const { return walked; }

    /** Walks on to the end and returns how many bytes there are not in well-formed chunks
        (a last chunk may lack its pad byte; one that runs past the end is none). */
    juce::int64 countBytesOutsideChunks();

    /** Whether 4 bytes can name a chunk: printable ASCII. */
    static bool isChunkId (const unsigned char* id);

    /** Where, in bytes that run to the end of a file or stream, chunks begin that last to
        that end: the first place at a whole frame (frames of frameBytes, counted from
        start, which is an even number of bytes into the audio) from which every byte is in a
        well-formed chunk. size when there is none. */
    static size_t findTrailingChunks (const char* bytes, size_t size, int frameBytes);

    /** Reads an unsigned little-endian number of count bytes. */
    static juce::uint64 littleEndian (const unsigned char* bytes, int count);

    /** Reads an unsigned big-endian number of count bytes. */
    static juce::uint64 bigEndian (const unsigned char* bytes, int count);

private:
    juce::int64 pass (juce::int64 count);

    ByteReader reader;
    ByteSkipper skipper;
    bool sizesBigEndian = false;
    juce::int64 walked = 0;
    Chunk current;
    juce::int64 unwalked = 0;         // of the current chunk's body and pad byte
    juce::int64 strayHeaderBytes = 0; // read where a header was due and none was
};

} // namespace tavelo::render::files
