// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <mutex>

namespace tavelo::render::console
{

/** The renderer's lines on stderr: whole lines, one thread at a time, each clearing a
    progress line first. */
class Console
{
public:
    /** Prints "tavelo-render: line". */
    void print (const juce::String& line);

    /** Draws a progress line in place of the last one. */
    void progress (const juce::String& line);

    /** Ends a progress line that is shown, so the next output starts on a line of its own. */
    void endProgress();

    Console();

private:
    friend class QuietLibraries;

    std::mutex mutex;
    bool progressShown = false;
    std::FILE* out = stderr; // a copy of stderr as it was, which QuietLibraries leaves alone
    int quietCount = 0;
    int savedError = -1;
};

/** The one console of the process. */
Console& console();

/** While one exists, what libraries print on stderr (fd 2) is dropped; the console's own
    lines still go out. For the calls whose libraries talk to the user of their own accord
    (libsndfile's MP3 decoder). */
class QuietLibraries
{
public:
    QuietLibraries();
    ~QuietLibraries();

    QuietLibraries (const QuietLibraries&) = delete;
    QuietLibraries& operator= (const QuietLibraries&) = delete;
};

} // namespace tavelo::render::console
