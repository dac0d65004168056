// SPDX-License-Identifier: AGPL-3.0-or-later
#include "files/WaveLayout.h"

#include <cstring>

namespace tavelo::render
{

namespace
{

constexpr juce::int64 largestHeader = 16 << 20; // chunks before the audio, read through here

juce::uint64 littleEndian (const unsigned char* bytes, int count)
{
    juce::uint64 value = 0;
    for (int i = count; --i >= 0;)
        value = (value << 8) | bytes[i];
    return value;
}

bool isChunkId (const unsigned char* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return false;
    return true;
}

/** Reads and drops count bytes; returns how many there were. */
juce::int64 skip (const ByteReader& reader, juce::int64 count, juce::MemoryBlock* keep = nullptr)
{
    char buffer[65536];
    juce::int64 done = 0;
    while (done < count)
    {
        const auto wanted = (size_t)std::min<juce::int64> ((juce::int64)sizeof (buffer), count - done);
        const auto got = reader (buffer, wanted);
        if (keep != nullptr)
            keep->append (buffer, got);
        done += (juce::int64)got;
        if (got < wanted)
            break;
    }
    return done;
}

} // namespace

bool WaveLayout::isPlaceholder (juce::uint64 size, bool sixtyFourBits)
{
    if (size == 0)
        return true;
    if (sixtyFourBits)
        return size >= 0x7FFFFFFFFFFFF000ull;
    return (size >= 0x7FFFF000u && size <= 0x7FFFFFFFu) || size >= 0xFFFFF000u;
}

std::optional<WaveLayout> WaveLayout::read (const ByteReader& reader, juce::MemoryBlock* header)
{
    // Every byte read is kept when asked, whatever the outcome: a stream cannot give it back.
    const ByteReader take = [&] (void* into, size_t count)
    {
        const auto got = reader (into, count);
        if (header != nullptr)
            header->append (into, got);
        return got;
    };

    unsigned char riff[12];
    if (take (riff, 12) != 12)
        return std::nullopt;

    const bool rf64 = std::memcmp (riff, "RF64", 4) == 0 || std::memcmp (riff, "BW64", 4) == 0;
    if (!(rf64 || std::memcmp (riff, "RIFF", 4) == 0) || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return std::nullopt;

    WaveLayout layout;
    std::optional<juce::uint64> ds64DataSize;
    layout.dataOffset = 12;

    while (layout.dataOffset < largestHeader)
    {
        unsigned char chunk[8];
        if (take (chunk, 8) != 8)
            return std::nullopt;
        layout.dataOffset += 8;

        const auto size = littleEndian (chunk + 4, 4);
        if (std::memcmp (chunk, "data", 4) == 0)
        {
            const bool fromDs64 = rf64 && size == 0xFFFFFFFFu && ds64DataSize.has_value();
            const auto declared = fromDs64 ? *ds64DataSize : size;
            layout.placeholder = isPlaceholder (declared, fromDs64);
            layout.declaredBytes = (juce::int64)std::min<juce::uint64> (declared, 0x7FFFFFFFFFFFFFFFull);
            return layout;
        }

        const auto body = (juce::int64) (size + (size & 1));
        if (!isChunkId (chunk) || layout.dataOffset + body > largestHeader)
            return std::nullopt;

        const bool isDs64 = std::memcmp (chunk, "ds64", 4) == 0;
        juce::MemoryBlock bytes;
        if (skip (take, body, isDs64 ? &bytes : nullptr) != body)
            return std::nullopt;
        layout.dataOffset += body;

        if (isDs64 && size >= 16)
            ds64DataSize = littleEndian (static_cast<const unsigned char*> (bytes.getData()) + 8, 8);
    }
    return std::nullopt;
}

juce::int64 WaveLayout::countBytesOutsideChunks (const ByteReader& reader) const
{
    if ((declaredBytes & 1) != 0)
        skip (reader, 1); // the pad byte after an odd-sized chunk

    while (true)
    {
        unsigned char chunk[8];
        const auto got = (juce::int64)reader (chunk, 8);
        if (got == 0)
            return 0;

        const auto size = got == 8 ? (juce::int64)littleEndian (chunk + 4, 4) : 0;
        if (got == 8 && isChunkId (chunk))
        {
            // A last chunk may lack its pad byte; one that runs past the end is no chunk.
            const auto body = skip (reader, size + (size & 1));
            if (body >= size)
                continue;
            return 8 + body;
        }
        return got + skip (reader, std::numeric_limits<juce::int64>::max());
    }
}

} // namespace tavelo::render
