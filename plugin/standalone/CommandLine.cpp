// SPDX-License-Identifier: AGPL-3.0-or-later
#include "standalone/CommandLine.h"

#include "tavelo/Identity.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

int print (const std::string& text)
{
    const bool written = std::fputs (text.c_str(), stdout) >= 0 && std::fflush (stdout) == 0;
    return written ? 0 : 1;
}

} // namespace

// The layout help2man reads: a usage line, a description, the options, then sections.
const char* CommandLine::helpText()
{
    return "Usage: tavelo [OPTION]\n"
           "Plays live audio through the Tavelo delay in a window of its own: the mono sum of the\n"
           "input comes back at 29, 47 and 83 ms on the left and at 37, 61 and 107 ms on the right.\n"
           "\n"
           "The window's Options button chooses the audio device. Until one is chosen, Tavelo\n"
           "plays through JACK when a JACK server runs (it never starts one), else through the\n"
           "default ALSA device. When the device stops working (the JACK server stopped, the\n"
           "sound card busy), the window says so, and Tavelo connects again by itself once the\n"
           "device works again.\n"
           "\n"
           "Options:\n"
           "  -h, --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "\n"
           "Files:\n"
           "  ~/.config/Tavelo.settings  the audio device, the effect's settings and the\n"
           "                             window's place, saved whenever Tavelo ends: its\n"
           "                             window closed, Ctrl-C, or the TERM or HUP signal\n"
           "                             that a desktop sends at logout\n";
}

std::optional<int> CommandLine::answer (int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
            return print (helpText());
        if (std::strcmp (argv[i], "--version") == 0)
            return print (std::string ("tavelo ") + tavelo::identity::version + "\n");
    }
    return std::nullopt;
}
