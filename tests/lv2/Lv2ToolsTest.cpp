// SPDX-License-Identifier: AGPL-3.0-or-later
// LV2 hosts' own tools run on the built Tavelo.lv2 as a user runs them, each finding it by its
// URI in LV2_PATH: lv2apply and ecasound set iris and wet through their control ports (the
// only parameters those hosts know) and offer no features; lv2bench offers a URID map alone;
// lv2_validate checks the description against Debian's LV2 schemas.

#include "tests/support/common/BundleUnderTest.h"
#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/common/TextFile.h"
#include "tests/support/lv2/Impulse.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tavelo::test::lv2;
namespace fs = std::filesystem;

namespace
{

// The tools are given this URI, never a file path, so each of them has to find the bundle through
// LV2_PATH. The lv2bench test also expects to read it back in the output.
constexpr const char* pluginUri = "https://brannickplugins.com/plugins/tavelo";

/** The full path of a program on PATH, or empty. */
std::string findTool (const std::string& name)
{
    // An unset PATH falls back to the two usual folders. An empty entry, as between the colons of
    // "/bin::/usr/bin", means the current folder, as it does in a shell.
    const char* path = std::getenv ("PATH");
    std::stringstream folders (path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline (folders, folder, ':');)
    {
        const auto candidate = fs::path (folder.empty() ? "." : folder) / name;
        // With an error code passed in, is_regular_file answers false for an unreadable or missing
        // folder instead of throwing, so the search moves on to the next entry.
        std::error_code error;
        // The X_OK check alone would also accept a folder of that name, since folders carry the
        // same permission bit, so the candidate must be a regular file too.
        if (fs::is_regular_file (candidate, error) && access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Makes one shell word of any text, for the command line that run() builds. Nothing is special
// inside single quotes except the quote itself, which closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string quoted (const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return result + "'";
}

/** A folder of its own for one test's files, removed afterwards. */
class Scratch
{
public:
    Scratch()
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string and
        // holds the real folder name only after the call.
        std::string pattern = (fs::temp_directory_path() / "tavelo-lv2-tools.XXXXXX").string();
        if (mkdtemp (pattern.data()) != nullptr)
            folder = pattern;
    }
    ~Scratch()
    {
        // A destructor must not throw, so an error while removing is swallowed. The folder name is
        // empty when mkdtemp failed, and then there is nothing to remove.
        std::error_code error;
        if (!folder.empty())
            fs::remove_all (folder, error);
    }
    fs::path operator/ (const char* name) const { return folder / name; }

    fs::path folder;
};

struct Result
{
    // The tool's exit code, or -1 when the shell that ran it did not exit normally.
    int status;
    std::string stdOut, stdErr;
};

/** Runs a tool with LV2_PATH holding the bundle's folder alone; at most two minutes. */
Result run (const Scratch& scratch, const std::string& tool, const std::vector<std::string>& arguments)
{
    const auto bundle = fs::absolute (tavelo::test::common::lv2BundleUnderTest());
    std::string command = "LV2_PATH=" + quoted (bundle.parent_path());
    // A sanitizer build's bundle in a tool built without it: the runtime first, and the
    // tool's own leaks are not this test's business.
    if (const std::string runtime = TAVELO_SANITIZER_RUNTIME; !runtime.empty())
        command += " LD_PRELOAD=" + quoted (runtime) + " ASAN_OPTIONS=detect_leaks=0";
    command += " timeout 120 " + quoted (tool);
    for (const auto& a : arguments)
        command += " " + quoted (a);
    const auto out = scratch / "stdout.txt";
    const auto err = scratch / "stderr.txt";
    command += " </dev/null >" + quoted (out) + " 2>" + quoted (err);
    const int status = std::system (command.c_str());
    return {WIFEXITED (status) ? WEXITSTATUS (status) : -1, tavelo::test::common::readTextFile (out),
            tavelo::test::common::readTextFile (err)};
}

// Returns void because ASSERT_NE needs that. A fatal failure in here leaves this function alone,
// and the calling test goes on.
void writeWav (const fs::path& path, const Stereo& audio, int rate)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    // Float samples keep the impulse exact on its way to the tool, which the tolerance of 1e-6
    // relies on; 16-bit samples would already round by more.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open (path.c_str(), SFM_WRITE, &info);
    ASSERT_NE (file, nullptr) << sf_strerror (nullptr);
    std::vector<float> frames;
    // The file wants frames interleaved, left then right, while Stereo keeps one vector per
    // channel.
    for (size_t i = 0; i < audio[0].size(); ++i)
        frames.insert (frames.end(), {audio[0][i], audio[1][i]});
    EXPECT_EQ (sf_writef_float (file, frames.data(), static_cast<sf_count_t> (audio[0].size())),
               static_cast<sf_count_t> (audio[0].size()));
    sf_close (file);
}

/** A stereo float file as written by a tool, cut to `length` frames: any frames past it
    must be silent. */
Stereo readWav (const fs::path& path, size_t length, int rate)
{
    // libsndfile wants the format field zero when it opens a file for reading, so the struct is
    // cleared here, not just declared.
    SF_INFO info{};
    SNDFILE* file = sf_open (path.c_str(), SFM_READ, &info);
    if (file == nullptr)
    {
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // an empty Stereo goes back.
        ADD_FAILURE() << "no output file " << path;
        return {};
    }
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.samplerate, rate);
    std::vector<float> frames (static_cast<size_t> (info.frames) * 2);
    sf_readf_float (file, frames.data(), info.frames);
    sf_close (file);

