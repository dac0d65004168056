// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/options/RenderOptions.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavelo::render::options
{

/** What parsing carries from one option to the next and to the checks at the end. */
struct ParseState
{
    RenderOptions options;
    std::filesystem::path workingDirectory;
    bool sampleRateGiven = false, outGiven = false, bitsGiven = false, jobsGiven = false, overwriteGiven = false;
};

/** One command-line option: its names, its argument, its help and how it is applied. */
struct OptionSpec
{
    const char* name;     // "--iris"
    const char* alias;    // a short name ("-h"), or nullptr
    const char* argument; // what its value is called in the help ("N"); nullptr: it takes none
    const char* help;     // lines joined by '\n'
    /** Applies the value (empty for an option that takes none); returns the one-line reason
        it is refused, or an empty string. */
    juce::String (*apply) (ParseState& state, const juce::String& value);
};

/** Every option, in the order --help lists them. */
const std::vector<OptionSpec>& getOptionTable();

/** The options, or the one-line reason they are unusable. */
struct ParsedOptions
{
    RenderOptions options;
    juce::String error;
};

/** Reads the command line (without the program name), each argument as the bytes it is.
    Relative paths are taken from workingDirectory; the bundle defaults to defaultBundle. An
    input may be any bytes; an option's value is text, UTF-8. */
ParsedOptions parseOptions (const std::vector<std::string>& args, const std::filesystem::path& workingDirectory,
                            const juce::File& defaultBundle);

/** The text of --help: usage, every option of the table, the formats read, the exit statuses. */
juce::String getHelpText();

/** The text of --version. */
juce::String getVersionText();

} // namespace tavelo::render::options
