// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <optional>

/** The options the standalone program answers before it starts its window, audio or settings:
    --help and --version print to stdout and end the program, with or without a display. */
struct CommandLine
{
    /** The exit status when the arguments ask for help or the version (after printing them),
        otherwise nothing: the program starts as usual, and JUCE gets the arguments. */
    static std::optional<int> answer (int argc, const char* const* argv);

    static const char* helpText();
};
