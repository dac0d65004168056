// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/files/WaveLayout.h"

#include <cstring>

namespace tavelo::render::files
{

namespace
{

// Walks the chunks of a WAVE header until the data chunk, noting a 64-bit size from ds64 on the
// way, and reports where the audio starts and how much was declared. It only ever reads forward,
// so pipes work as well as files. Counting what follows the audio needs a reader already standing
// at the end of the declared bytes.
constexpr juce::int64 largestHeader = 16 << 20; // chunks before the audio, read through here

} // namespace

bool WaveLayout::isPlaceholder (juce::uint64 size, bool sixtyFourBits)
{
    if (size == 0)
        return true;
    if (sixtyFourBits)
        return size >= 0x7FFFFFFFFFFFF000ull;
    // Sizes between the two ranges are real ones: 0x80000000, exactly 2 GiB, is not a placeholder.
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

    std::optional<juce::uint64> ds64DataSize;
    RiffChunks chunks (take);
    while (const auto chunk = chunks.next())
    {
        if (chunk->is ("data"))
        {
            WaveLayout layout;
            // Chunk positions count from after the 12-byte RIFF header. A 16-byte fmt chunk and
            // the data header take 8 + 16 + 8 = 32 bytes, so the audio starts at 44.
            layout.dataOffset = 12 + chunks.position();
            // The ds64 size counts only when the 32-bit field is all ones. Without a ds64 chunk,
            // that field is itself judged a placeholder.
            const bool fromDs64 = rf64 && chunk->size == 0xFFFFFFFFu && ds64DataSize.has_value();
            const auto declared = fromDs64 ? *ds64DataSize : chunk->size;
            layout.placeholder = isPlaceholder (declared, fromDs64);
            layout.declaredBytes = (juce::int64)std::min<juce::uint64> (declared, 0x7FFFFFFFFFFFFFFFull);
            return layout;
        }

        if (12 + chunks.position() + chunk->padded() > largestHeader)
            return std::nullopt;

        if (chunk->is ("ds64"))
        {
            juce::MemoryBlock bytes;
            if (!chunks.readBody (bytes))
                return std::nullopt;
            // The data size is the second 8-byte field of ds64, so the body must hold at least 16
            // bytes.
            if (bytes.getSize() >= 16)
                ds64DataSize = RiffChunks::littleEndian (static_cast<const unsigned char*> (bytes.getData()) + 8, 8);
        }
    }
    return std::nullopt;
}

juce::int64 WaveLayout::countBytesOutsideChunks (const ByteReader& reader) const
{
    // Left unread, the pad byte would shift each following chunk header by one.
    if ((declaredBytes & 1) != 0)
    {
        char pad = 0; // after an odd-sized chunk
        reader (&pad, 1);
    }

    return RiffChunks (reader).countBytesOutsideChunks();
}

} // namespace tavelo::render::files
