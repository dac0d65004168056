// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/console/Console.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tavelo::render::console
{

// Writes the renderer's lines to a private copy of stderr, so that QuietLibraries can point
// descriptor 2 at /dev/null while these lines still appear. One mutex guards the stream, the
// progress flag and the quiet count. QuietLibraries objects may overlap: the first redirects, the
// last restores.
void Console::print (const juce::String& line)
{
    const std::scoped_lock lock (mutex);
    if (progressShown)
        std::fputs ("\r\033[K", out);
    progressShown = false;
    std::fprintf (out, "tavelo-render: %s\n", line.toRawUTF8());
    std::fflush (out);
}

void Console::progress (const juce::String& line)
{
    const std::scoped_lock lock (mutex);
    std::fprintf (out, "\r\033[K%s", line.toRawUTF8());
    std::fflush (out);
    progressShown = true;
}

void Console::endProgress()
{
    const std::scoped_lock lock (mutex);
    if (progressShown)
        std::fputs ("\n", out);
    std::fflush (out);
    progressShown = false;
}

Console::Console()
{
    // The 3 keeps the copy clear of descriptors 0 to 2, even if one of them is closed; if copying
    // fails, out stays stderr.
    if (const auto copy = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 3); copy >= 0)
        if (auto* stream = ::fdopen (copy, "w"))
            out = stream;
}

QuietLibraries::QuietLibraries()
{
    auto& shared = console();
    const std::scoped_lock lock (shared.mutex);
    // Without a private copy, redirecting would silence the console too, so only the count
    // changes.
    if (shared.quietCount++ > 0 || shared.out == stderr)
        return;
    std::fflush (stderr);
    shared.savedError = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (const auto nothing = ::open ("/dev/null", O_WRONLY | O_CLOEXEC); nothing >= 0)
    {
        ::dup2 (nothing, STDERR_FILENO);
        ::close (nothing);
    }
}

QuietLibraries::~QuietLibraries()
{
    auto& shared = console();
    const std::scoped_lock lock (shared.mutex);
    if (--shared.quietCount > 0 || shared.savedError < 0)
        return;
    // Flushed before descriptor 2 is switched back, so library text still buffered does not
    // surface afterwards.
    std::fflush (stderr);
    ::dup2 (shared.savedError, STDERR_FILENO);
    ::close (std::exchange (shared.savedError, -1));
}

Console& console()
{
    static Console instance;
    return instance;
}

} // namespace tavelo::render::console
