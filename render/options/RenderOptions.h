// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tavelo::render
{

/** What one run of tavelo-render is asked to do. */
struct RenderOptions
{
    juce::Array<juce::File> inputs;      // none: the built-in demo phrase
    juce::StringArray inputNames;        // as given on the command line, for messages
    std::vector<std::string> inputBytes; // each input's path as bytes if it is not UTF-8, else ""
    juce::File bundle;
    float iris = 0.0f;
    bool wet = false;
    int blockSize = 512;
    double demoSampleRate = 48000.0;
    juce::File out; // none: no audio is written
    juce::String outName;
    std::string outBytes;             // the result's path as bytes if its name is not UTF-8, else ""
    bool outToStandardOutput = false; // --out -: a WAV written to standard output
    juce::File outDir;                // several inputs or folders: each file renders into it
    juce::String outDirName;
    bool overwrite = false; // a batch replaces results that exist already
    juce::File plot;
    juce::File editor;
    int bits = 32; // 32: float
    bool flac = false;
    bool dither = true;
    int jobs = 0; // 0: one per core
    bool showHelp = false;
    bool showVersion = false;
};

inline constexpr double lowestSampleRate = 1000.0;
inline constexpr double highestSampleRate = 768000.0;
inline constexpr int largestBlockSize = 65536;
inline constexpr int mostJobs = 128;

/** The input argument that stands for standard input, and the file it reads. */
inline constexpr const char* standardInputArgument = "-";
inline constexpr const char* standardInputName = "standard input";
inline constexpr const char* standardInputPath = "/dev/stdin";
inline constexpr const char* standardOutputName = "standard output";

} // namespace tavelo::render
