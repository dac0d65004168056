// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tavelo::render
{

/** Where the renderer runs from, for finding its default bundle. */
struct ProgramPlace
{
    juce::File program;       // its real place, as runningProgram() gives it
    juce::String builtBundle; // the build's bundle, relative to the program's folder
    juce::String buildRoot;   // the build folder, relative to the program's folder
};

/** One run of tavelo-render on a command line (without the program name, each argument as
    its bytes): parses it and prints help or the version, or renders one input or a batch.
    Returns the exit status. */
int runRenderer (const std::vector<std::string>& args, const ProgramPlace& place);

} // namespace tavelo::render
