// SPDX-License-Identifier: AGPL-3.0-or-later
#include "files/NativeNames.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo::render
{

juce::String toShownName (const std::string& bytes)
{
    if (isUtf8 (bytes))
        return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());

    // Byte by byte: ASCII as it is, every other byte escaped (a UTF-8 sequence among odd
    // bytes too; the name is shown, not spelled).
    std::string shown;
    for (const auto byte : bytes)
    {
        const auto value = (unsigned char)byte;
        if (value >= 0x20 && value < 0x7f)
            shown += byte;
        else
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\x%02x", value);
            shown += escaped;
        }
    }
    return juce::String (shown);
}

std::string stemOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    auto name = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto dot = name.find_last_of ('.');
    if (dot != std::string::npos && dot > 0)
        name.resize (dot);
    return name;
}

std::string absoluteBytes (const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    char here[PATH_MAX];
    if (::getcwd (here, sizeof (here)) == nullptr)
        return path;
    return std::string (here) + "/" + path;
}

std::optional<FileIdentity> identifyBytes (const std::string& path)
{
    struct stat info = {};
    if (::stat (path.c_str(), &info) != 0)
        return std::nullopt;
    return std::make_pair (info.st_dev, info.st_ino);
}

bool bytesNameIsTaken (const std::string& path)
{
    struct stat info = {};
    return ::lstat (path.c_str(), &info) == 0;
}

bool bytesNameIsFolder (const std::string& path)
{
    struct stat info = {};
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

OpenedByBytes::~OpenedByBytes()
{
    if (fd >= 0)
        ::close (fd);
}

bool OpenedByBytes::open (const std::string& path)
{
    fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0;
}

juce::File OpenedByBytes::getFile() const
{
    return juce::File ("/dev/fd/" + juce::String (fd));
}

std::string pathOfDescriptor (int fd)
{
    char path[PATH_MAX];
    const auto link = "/proc/self/fd/" + std::to_string (fd);
    const auto length = ::readlink (link.c_str(), path, sizeof (path) - 1);
    return length > 0 ? std::string (path, (size_t)length) : std::string();
}

bool renameOnto (const std::string& temporary, const std::string& target, const juce::String& shownName,
                 juce::String& error)
{
    if (!temporary.empty() && std::rename (temporary.c_str(), target.c_str()) == 0)
        return true;

    error = "cannot move the finished file into place at " + shownName + ": " +
            juce::String (temporary.empty() ? "its temporary file is lost" : std::strerror (errno));
    return false;
}

} // namespace tavelo::render
