// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/standalone/SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo::standalone
{

namespace
{

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tavelo";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    // Saved at the end only, where the file's mode is put back (JUCE's timed saves would not).
    options.millisecondsBeforeSaving = -1;
    return options;
}

} // namespace

SettingsFile::SettingsFile()
    : file (settingsOptions().getDefaultFile())
{
    // A link (to a folder of dotfiles, say) stays a link: the file it names is the one
    // rewritten, where renaming over the link would replace it.
    for (int depth = 0; depth < 40 && file.isSymbolicLink(); ++depth)
        file = file.getLinkedTarget();
    const auto path = file.getFullPathName();
    if (!file.exists())
    {
        writable = std::make_unique<juce::PropertiesFile> (file, settingsOptions());
        return;
    }

    // access() asks with the real user's rights; JUCE's PropertiesFile reads an unreadable or
    // foreign file as an empty one and would later write its defaults over it.
    if (::access (path.toRawUTF8(), R_OK) != 0)
    {
        warn ("cannot be read (" + juce::String (std::strerror (errno)) +
              "); Tavelo starts with its defaults, keeps the file as it is and saves nothing");
        return;
    }
    auto reader = std::make_unique<juce::PropertiesFile> (file, settingsOptions());
    if (!reader->isValidFile() && file.getSize() > 0)
    {
        warn ("is not a settings file Tavelo can read; Tavelo starts with its defaults, keeps the file as it is "
              "and saves nothing");
        return;
    }
    if (::access (path.toRawUTF8(), W_OK) != 0)
    {
        warn ("may not be written (" + juce::String (std::strerror (errno)) +
              "); Tavelo uses it, keeps it as it is and saves no changes");
        kept.addAllPropertiesFrom (*reader);
        return;
    }
    writable = std::move (reader);
}

juce::PropertySet& SettingsFile::values()
{
    return writable != nullptr ? static_cast<juce::PropertySet&> (*writable) : kept;
}

void SettingsFile::save()
{
    if (writable == nullptr || !writable->needsToBeSaved())
        return;

    // JUCE writes a new file and renames it into place, so the new file has the default mode;
    // the user's (an 0600, say) is put back. JUCE has no call for a file's mode.
    struct stat before = {};
    const auto path = file.getFullPathName();
    const bool existed = ::stat (path.toRawUTF8(), &before) == 0;
    if (!writable->save())
    {
        warn ("could not be written; the changes of this run are not saved");
        return;
    }
    if (existed)
        ::chmod (path.toRawUTF8(), before.st_mode & 07777);
}

const juce::String& SettingsFile::problem() const
{
    return problemText;
}

void SettingsFile::warn (const juce::String& what)
{
    if (problemText.isNotEmpty())
        return;
    problemText = file.getFullPathName() + " " + what + ".";
    std::fprintf (stderr, "tavelo: %s %s\n", file.getFullPathName().toRawUTF8(), what.toRawUTF8());
    std::fflush (stderr);
}

} // namespace tavelo::standalone
