// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace tavelo::render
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

private:
    std::mutex mutex;
    bool progressShown = false;
};

/** The one console of the process. */
Console& console();

} // namespace tavelo::render
