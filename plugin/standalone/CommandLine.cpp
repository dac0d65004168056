// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/standalone/CommandLine.h"

#include "tavelo/Identity.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace tavelo::standalone
{

namespace
{

// Returns the exit status for the program: 0 once the text has reached stdout, 1 when the write
// fails, so a script can tell that it got nothing.
int print (const std::string& text)
{
    // stdout is buffered, so fputs can succeed while the text is still in memory; an error such as
    // a full disk may show only at the flush.
    const bool written = std::fputs (text.c_str(), stdout) >= 0 && std::fflush (stdout) == 0;
    return written ? 0 : 1;
}

} // namespace

// The layout help2man reads: a usage line, a description, the options, then sections.
const char* CommandLine::helpText()
{
    // The adjacent literals join into one string with static storage, so the caller must not free
    // it.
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
           "Tavelo needs a display for its window: without one it says so and ends at once,\n"
           "opening no audio device and writing nothing.\n"
           "\n"
           "Options:\n"
           "  -h, --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "\n"
           "Exit status:\n"
           "  0    the window was closed\n"
           "  1    no display\n"
           "  2    the command line is wrong\n"
           "  129, 130, 143  ended by SIGHUP, SIGINT (Ctrl-C) or SIGTERM, settings saved\n"
           "\n"
           "Files:\n"
           "  ~/.config/Tavelo.settings  the audio device, the effect's settings and the\n"
           "                             window's place, saved whenever Tavelo ends: its\n"
           "                             window closed, Ctrl-C, or the TERM or HUP signal\n"
           "                             that a desktop sends at logout. A file Tavelo may\n"
           "                             not write, or could not read, is kept as it is\n"
           "                             and the changes of that run are not saved.\n";
}

// A value is the status to exit with, the answer being already printed; empty means the command
// line asked for nothing and the program may start.
std::optional<int> CommandLine::answer (int argc, const char* const* argv)
{
    // Every argument is checked first, as the renderer does: a wrong one anywhere ends the
    // program before anything else. The desktop entry passes none.
    bool help = false, version = false;
    // Starts past the program's own name, so a bare "tavelo" skips the loop and gets the empty
    // result.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
            help = true;
        else if (std::strcmp (argv[i], "--version") == 0)
            version = true;
        else
        {
            // Only picks the wording: "-x" is called an unknown option, "song.wav" an argument not
            // taken. An empty argument is safe to index, since its first character is the
            // terminating zero.
            const bool option = argv[i][0] == '-';
            std::fprintf (stderr, "tavelo: %s '%s' (see --help)\n",
                          option ? "unknown option" : "takes no argument, not", argv[i]);
            return usageStatus;
        }
    }
    // Help wins when both are given, in either order. "--help song.wav" never gets here, as the
    // loop has already returned.
    if (help)
        return print (helpText());
    if (version)
        return print (std::string ("tavelo ") + tavelo::identity::version + "\n");
    return std::nullopt;
}

// libX11 is loaded at run time, as JUCE loads it, so the program links no X library of its
// own; it stays loaded for JUCE.
bool CommandLine::displayOpens()
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
    if (x11 == nullptr)
        return false;
    using Open = void* (*)(const char*);
    using Close = int (*) (void*);
    // No X header is included, so the types above must match Xlib's own signatures, with its
    // Display pointer held as void*.
    const auto open = reinterpret_cast<Open> (dlsym (x11, "XOpenDisplay"));
    const auto close = reinterpret_cast<Close> (dlsym (x11, "XCloseDisplay"));
    // The null name makes Xlib use DISPLAY. Both functions must be found first, so that a
    // connection opened here can also be closed.
    void* display = open != nullptr && close != nullptr ? open (nullptr) : nullptr;
    // The connection is only a probe; afterwards its pointer is compared with null, never
    // followed.
    if (display != nullptr)
        close (display);
    return display != nullptr;
}

void CommandLine::sayNoDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    // A DISPLAY that is set but empty names no display, so it is reported like an unset one.
    if (display == nullptr || *display == 0)
        std::fputs ("tavelo: needs a display for its window, and DISPLAY is not set\n", stderr);
    else
        std::fprintf (stderr, "tavelo: needs a display for its window, and cannot open the display \"%s\"\n", display);
}

} // namespace tavelo::standalone
