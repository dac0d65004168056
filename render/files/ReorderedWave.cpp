// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/files/ReorderedWave.h"

#include "render/files/RiffChunks.h"

#include <cstring>

namespace tavelo::render::files
{

// Recognises a WAVE file whose data chunk precedes its fmt chunk and presents it as one with the
// usual order. find walks the chunks, builds a new header in memory and keeps the open stream with
// the place of the samples. The static callbacks then serve one virtual file, header first and
// samples after, through a single position they share, so the object must outlive the library's
// use of it.
std::unique_ptr<ReorderedWave> ReorderedWave::find (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;

    char riff[12];
    if (stream->read (riff, 12) != 12 || std::memcmp (riff, "RIFF", 4) != 0 || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return nullptr;

    const auto fileLength = stream->getTotalLength();
    juce::int64 dataAt = -1, dataSize = 0;
    juce::MemoryBlock fmt;

    auto chunks = RiffChunks::over (*stream);
    while (const auto chunk = chunks.next())
    {
        if (chunk->is ("data") && dataAt < 0)
        {
            // The walk began after the 12-byte RIFF header and has counted this chunk's own 8
            // bytes: a data chunk that comes first has its samples at 12 + 8 = 20.
            dataAt = 12 + chunks.position();
            // A declared size that runs past the end of the file is cut to the bytes present.
            dataSize = std::min ((juce::int64)chunk->size, fileLength - dataAt);
        }
        else if (chunk->is ("fmt "))
        {
            if (dataAt < 0 || chunk->size < 16 || chunk->size > 4096 || !chunks.readBody (fmt))
                return nullptr; // the usual order, or nonsense: the library decides
            break;
        }
    }

    if (fmt.isEmpty())
        return nullptr;

    auto reordered = std::make_unique<ReorderedWave>();
    juce::MemoryOutputStream out (reordered->header, false);
    const auto fmtSize = (juce::uint32)fmt.getSize();
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 16-byte fmt and 1000 bytes of samples give
    // 4 + 8 + 16 + 0 + 8 + 1000 = 1036, for 1044 bytes in all.
    out.writeInt ((int)(4 + 8 + fmtSize + (fmtSize & 1) + 8 + (juce::uint32)dataSize));
    out.write ("WAVEfmt ", 8);
    out.writeInt ((int)fmtSize);
    out.write (fmt.getData(), fmt.getSize());
    if ((fmtSize & 1) != 0)
        out.writeByte (0);
    out.write ("data", 4);
    out.writeInt ((int)dataSize);
    // flush trims the block to what was written; its size is the header length that length() and
    // read() count on.
    out.flush();

    reordered->stream = std::move (stream);
    reordered->dataOffset = dataAt;
    reordered->dataLength = dataSize;
    return reordered;
}

sf_count_t ReorderedWave::seek (sf_count_t offset, int whence, void* user)
{
    auto& self = *static_cast<ReorderedWave*> (user);
    const auto base = whence == SEEK_CUR ? self.position : whence == SEEK_END ? self.length() : 0;
    self.position = juce::jlimit<juce::int64> (0, self.length(), base + offset);
    return self.position;
}

sf_count_t ReorderedWave::read (void* destination, sf_count_t count, void* user)
{
    auto& self = *static_cast<ReorderedWave*> (user);
    auto* bytes = static_cast<char*> (destination);
    sf_count_t done = 0;
    const auto headerSize = (juce::int64)self.header.getSize();

    if (self.position < headerSize)
    {
        const auto n = std::min<juce::int64> (count, headerSize - self.position);
        std::memcpy (bytes, static_cast<const char*> (self.header.getData()) + self.position, (size_t)n);
        done += n;
        self.position += n;
    }

    // A read may cross from header to samples: at position 40 of a 44-byte header, a count of 10
    // copies 4 bytes above and takes 6 from dataOffset on.
    const auto wanted = std::min<juce::int64> (count - done, self.length() - self.position);
    if (wanted > 0 && self.stream->setPosition (self.dataOffset + self.position - headerSize))
    {
        const auto n = self.stream->read (bytes + done, (int)wanted);
        if (n > 0)
        {
            done += n;
            self.position += n;
        }
    }
    return done;
}

} // namespace tavelo::render::files
