// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/files/WaveLayout.h"

#include <sndfile.h>

#include <vector>

namespace tavelo::render::files
{

/** Bytes shown to libsndfile as a whole file through its virtual I/O: a block in memory,
    a stretch of a file, or the next bytes of a stream (a pipe, a terminal), which is read
    in order and can seek only where it is. */
class VirtualSoundFile
{
public:
    static std::unique_ptr<VirtualSoundFile> ofMemory (juce::MemoryBlock bytes);

    /** length bytes of the file fd from offset (-1: to its end); takes ownership of fd. */
    static std::unique_ptr<VirtualSoundFile> ofFile (int fd, juce::int64 offset, juce::int64 length);

    /** The next length bytes of the stream fd (-1: all it holds); takes ownership of fd.
        For all it holds with frameBytes given, the audio of a WAV of unknown length: it ends
        where chunks begin that last to the end of the stream. */
    static std::unique_ptr<VirtualSoundFile> ofStream (int fd, juce::int64 length, int frameBytes = 0);

    ~VirtualSoundFile();

    /** Opens the bytes with libsndfile; info as sf_open_virtual takes it. */
    SNDFILE* open (SF_INFO& info);

    /** A stream's bytes after this stretch, the unread rest of the stretch skipped. */
    ByteReader readerAfter();

    bool isStream() const { return stream; }

private:
    VirtualSoundFile() = default;
    juce::int64 size() const;
    size_t readFromFd (void* into, size_t count, juce::int64 at);
    size_t readHeldBack (char* into, size_t count);

    static sf_count_t getLength (void*);
    static sf_count_t seek (sf_count_t offset, int whence, void*);
    static sf_count_t read (void* into, sf_count_t count, void*);
    static sf_count_t write (const void*, sf_count_t, void*);
    static sf_count_t tell (void*);

    juce::MemoryBlock memory;
    int fd = -1;
    bool stream = false;
    juce::int64 offset = 0, length = -1, position = 0;

    // A stream of unknown length read ahead by as much as chunks after its audio may take.
    int frameBytes = 0;
    std::vector<char> ahead;
    size_t aheadStart = 0;
    bool ended = false;
};

} // namespace tavelo::render::files
