// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tavelo::standalone
{

/** The standalone program's settings, ~/.config/Tavelo.settings, as JUCE's standalone window
    keeps them. They are written once, when the program ends, through JUCE's PropertiesFile:
    into a temporary file in the same folder, flushed to disk, then renamed over the old one,
    so no way of ending leaves a partial file; the old file's mode is kept, and a link to the
    file stays a link.

    A file the user may not write, or that could not be read (no permission, or not a settings
    file), is never replaced: the program says so once on stderr (and in its window), uses what
    it could read, and saves nothing. */
class SettingsFile
{
public:
    SettingsFile();

    /** What the window and the audio setup read and change. */
    juce::PropertySet& values();

    /** Writes the values if they changed and the file may be written; says so once if writing
        fails. */
    void save();

    /** What is wrong with the file, a sentence for the window; empty when nothing is. */
    const juce::String& problem() const;

private:
    void warn (const juce::String& what);

    juce::File file;
    std::unique_ptr<juce::PropertiesFile> writable;
    juce::PropertySet kept;
    juce::String problemText;
};

} // namespace tavelo::standalone
