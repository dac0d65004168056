// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace tavelo::render::files
{

class PendingFile;

/** Device and inode: the same file however its path is spelled, through symbolic links too. */
using FileIdentity = std::pair<dev_t, ino_t>;
std::optional<FileIdentity> identify (const std::filesystem::path& path);
std::optional<FileIdentity> identifyDescriptor (int fd);

/** A file with no name, in the folder for temporary files ($TMPDIR, else /tmp): whatever
    ends the program, the system frees it. -1 with error set when none can be made. */
int createUnnamedFile (juce::String& error);

/** Whether anything, even a dangling symbolic link, has this name. */
bool nameIsTaken (const std::filesystem::path& path);

/** Whether path is a folder, or a link to one. */
bool isFolder (const std::filesystem::path& path);

/** Whether file can be written: its folder exists and is writable, and it is no folder. On
    failure sets error to one line naming name, the path the user gave. */
bool checkDestination (const std::filesystem::path& file, const juce::String& name, juce::String& error);

/** Writes every byte, going on after interruptions; false on an error, with errno set. */
bool writeAll (int fd, const void* data, size_t size);

/** Reads count bytes, going on after interruptions and short reads, from the file's position
    or, when at is not negative, from offset at (pread); fewer only at the end or on an error. */
size_t readAll (int fd, void* into, size_t count, juce::int64 at = -1);

/** Writes image as a PNG into a pending file for target. */
bool writePicture (const juce::Image& image, PendingFile& pending, const std::filesystem::path& target,
                   juce::String& error);

} // namespace tavelo::render::files
