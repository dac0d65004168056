// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/files/VirtualSoundFile.h"

#include "render/files/FileHelpers.h"

#include <cstring>
#include <unistd.h>

namespace tavelo::render::files
{

namespace
{

/** A stream of unknown length reports this much to libsndfile, which reads until it ends. */
constexpr juce::int64 unboundedLength = std::numeric_limits<juce::int64>::max() / 4;

} // namespace

// Serves bytes to libsndfile through virtual I/O callbacks, from a memory block, a stretch of a
// file or a stream consumed in order. The static makers set the fields that later choose the path,
// and open passes the object itself as the callbacks' user pointer, so it must outlive the
// SNDFILE. Each read goes to memory or to readFromFd, then moves position, which seek and tell
// share. Once libsndfile is done with a stream, readerAfter carries on from the same descriptor
// and the same buffered bytes.
std::unique_ptr<VirtualSoundFile> VirtualSoundFile::ofMemory (juce::MemoryBlock bytes)
{
    std::unique_ptr<VirtualSoundFile> file (new VirtualSoundFile());
    file->memory = std::move (bytes);
    file->length = (juce::int64)file->memory.getSize();
    return file;
}

std::unique_ptr<VirtualSoundFile> VirtualSoundFile::ofFile (int fd, juce::int64 offset, juce::int64 length)
{
    std::unique_ptr<VirtualSoundFile> file (new VirtualSoundFile());
    file->fd = fd;
    file->offset = offset;
    const auto end = (juce::int64)::lseek (fd, 0, SEEK_END);
    // With length -1, a file of 1000 bytes and offset 44 give 956. An offset past the end, or a
    // failed lseek, gives 0.
    file->length = length < 0 ? std::max<juce::int64> (0, end - offset) : length;
    return file;
}

std::unique_ptr<VirtualSoundFile> VirtualSoundFile::ofStream (int fd, juce::int64 length, int frameBytes)
{
    std::unique_ptr<VirtualSoundFile> file (new VirtualSoundFile());
    file->fd = fd;
    file->stream = true;
    file->length = length;
    // A known length already says where the audio ends, so zero here sends reads straight to
    // readAll.
    file->frameBytes = length < 0 ? frameBytes : 0;
    return file;
}

VirtualSoundFile::~VirtualSoundFile()
{
    if (fd >= 0)
        ::close (fd);
}

SNDFILE* VirtualSoundFile::open (SF_INFO& info)
{
    static SF_VIRTUAL_IO io{&getLength, &seek, &read, &write, &tell};
    return sf_open_virtual (&io, SFM_READ, &info, this);
}

juce::int64 VirtualSoundFile::size() const
{
    // Callers subtract position from this and compare against it, so the -1 of an unknown length
    // must not reach them: read would clamp each request to nothing.
    return length < 0 ? unboundedLength : length;
}

size_t VirtualSoundFile::readFromFd (void* into, size_t count, juce::int64 at)
{
    if (frameBytes > 0)
        return readHeldBack (static_cast<char*> (into), count);

    // Whole requests: libsndfile takes a short read for the end of the audio.
    return readAll (fd, into, count, stream ? -1 : at);
}

size_t VirtualSoundFile::readHeldBack (char* into, size_t count)
{
    // Bytes are handed on only while more than the largest trailer follows them, so that
    // chunks after the audio are known for what they are before the audio reaches them.
    constexpr auto margin = (size_t)WaveLayout::largestTrailer;
    // The margin is 16 MiB, so a request for 4096 bytes reads on until 16781312 unread bytes are
    // buffered or the stream ends. After the end, the remainder is handed out with no margin kept.
    while (!ended && ahead.size() - aheadStart < count + margin)
    {
        const auto had = ahead.size();
        const size_t portion = 1 << 16;
        ahead.resize (had + portion);
        const auto got = readAll (fd, ahead.data() + had, portion);
        ahead.resize (had + got);
        // A portion short of 65536 bytes means the stream is over, and only then can chunks that
        // last to its end be looked for.
        if (got < portion)
        {
            ended = true;
            // From a whole frame an even number of bytes into the audio.
            const auto pair = (juce::int64) (2 * frameBytes);
            // position still belongs to the byte at aheadStart, since callers advance it after
            // this returns. With frameBytes 6 the pair is 12, so position 100 skips 8 bytes and
            // the search starts at 108.
            const auto skip = (size_t)((pair - position % pair) % pair);
            if (aheadStart + skip < ahead.size())
            {
                const auto from = aheadStart + skip;
                // Cutting the buffer here drops the trailing chunks, so they are never delivered
                // as samples.
                ahead.resize (from +
                              RiffChunks::findTrailingChunks (ahead.data() + from, ahead.size() - from, frameBytes));
            }
        }
    }

    const auto n = std::min (count, ahead.size() - aheadStart);
    std::memcpy (into, ahead.data() + aheadStart, n);
    aheadStart += n;
    // Erasing moves all the unread bytes down, so it waits until 4 MiB have been consumed rather
    // than happening on each read.
    if (aheadStart >= margin / 4)
    {
        ahead.erase (ahead.begin(), ahead.begin() + (long)aheadStart);
        aheadStart = 0;
    }
    return n;
}

sf_count_t VirtualSoundFile::getLength (void* user)
{
    return static_cast<VirtualSoundFile*> (user)->size();
}

sf_count_t VirtualSoundFile::seek (sf_count_t offset, int whence, void* user)
{
    auto& self = *static_cast<VirtualSoundFile*> (user);
    const auto base = whence == SEEK_CUR ? self.position : whence == SEEK_END ? self.size() : 0;
    const auto wanted = base + offset;
    // A stream accepts a seek only to where it already stands; other sources accept 0 up to and
    // including their size. A refused seek leaves position unchanged.
    if (wanted < 0 || wanted > self.size() || (self.stream && wanted != self.position))
        return -1;
    self.position = wanted;
    return self.position;
}

sf_count_t VirtualSoundFile::read (void* into, sf_count_t count, void* user)
{
    auto& self = *static_cast<VirtualSoundFile*> (user);
    // At position 900 of 1000, a request for 4096 bytes becomes 100. A negative count becomes 0.
    const auto wanted = (size_t)std::max<juce::int64> (0, std::min<juce::int64> (count, self.size() - self.position));
    size_t got = 0;
    // ofMemory leaves fd at -1, which selects the copy from memory.
    if (self.fd < 0)
    {
        got = wanted;
        std::memcpy (into, static_cast<const char*> (self.memory.getData()) + self.position, got);
    }
    else
    {
        got = self.readFromFd (into, wanted, self.offset + self.position);
    }
    self.position += (juce::int64)got;
    return (sf_count_t)got;
}

sf_count_t VirtualSoundFile::write (const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t VirtualSoundFile::tell (void* user)
{
    return static_cast<VirtualSoundFile*> (user)->position;
}

ByteReader VirtualSoundFile::readerAfter()
{
    jassert (stream);
    // A stream cannot seek, so the rest is read and thrown away: length 1000 at position 900
    // discards 100 bytes. An unknown length of -1 is never above position and skips nothing.
    if (length > position)
    {
        char buffer[65536];
        while (position < length)
        {
            const auto wanted = (size_t)std::min<juce::int64> ((juce::int64)sizeof (buffer), length - position);
            const auto got = readFromFd (buffer, wanted, 0);
            position += (juce::int64)got;
            if (got < wanted)
                break;
        }
    }
    // The reader holds this object's pointer and uses its descriptor, so it must not be called
    // after the object is destroyed.
    return [this] (void* into, size_t count) { return readFromFd (into, count, 0); };
}

} // namespace tavelo::render::files
