// SPDX-License-Identifier: AGPL-3.0-or-later
#include "console/Console.h"

#include <cstdio>

namespace tavelo::render
{

void Console::print (const juce::String& line)
{
    const std::scoped_lock lock (mutex);
    if (progressShown)
        std::fputs ("\r\033[K", stderr);
    progressShown = false;
    std::fprintf (stderr, "tavelo-render: %s\n", line.toRawUTF8());
}

void Console::progress (const juce::String& line)
{
    const std::scoped_lock lock (mutex);
    std::fprintf (stderr, "\r\033[K%s", line.toRawUTF8());
    std::fflush (stderr);
    progressShown = true;
}

void Console::endProgress()
{
    const std::scoped_lock lock (mutex);
    if (progressShown)
        std::fputs ("\n", stderr);
    progressShown = false;
}

Console& console()
{
    static Console instance;
    return instance;
}

} // namespace tavelo::render
