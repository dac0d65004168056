// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/files/NativeNames.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <vector>

namespace tavelo::render::options
{

/** What one run of tavelo-render is asked to do. */
struct RenderOptions
{
    std::vector<files::NamedPath> inputs; // none: the built-in demo phrase; named as given
    juce::File bundle;
    float iris = 0.0f;
    bool wet = false;
    int blockSize = 512;
    double demoSampleRate = 48000.0;
    files::NamedPath out;             // no path: no audio is written
    bool outToStandardOutput = false; // --out -: a WAV written to standard output
    files::NamedPath outDir;          // several inputs or folders: each file renders into it
    bool overwrite = false;           // a batch replaces results that exist already
    std::filesystem::path plot;
    std::filesystem::path editor;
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

} // namespace tavelo::render::options
