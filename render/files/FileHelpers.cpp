// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/files/FileHelpers.h"

#include "render/files/NativeNames.h"
#include "render/files/PendingFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo::render::files
{

// Small POSIX helpers around writing output: they tell files apart, check a destination before
// work starts, and move bytes through descriptors. checkDestination looks without creating
// anything, while writePicture goes on to fill a pending file by way of writeAll. The functions
// share no state here; failures come back as return values, with a message in error where there is
// one.
std::optional<FileIdentity> identify (const std::filesystem::path& path)
{
    struct stat info = {};
    if (::stat (path.c_str(), &info) != 0)
        return std::nullopt;
    return std::make_pair (info.st_dev, info.st_ino);
}

std::optional<FileIdentity> identifyDescriptor (int fd)
{
    struct stat info = {};
    if (::fstat (fd, &info) != 0)
        return std::nullopt;
    return std::make_pair (info.st_dev, info.st_ino);
}

/** A file with no name, in the folder for temporary files: whatever ends the program, the
    system frees it. -1 with error set when none can be made. */
int createUnnamedFile (juce::String& error)
{
    const char* folder = std::getenv ("TMPDIR");
    if (folder == nullptr || *folder == 0)
        folder = "/tmp";
    auto fd = ::open (folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EISDIR is the answer of a kernel that does not know O_TMPFILE and sees a folder opened for
    // writing.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR))
    {
        // A file system without unnamed files: a named one, unlinked at once.
        auto pattern = std::string (folder) + "/.tavelo-XXXXXX";
        fd = ::mkostemp (pattern.data(), O_CLOEXEC);
        // The open descriptor keeps the file alive after its name is gone, until the last
        // descriptor closes.
        if (fd >= 0)
            ::unlink (pattern.c_str());
    }
    if (fd < 0)
        error = "no temporary file in " + juce::String (folder) + ": " + juce::String (std::strerror (errno));
    return fd;
}

bool nameIsTaken (const std::filesystem::path& path)
{
    // lstat looks at the link itself; stat would fail on a dangling link and call its name free.
    struct stat info = {};
    return ::lstat (path.c_str(), &info) == 0;
}

bool isFolder (const std::filesystem::path& path)
{
    struct stat info = {};
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool checkDestination (const std::filesystem::path& file, const juce::String& name, juce::String& error)
{
    // The finished file is renamed beside what a link names, so that folder must be writable, not
    // the link's own.
    const auto folder = followLinks (file).parent_path();
    const auto folderName = toShownName (folder.native());

    if (!isFolder (folder))
        error = "cannot write " + name + ": the folder " + folderName + " does not exist";
    else if (isFolder (file))
        error = "cannot write " + name + ": it is a folder";
    else if (::geteuid() != 0 && ::access (folder.c_str(), W_OK) != 0)
        error = "cannot write " + name + ": no permission to write in " + folderName;

    // error must be empty on entry: text left in it from before makes this return false.
    return error.isEmpty() && mayReplace (file, name, error);
}

bool writeAll (int fd, const void* data, size_t size)
{
    for (auto* bytes = static_cast<const char*> (data); size > 0;)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 makes no progress, so it ends the loop as a failure instead of spinning.
        if (written <= 0)
            return false;
        bytes += written;
        size -= (size_t)written;
    }
    return true;
}

size_t readAll (int fd, void* into, size_t count, juce::int64 at)
{
    auto* bytes = static_cast<char*> (into);
    size_t done = 0;
    while (done < count)
    {
        // With at = 100 and 30 bytes done, the next pread starts at 130 and leaves the
        // descriptor's own position alone.
        const auto got = at < 0 ? ::read (fd, bytes + done, count - done)
                                : ::pread (fd, bytes + done, count - done, (off_t)(at + (juce::int64)done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    return done;
}

bool writePicture (const juce::Image& image, PendingFile& pending, const std::filesystem::path& target,
                   juce::String& error)
{
    const auto name = shownFileName (target);
    juce::MemoryOutputStream png;
    if (!juce::PNGImageFormat().writeImageToStream (image, png))
    {
        error = "cannot write " + name + ": the picture would not encode";
        return false;
    }

    const auto fd = pending.create (target, name, error);
    if (fd < 0)
        return false;

    // Cleared because a write that returns 0 sets no error number, and an older one would be
    // reported.
    errno = 0;
    // Synced before the caller's commit can rename the file, so the target's name does not get
    // data still waiting to reach the disk.
    const bool written = writeAll (fd, png.getData(), png.getDataSize()) && ::fsync (fd) == 0;
    // Kept before close, which may change errno.
    const auto why = errno;
    ::close (fd);
    if (!written)
        error = "cannot write " + name + ": " + describeWriteError (why);
    return written;
}

} // namespace tavelo::render::files