    Stereo audio;
    for (size_t i = 0; i < frames.size() / 2; ++i)
    {
        if (i >= length)
        {
            EXPECT_EQ (frames[2 * i], 0.0f) << "frame " << i;
            EXPECT_EQ (frames[2 * i + 1], 0.0f) << "frame " << i;
            continue;
        }
        audio[0].push_back (frames[2 * i]);
        audio[1].push_back (frames[2 * i + 1]);
    }
    EXPECT_EQ (audio[0].size(), length) << "the tool's output is shorter than its input";
    return audio;
}

/** The tool on PATH, or a failure that says which package brings it. */
#define FIND_TOOL(variable, name, package)                                                                             \
    const auto variable = findTool (name);                                                                             \
    ASSERT_FALSE (variable.empty()) << name << " is not on PATH: scripts/bootstrap.sh installs " << package

struct Setting
{
    float iris;
    bool wet;
    bool enabled = true;
};

/** ecasound's -elv2 option: it takes the values for every control port in index order,
    outputs too, and sets those it is not given to 0, so the enabled port's value is given
    explicitly: iris, wet, latency (an output, any value), free-wheeling, enabled. */
std::string ecasoundEffect (const Setting& s)
{
    return std::string ("-elv2:") + pluginUri + "," + std::to_string (s.iris) + (s.wet ? ",1" : ",0") + ",0,0" +
           (s.enabled ? ",1" : ",0");
}

std::vector<std::string> lv2applyArguments (const Scratch& scratch, const Setting& s)
{
    return {"-i",
            scratch / "in.wav",
            "-o",
            scratch / "out.wav",
            "-c",
            "iris",
            std::to_string (s.iris),
            "-c",
            "wet",
            s.wet ? "1" : "0",
            "-c",
            "enabled",
            s.enabled ? "1" : "0",
            pluginUri};
}

} // namespace

TEST (Lv2Tools, Lv2applySetsIrisAndWetThroughTheirPorts)
{
    FIND_TOOL (lv2apply, "lv2apply", "lilv-utils");
    const auto& taps = tavelo::test::expected::at48k;
    const auto rate = static_cast<int> (taps.sampleRate);

    for (const Setting s : {Setting{60, true}, Setting{100, false}})
    {
        SCOPED_TRACE ("iris " + std::to_string (s.iris) + (s.wet ? ", wet" : ""));
        Scratch scratch;
        const auto input = impulseWithRoom (taps);
        writeWav (scratch / "in.wav", input, rate);
        const auto result = run (scratch, lv2apply, lv2applyArguments (scratch, s));
        ASSERT_EQ (result.status, 0) << result.stdOut << result.stdErr;
        expectImpulseResponse (readWav (scratch / "out.wav", input[0].size(), rate), taps, echoAt (s.iris), s.wet,
                               1e-6f);
    }
}

TEST (Lv2Tools, EcasoundTakesIrisThenWet)
{
    FIND_TOOL (ecasound, "ecasound", "ecasound");

    struct Case
    {
        const tavelo::test::expected::TapSamples& taps;
        Setting setting;
        const char* bufferSize;
    };
    const Case cases[] = {
        {tavelo::test::expected::at48k, {60, true}, "1024"},
        {tavelo::test::expected::at44k, {60, true}, "64"},
        {tavelo::test::expected::at44k, {100, false}, "256"},
    };
    for (const auto& c : cases)
    {
        const auto rate = static_cast<int> (c.taps.sampleRate);
        SCOPED_TRACE (std::to_string (rate) + " Hz, iris " + std::to_string (c.setting.iris) +
                      (c.setting.wet ? ", wet" : "") + ", buffer " + c.bufferSize);
        Scratch scratch;
        const auto input = impulseWithRoom (c.taps);
        writeWav (scratch / "in.wav", input, rate);
        const auto format = "-f:f32_le,2," + std::to_string (rate);
        const auto effect = ecasoundEffect (c.setting);
        const auto result = run (scratch, ecasound,
                                 {"-q", std::string ("-b:") + c.bufferSize, format, "-i", scratch / "in.wav", "-o",
                                  scratch / "out.wav", effect});
        ASSERT_EQ (result.status, 0) << result.stdOut << result.stdErr;
        expectImpulseResponse (readWav (scratch / "out.wav", input[0].size(), rate), c.taps, echoAt (c.setting.iris),
                               c.setting.wet, 1e-6f);
    }
}

