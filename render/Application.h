// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "files/NativeNames.h"

#include <juce_core/juce_core.h>

namespace tavelo::render
{

/** Where the renderer runs from, for finding its default bundle. */
struct ProgramPlace
{
    juce::File program;       // its real place, as runningProgram() gives it
    juce::String builtBundle; // the build's bundle, relative to the program's folder
    juce::String buildRoot;   // the build folder, relative to the program's folder
};

/** One run of tavelo-render on a command line (without the program name): parses it and
    prints help or the version, or renders one input or a batch. argumentBytes gives the
    bytes of the arguments that are not UTF-8. Returns the exit status. */
int runRenderer (const juce::StringArray& args, const ProgramPlace& place, const ArgumentBytes& argumentBytes = {});

} // namespace tavelo::render
