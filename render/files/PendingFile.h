#pragma once

#include <juce_core/juce_core.h>

namespace tavelo::render
{

/** A file written under a hidden temporary name beside its target and renamed onto the
    target only when it is whole; deleted if it never is. While it exists, SIGINT and SIGTERM
    (once installStopHandlers has run) delete it before the process ends. */
class PendingFile
{
public:
    PendingFile() = default;
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    /** Creates the temporary file beside target. Returns its open descriptor, for the caller
        to own, or -1 with error set (naming name, the path the user gave). */
    int create (const juce::File& target, const juce::String& name, juce::String& error);

    /** Renames the temporary file onto the target; true at once if none was created. */
    bool commit (juce::String& error);

private:
    int slot = -1;
    juce::File target, temporary;
    juce::String name;
    bool committed = false;
};

/** Makes SIGINT and SIGTERM end the process at once, with the status a shell gives a
    process they end (130, 143), after deleting every pending temporary file. An output that
    existed before stays as it was. */
void installStopHandlers();

} // namespace tavelo::render
