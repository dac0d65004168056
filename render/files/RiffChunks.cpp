// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/files/RiffChunks.h"

#include <cstring>
#include <limits>
#include <utility>

namespace tavelo::render::files
{

// Walks a chunked file header by header over a reader, and a skipper where seeking is possible.
// next() first passes what is left of the chunk before, then reads 8 bytes and remembers the
// chunk, whose body readBody may fetch before the following next(). unwalked holds how much of the
// current chunk is still ahead, and walked grows with each read or skip. findTrailingChunks works
// apart from this, on bytes already in memory.
bool RiffChunks::Chunk::is (const char* name) const
{
    return std::memcmp (id.data(), name, 4) == 0;
}

RiffChunks::RiffChunks (ByteReader source, ByteSkipper passOver, bool bigEndianSizes)
    : reader (std::move (source))
    , skipper (std::move (passOver))
    , sizesBigEndian (bigEndianSizes)
{
}

RiffChunks RiffChunks::over (juce::InputStream& stream, bool bigEndianSizes)
{
    const auto length = stream.getTotalLength();
    return RiffChunks ([&stream] (void* into, size_t count)
                       { return (size_t)std::max (0, stream.read (into, (int)count)); },
                       [&stream, length] (juce::int64 count)
                       {
                           // Stops at the stream's end and returns the distance really moved, so
                           // that callers can tell a truncated body from a whole one.
                           const auto from = stream.getPosition();
                           const auto to = std::min (length, from + count);
                           return stream.setPosition (to) ? to - from : 0;
                       },
                       bigEndianSizes);
}

juce::uint64 RiffChunks::bigEndian (const unsigned char* bytes, int count)
{
    juce::uint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

juce::uint64 RiffChunks::littleEndian (const unsigned char* bytes, int count)
{
    juce::uint64 value = 0;
    // Starts from the last byte, the most significant: 10 01 00 00 in hex gives 0x110, or 272.
    for (int i = count; --i >= 0;)
        value = (value << 8) | bytes[i];
    return value;
}

bool RiffChunks::isChunkId (const unsigned char* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return false;
    return true;
}

juce::int64 RiffChunks::pass (juce::int64 count)
{
    juce::int64 done = 0;
    if (skipper)
    {
        done = skipper (count);
    }
    else
    {
        // Without a skipper the bytes are read and dropped in pieces, and a short read means the
        // end.
        char buffer[65536];
        while (done < count)
        {
            const auto wanted = (size_t)std::min<juce::int64> ((juce::int64)sizeof (buffer), count - done);
            const auto got = reader (buffer, wanted);
            done += (juce::int64)got;
            if (got < wanted)
                break;
        }
    }
    walked += done;
    return done;
}

std::optional<RiffChunks::Chunk> RiffChunks::next()
{
    // unwalked is cleared before passing, so that a later call does not skip the same bytes again.
    // Passing nothing at all means the end was reached.
    if (unwalked > 0 && pass (std::exchange (unwalked, 0)) == 0)
        return std::nullopt;

    unsigned char header[8];
    const auto got = reader (header, 8);
    walked += (juce::int64)got;
    // Kept for countBytesOutsideChunks: bytes taken as a header that were none still belong to its
    // count.
    strayHeaderBytes = got == 8 && isChunkId (header) ? 0 : (juce::int64)got;
    if (got != 8 || !isChunkId (header))
        return std::nullopt;

    std::memcpy (current.id.data(), header, 4);
    current.size = sizesBigEndian ? bigEndian (header + 4, 4) : littleEndian (header + 4, 4);
    unwalked = current.padded();
    return current;
}

bool RiffChunks::readBody (juce::MemoryBlock& into)
{
    const auto size = (juce::int64)current.size;
    into.setSize ((size_t)size);
    const auto got = (juce::int64)reader (into.getData(), (size_t)size);
    walked += got;
    // A 17-byte body leaves 18 - 17 = 1 byte for next() to pass; after a short read nothing is
    // left.
    unwalked = got < size ? 0 : current.padded() - size; // the pad byte, passed over next
    return got == size;
}

juce::int64 RiffChunks::countBytesOutsideChunks()
{
    while (true)
    {
        if (unwalked > 0)
        {
            // A last chunk may lack its pad byte; one that runs past the end is no chunk.
            const auto rest = std::exchange (unwalked, 0);
            const auto body = pass (rest);
            // For a size of 5, rest is 6: passing 5 bytes is enough, but passing 4 counts the
            // chunk as outside, 8 + 4 = 12 bytes.
            if (body < rest - (juce::int64) (current.size & 1))
                return 8 + body;
        }

        // Once a header fails, everything from its first byte to the end counts as outside.
        if (!next().has_value())
            return strayHeaderBytes + (strayHeaderBytes > 0 ? pass (std::numeric_limits<juce::int64>::max()) : 0);
    }
}

size_t RiffChunks::findTrailingChunks (const char* bytes, size_t size, int frameBytes)
{
    const auto* data = reinterpret_cast<const unsigned char*> (bytes);
    const auto lastsToTheEnd = [&] (size_t at)
    {
        // Header by header to the end: it must be reached exactly, or one pad byte short.
        while (at + 8 <= size && isChunkId (data + at))
        {
            const auto body = littleEndian (data + at + 4, 4);
            // Summed in 64 bits, so a large declared size cannot wrap around and look like a fit.
            // A 5-byte body at 0 ends at 14, and a size of 13 is accepted too.
            const auto end = (juce::uint64)at + 8 + body + (body & 1);
            if (end == size || (end == size + 1 && (body & 1) != 0))
                return true;
            if (end > size)
                return false;
            at = (size_t)end;
        }
        return false;
    };

    const auto step = (size_t)std::max (1, frameBytes);
    for (size_t at = 0; at + 8 <= size; at += step)
    {
        if (lastsToTheEnd (at))
            return at;
        // After audio of an odd size, its pad byte.
        if ((at & 1) != 0 && data[at] == 0 && lastsToTheEnd (at + 1))
            return at;
    }
    return size;
}

} // namespace tavelo::render::files
