// SPDX-License-Identifier: AGPL-3.0-or-later
// A module planted where nobody installed Tavelo: loading it at all, before any VST3 call,
// writes the file TAVELO_PLANTED_MARKER names. The renderer's tests put it in the places a
// path taken from the working folder or from argv[0] would reach.
#include <cstdio>
#include <cstdlib>

namespace
{

[[gnu::constructor]] void markLoaded()
{
    if (const char* marker = std::getenv ("TAVELO_PLANTED_MARKER"))
        if (auto* file = std::fopen (marker, "a"))
        {
            std::fputs ("loaded\n", file);
            std::fclose (file);
        }
}

} // namespace
