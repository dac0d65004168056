// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-render on a folder: 64 one-minute stereo files rendered with one worker per core
// against one at a time; and on one ten-minute file: 24-bit output against float output, and
// against sox's three-tap `echos` on the same file where sox is installed. The built renderer
// runs as a child process as a user runs it.
#include "bench/BenchReport.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr int fileCount = 64;
constexpr int sampleRate = 44100;
constexpr int seconds = 60;
constexpr int longSeconds = 600;

/** The input folder, written once per run with libsndfile and removed at exit. */
class InputFolder
{
public:
    InputFolder()
        : root (fs::temp_directory_path() / ("tavelo-render-bench-" + std::to_string (getpid())))
    {
        fs::create_directories (root / "in");

        // Quiet noise from a linear congruential generator: any content renders at the same speed.
        std::vector<short> second ((size_t)sampleRate * 2);
        std::uint32_t state = 1;
        for (auto& sample : second)
        {
            state = state * 1664525u + 1013904223u;
            sample = (short)((int)(state >> 16) / 4 - 8192);
        }

        for (int i = 0; i < fileCount; ++i)
        {
            SF_INFO info{};
            info.samplerate = sampleRate;
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            const auto path = (root / "in" / ("take-" + std::to_string (i) + ".wav")).string();
            auto* file = sf_open (path.c_str(), SFM_WRITE, &info);
            for (int s = 0; file != nullptr && s < seconds; ++s)
                sf_writef_short (file, second.data(), sampleRate);
            sf_close (file);
        }

        SF_INFO info{};
        info.samplerate = sampleRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        auto* file = sf_open (longFile().c_str(), SFM_WRITE, &info);
        for (int s = 0; file != nullptr && s < longSeconds; ++s)
            sf_writef_short (file, second.data(), sampleRate);
        sf_close (file);
    }

    std::string longFile() const { return (root / "long.wav").string(); }

    ~InputFolder() { fs::remove_all (root); }

    fs::path root;
};

InputFolder& inputs()
{
    static InputFolder folder;
    return folder;
}

/** Runs a program with args (args[0] its path or name), its output silenced; true if it
    exited 0. */
bool runQuietly (const std::vector<const char*>& args)
{
    auto terminated = args;
    terminated.push_back (nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        std::freopen ("/dev/null", "w", stdout);
        std::freopen ("/dev/null", "w", stderr);
        execvp (terminated[0], const_cast<char* const*> (terminated.data()));
        _exit (127);
    }
    int status = 0;
    return child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** Runs tavelo-render on the folder into a fresh output folder; false if it failed. */
bool renderFolder (int jobs, const fs::path& out)
{
    const auto in = (inputs().root / "in").string();
    const auto outText = out.string();
    const auto jobsText = std::to_string (jobs);
    std::vector<const char*> args{TAVELO_RENDER, "--iris", "60", "--bits", "16", "--out-dir", outText.c_str()};
    if (jobs > 0)
    {
        args.push_back ("--jobs");
        args.push_back (jobsText.c_str());
    }
    args.push_back (in.c_str());
    return runQuietly (args);
}

/** jobs: workers, 0 for the renderer's default of one per core. */
void batchRender (benchmark::State& state)
{
    const auto jobs = (int)state.range (0);
    const auto out = inputs().root / "out";

    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove_all (out);
        state.ResumeTiming();

        if (!renderFolder (jobs, out))
        {
            state.SkipWithError ("tavelo-render failed");
            break;
        }
    }
    fs::remove_all (out);

    state.counters["x real time"] =
        benchmark::Counter ((double)state.iterations() * fileCount * seconds, benchmark::Counter::kIsRate);
}

/** One ten-minute file rendered at iris 60 into 24-bit (bits 24) or float (bits 32) WAV. */
void singleRender (benchmark::State& state)
{
    const auto bits = std::to_string (state.range (0));
    const auto in = inputs().longFile();
    const auto out = (inputs().root / "single.wav").string();

    for (auto _ : state)
        if (!runQuietly ({TAVELO_RENDER, in.c_str(), "--iris", "60", "--bits", bits.c_str(), "--out", out.c_str()}))
        {
            state.SkipWithError ("tavelo-render failed");
            break;
        }
    fs::remove (out);
    state.counters["x real time"] =
        benchmark::Counter ((double)state.iterations() * longSeconds, benchmark::Counter::kIsRate);
}

/** The same file through sox's echos with three taps, into 24-bit WAV: a reference from
    outside, skipped where sox is not installed. */
void soxEchos (benchmark::State& state)
{
    if (!runQuietly ({"sox", "--version"}))
    {
        state.SkipWithError ("sox is not installed");
        return;
    }
    const auto in = inputs().longFile();
    const auto out = (inputs().root / "sox.wav").string();

    for (auto _ : state)
        if (!runQuietly ({"sox", in.c_str(), "-b", "24", out.c_str(), "echos", "0.8", "0.9", "29", "0.25", "47", "0.25",
                          "83", "0.25"}))
        {
            state.SkipWithError ("sox failed");
            break;
        }
    fs::remove (out);
    state.counters["x real time"] =
        benchmark::Counter ((double)state.iterations() * longSeconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK (singleRender)->ArgName ("bits")->Arg (24)->Arg (32)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (soxEchos)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK (batchRender)
    ->ArgName ("jobs")
    ->Arg (1)
    ->Arg (0)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (1);

int main (int argc, char** argv)
{
    return tavelo::bench::runWithRatios (
        argc, argv,
        {{"Batch render, 64 one-minute stereo files: all cores vs one at a time",
          "batchRender/jobs:0/iterations:1/real_time", "batchRender/jobs:1/iterations:1/real_time", true},
         {"One 10-min file: 24-bit vs float output (target 1.15x)", "singleRender/bits:24/real_time",
          "singleRender/bits:32/real_time", false},
         {"One 10-min file: 24-bit vs sox echos, 3 taps (below 1x: ahead)", "singleRender/bits:24/real_time",
          "soxEchos/real_time", false}});
}
