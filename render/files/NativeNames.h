// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "text/Utf8.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

namespace tavelo::render::files
{

/* File names on Linux are bytes, and JUCE's strings hold valid UTF-8 only (other bytes are
   misread, and can overrun its buffers). So a path is a std::filesystem::path, its bytes,
   from the command line on, and files are opened by it; a juce::String only shows it. */

/** A file as the system names it and as messages call it (the path the user gave). */
struct NamedPath
{
    std::filesystem::path path; // empty: none
    juce::String name;
};

/** Whether bytes are well-formed UTF-8, as JUCE's strings need them. */
using tavelo::text::isUtf8;

/** bytes as text: UTF-8 as it is, every other byte as \xNN. */
juce::String toShownName (const std::string& bytes);

/** The last part of path, shown as text. */
juce::String shownFileName (const std::filesystem::path& path);

/** The extension of path's last part, from its last dot on, in lower case ASCII (".wav");
    empty when it has no dot. */
std::string lowerExtension (const std::filesystem::path& path);

/** name (bytes) taken from folder, without "." and ".." parts or a trailing slash. */
std::filesystem::path absolutePath (const std::filesystem::path& folder, const std::string& name);

} // namespace tavelo::render::files
