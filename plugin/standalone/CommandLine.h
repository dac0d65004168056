// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <optional>

namespace tavelo::standalone
{

/** The options the standalone program answers before it starts its window, audio or settings:
    --help and --version print to stdout and end the program, with or without a display; any
    other argument is refused with a line on stderr and status 2. */
struct CommandLine
{
    static constexpr int usageStatus = 2;
    static constexpr int noDisplayStatus = 1;

    /** The exit status when the arguments ask for help or the version (after printing them) or
        are wrong, otherwise nothing: the program starts as usual. */
    static std::optional<int> answer (int argc, const char* const* argv);

    static const char* helpText();

    /** Whether an X display opens, asked before JUCE starts: JUCE's start runs programs and
        writes into the home folder, and without a display would go on with nothing to show. */
    static bool displayOpens();

    /** The one line on stderr that says the display is missing. */
    static void sayNoDisplay();
};

} // namespace tavelo::standalone
