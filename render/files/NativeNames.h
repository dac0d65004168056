// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "files/FileHelpers.h"
#include "text/Utf8.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace tavelo::render
{

/* File names on Linux are bytes, and JUCE's strings hold valid UTF-8 only (other bytes are
   misread, and can overrun its buffers). So a name that is not UTF-8 never becomes a
   juce::String: it is shown as text with its odd bytes written \xNN, read through a file
   descriptor, and a result named after it is renamed onto its bytes. */

/** Whether bytes are well-formed UTF-8, as JUCE's strings need them. */
using tavelo::text::isUtf8;

/** bytes as text: UTF-8 as it is, every other byte as \xNN. */
juce::String toShownName (const std::string& bytes);

/** The command-line arguments that are not UTF-8, by the text that stands for them. */
using ArgumentBytes = std::map<juce::String, std::string>;

/** The last part of a path (as bytes), without its extension when it has one. */
std::string stemOf (const std::string& path);

/** path as bytes, absolute: a relative one is taken from the working folder. */
std::string absoluteBytes (const std::string& path);

std::optional<FileIdentity> identifyBytes (const std::string& path);
bool bytesNameIsTaken (const std::string& path);
bool bytesNameIsFolder (const std::string& path);

/** A file opened by its bytes, for code that takes a juce::File: it is reached as
    /dev/fd/N while this lives. */
class OpenedByBytes
{
public:
    OpenedByBytes() = default;
    ~OpenedByBytes();
    OpenedByBytes (const OpenedByBytes&) = delete;
    OpenedByBytes& operator= (const OpenedByBytes&) = delete;

    /** Opens path; false with errno set when it cannot be opened. */
    bool open (const std::string& path);
    juce::File getFile() const;

private:
    int fd = -1;
};

/** The path of the file an open descriptor refers to, as bytes; empty if unknown. */
std::string pathOfDescriptor (int fd);

/** Renames the finished temporary file onto target, a name given as bytes. */
bool renameOnto (const std::string& temporary, const std::string& target, const juce::String& shownName,
                 juce::String& error);

} // namespace tavelo::render
