// SPDX-License-Identifier: AGPL-3.0-or-later
#include "files/VirtualSoundFile.h"

#include "files/FileHelpers.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace tavelo::render
{

namespace
{

/** A stream of unknown length reports this much to libsndfile, which reads until it ends. */
constexpr juce::int64 unboundedLength = std::numeric_limits<juce::int64>::max() / 4;

} // namespace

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
    file->length = length < 0 ? std::max<juce::int64> (0, end - offset) : length;
    return file;
}

std::unique_ptr<VirtualSoundFile> VirtualSoundFile::ofStream (int fd, juce::int64 length)
{
    std::unique_ptr<VirtualSoundFile> file (new VirtualSoundFile());
    file->fd = fd;
    file->stream = true;
    file->length = length;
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
    return length < 0 ? unboundedLength : length;
}

size_t VirtualSoundFile::readFromFd (void* into, size_t count, juce::int64 at)
{
    // Whole requests: libsndfile takes a short read for the end of the audio.
    return readAll (fd, into, count, stream ? -1 : at);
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
    if (wanted < 0 || wanted > self.size() || (self.stream && wanted != self.position))
        return -1;
    self.position = wanted;
    return self.position;
}

sf_count_t VirtualSoundFile::read (void* into, sf_count_t count, void* user)
{
    auto& self = *static_cast<VirtualSoundFile*> (user);
    const auto wanted = (size_t)std::max<juce::int64> (0, std::min<juce::int64> (count, self.size() - self.position));
    size_t got = 0;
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
    return [this] (void* into, size_t count) { return readFromFd (into, count, 0); };
}

int relayStream (int fd, juce::MemoryBlock alreadyRead)
{
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC) != 0)
    {
        ::close (fd);
        return -1;
    }

    std::thread (
        [source = fd, sink = ends[1], first = std::move (alreadyRead)]
        {
            // A reader that stops early closes its end: the write then fails, with no SIGPIPE
            // ending the process.
            sigset_t pipeSignal;
            sigemptyset (&pipeSignal);
            sigaddset (&pipeSignal, SIGPIPE);
            pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

            char buffer[65536];
            for (bool open = writeAll (sink, static_cast<const char*> (first.getData()), first.getSize()); open;)
            {
                const auto got = ::read (source, buffer, sizeof (buffer));
                if (got < 0 && errno == EINTR)
                    continue;
                open = got > 0 && writeAll (sink, buffer, (size_t)got);
            }
            ::close (sink);
            ::close (source);
        })
        .detach();

    return ends[0];
}

} // namespace tavelo::render
