// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/hosting/DefaultBundle.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo::render::hosting
{

juce::File runningProgram()
{
    char resolved[PATH_MAX];
    if (::realpath ("/proc/self/exe", resolved) == nullptr)
        return {};
    return juce::File (juce::CharPointer_UTF8 (resolved));
}

juce::File findDefaultBundle (const juce::File& program, const juce::String& builtBundle, const juce::String& buildRoot)
{
    if (program == juce::File())
        return {};

    const auto folder = program.getParentDirectory();
    if (folder.getFileName() == "bin")
    {
        const auto prefix = folder.getParentDirectory();
        if (prefix.getFileName() == ".local")
            return prefix.getParentDirectory().getChildFile (".vst3/Tavelo.vst3");

        const auto installed = prefix.getChildFile ("lib/vst3/Tavelo.vst3");
        if (const auto unpacked = prefix.getChildFile ("Tavelo.vst3");
            !installed.isDirectory() && unpacked.isDirectory())
            return unpacked;
        return installed;
    }

    if (builtBundle.isNotEmpty() && folder.getChildFile (buildRoot).getChildFile ("CMakeCache.txt").existsAsFile())
        return folder.getChildFile (builtBundle);

    return {};
}

namespace
{

/** Why someone else could have put or changed what is at place, or empty. */
juce::String whyNotTrustedHere (const juce::File& place)
{
    struct stat status = {};
    if (::lstat (place.getFullPathName().toRawUTF8(), &status) != 0 || S_ISLNK (status.st_mode))
        return {}; // a link's own mode means nothing; what it names is checked as a file
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        return place.getFullPathName() + " belongs to another user";

    // Writable by everyone, and not a folder where each may remove only their own (sticky,
    // as /tmp). A group's write is the system's choice (/usr/local of the group staff).
    if ((status.st_mode & S_IWOTH) != 0 && (status.st_mode & S_ISVTX) == 0)
    {
        char mode[16];
        std::snprintf (mode, sizeof (mode), "%04o", (unsigned)(status.st_mode & 07777));
        return "others may write in " + place.getFullPathName() + " (mode " + juce::String (mode) + ")";
    }
    return {};
}

} // namespace

juce::String whyNotTrusted (const juce::File& bundle)
{
    if (!bundle.exists())
        return {}; // loading it fails and says so

    for (const auto& entry : juce::RangedDirectoryIterator (bundle, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        if (const auto why = whyNotTrustedHere (entry.getFile()); why.isNotEmpty())
            return why;

    for (auto place = bundle;; place = place.getParentDirectory())
    {
        if (const auto why = whyNotTrustedHere (place); why.isNotEmpty())
            return why;
        if (place.isRoot())
            return {};
    }
}

} // namespace tavelo::render::hosting