TEST (Lv2Tools, StartedDisabledOrWetSoundsSoFromTheFirstFrame)
{
    // As users start it: an impulse at the first frame. Disabled, the input comes out as it
    // went in; wet, there is no direct sound at all and the echoes are at their level.
    FIND_TOOL (lv2apply, "lv2apply", "lilv-utils");
    FIND_TOOL (ecasound, "ecasound", "ecasound");
    const auto& taps = tavelo::test::expected::at48k;
    const auto rate = static_cast<int> (taps.sampleRate);

    struct Case
    {
        bool useEcasound;
        Setting setting;
    };
    const Case cases[] = {
        {false, {60, true, false}}, {false, {60, true, true}}, {false, {100, false, true}},
        {true, {60, true, false}},  {true, {60, true, true}},  {true, {100, false, true}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.useEcasound ? "ecasound" : "lv2apply") + ", iris " +
                      std::to_string (c.setting.iris) + (c.setting.wet ? ", wet" : "") +
                      (c.setting.enabled ? "" : ", disabled"));
        Scratch scratch;
        const auto input = impulseAtStart (taps);
        writeWav (scratch / "in.wav", input, rate);
        const auto result = c.useEcasound
                                ? run (scratch, ecasound,
                                       {"-q", "-b:256", "-f:f32_le,2," + std::to_string (rate), "-i",
                                        scratch / "in.wav", "-o", scratch / "out.wav", ecasoundEffect (c.setting)})
                                : run (scratch, lv2apply, lv2applyArguments (scratch, c.setting));
        ASSERT_EQ (result.status, 0) << result.stdOut << result.stdErr;
        const auto output = readWav (scratch / "out.wav", input[0].size(), rate);
        if (c.setting.enabled)
            expectImpulseResponseAt (0, output, taps, echoAt (c.setting.iris), c.setting.wet, 1e-6f);
        else
            EXPECT_EQ (output, input);
    }
}

TEST (Lv2Tools, Lv2benchRunsItWithAUridMapAlone)
{
    FIND_TOOL (lv2bench, "lv2bench", "lilv-utils");

    // 512 frames a block, and blocks longer than the default maximum, split inside.
    for (const char* block : {"512", "20000"})
    {
        SCOPED_TRACE (std::string ("block ") + block);
        Scratch scratch;
        const auto result = run (scratch, lv2bench, {"-b", block, "-n", "100000", pluginUri});
        ASSERT_EQ (result.status, 0) << result.stdErr;
        EXPECT_EQ (result.stdErr, "");
        std::stringstream lines (result.stdOut);
        // Output that does not start with a number leaves this at -1 or sets it to 0, and either
        // fails the check for more than 0 below.
        double seconds = -1;
        std::string uri;
        lines >> seconds >> uri;
        EXPECT_EQ (uri, pluginUri) << result.stdOut;
        EXPECT_GT (seconds, 0.0) << result.stdOut;
    }
}

TEST (Lv2Tools, DescriptionPassesLv2Validate)
{
    FIND_TOOL (validate, "lv2_validate", "lv2-dev");
    ASSERT_FALSE (findTool ("sord_validate").empty())
        << "sord_validate is not on PATH: scripts/bootstrap.sh installs sordi";

    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator (tavelo::test::common::lv2BundleUnderTest()))
        if (entry.path().extension() == ".ttl")
            files.push_back (entry.path());
    std::sort (files.begin(), files.end());
    ASSERT_EQ (files.size(), 3u) << "manifest.ttl, dsp.ttl and ui.ttl";

    Scratch scratch;
    const auto result = run (scratch, validate, files);
    const auto report = result.stdOut + result.stdErr;
    EXPECT_EQ (result.status, 0) << report;
    EXPECT_EQ (report.find ("error:"), std::string::npos) << report;
    EXPECT_NE (report.find ("Found 0 errors"), std::string::npos) << report;
}
