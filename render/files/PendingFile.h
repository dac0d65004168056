// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

namespace tavelo::render::files
{

/** A file written under a short hidden temporary name (.tavelo-XXXXXX) beside its target and renamed onto the
    target only when it is whole; deleted if it never is. A target that is a symbolic link is
    followed: what the link names is replaced, the link stays. A file replaced keeps its
    mode (and its owner where the user may keep it). While the temporary file exists, every
    signal that ends the process (once installStopHandlers has run) deletes it first. */
class PendingFile
{
public:
    PendingFile() = default;
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    /** Creates the temporary file beside target. Returns its open descriptor, for the caller
        to own, or -1 with error set (naming name, the path the user gave). */
    int create (const std::filesystem::path& target, const juce::String& name, juce::String& error);

    /** Renames the temporary file onto the target; true at once if none was created. */
    bool commit (juce::String& error);

private:
    int slot = -1;
    std::filesystem::path target;
    std::string temporary;
    juce::String name;
    bool committed = false;
};

/** The file a path names once symbolic links are followed, through any number of them
    (up to the system's limit); a dangling link gives the path it names. */
std::filesystem::path followLinks (const std::filesystem::path& file);

/** Refuses an existing target (links followed) that the user may not write, as the shell's
    `>` would, or that is no regular file, which renaming onto would replace: true when it
    is absent or a writable file, else false with error naming name. */
bool mayReplace (const std::filesystem::path& target, const juce::String& name, juce::String& error);

/** The system's text for a failed write, with the limit named when it is the file size limit. */
juce::String describeWriteError (int errorNumber);

/** Makes every signal whose default is to end the process delete every pending temporary
    file first. Asynchronous ones (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, ...) then end it
    with the status a shell gives a process they end (128 + the signal); faults (SIGSEGV,
    SIGABRT, ...) go on to their earlier handling, so a crash still shows as one. Signals
    ignored when the program started (nohup, a background job) stay ignored. SIGXFSZ is
    ignored, so that a write over the file size limit fails and is reported. An output that
    existed before stays as it was. */
void installStopHandlers();

} // namespace tavelo::render::files
