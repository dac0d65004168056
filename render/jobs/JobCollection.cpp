// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/jobs/JobCollection.h"

#include "render/files/FileHelpers.h"
#include "render/files/SoundFiles.h"

#include <algorithm>
#include <map>

namespace tavelo::render::jobs
{

using files::FileIdentity;
using files::hasAudioFileExtension;
using files::identify;
using files::isFolder;
using files::NamedPath;
using files::nameIsTaken;
using files::SoundFileReader;
using files::toShownName;
using options::RenderOptions;

namespace
{

// Turns the inputs of a batch into a list of jobs and tells in words what was left out. Named
// files are taken as they are, while the entries of a folder are filtered and the rejected ones
// counted by kind. The list is built completely before outputs are compared with inputs and with
// existing files, because an output may collide with an input that comes later. The same counts
// later feed the clause for the summary.
juce::String count (int number, const juce::String& thing)
{
    return juce::String (number) + " " + thing + (number == 1 ? "" : "s");
}

/** The names in a folder, in the order of their bytes (for UTF-8, of their characters). */
std::vector<std::string> listFolder (const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code failed;
    // With an error code given, a folder that cannot be opened yields no names instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator (folder, failed))
        names.push_back (entry.path().filename().native());
    // A directory is read in no defined order; sorting gives the jobs and messages the same order
    // in each run.
    std::sort (names.begin(), names.end());
    return names;
}

bool isReadableAudio (const std::filesystem::path& path)
{
    juce::String ignored;
    // Opening the file is the test itself, so the message of a failure is dropped.
    return SoundFileReader::open (path, {}, ignored) != nullptr;
}

} // namespace

bool collectJobs (const RenderOptions& options, JobList& list, juce::String& error)
{
    std::map<std::filesystem::path, juce::String> outputs; // output path -> the input that renders to it
    std::vector<FileIdentity> inputIdentities;
    auto& jobs = list.jobs;
    const auto outDirName = options.outDir.name.trimCharactersAtEnd ("/");

    auto add = [&] (const NamedPath& input)
    {
        // The extension is replaced, so take.flac and take.wav both become take.wav and are
        // refused below as two inputs for one result.
        const auto name = input.path.stem().native() + ".wav";
        const Job job{input, {options.outDir.path / name, outDirName + "/" + toShownName (name)}};
        if (const auto identity = identify (input.path))
            inputIdentities.push_back (*identity);

        // By the bytes: two names shown alike may be two files with two results.
        const auto [place, added] = outputs.emplace (job.output.path, input.name);
        // emplace leaves an existing entry untouched, so place still holds the input that claimed
        // the name first.
        if (!added)
        {
            error = place->second + " and " + input.name + " would both render to " + job.output.name;
            return false;
        }
        jobs.push_back (job);
        return true;
    };

    for (const auto& input : options.inputs)
    {
        // A file named by the user is not tested for audio here. If it cannot be read, its own job
        // fails later and says so.
        if (!isFolder (input.path))
        {
            if (!add (input))
                return false;
            continue;
        }

        for (const auto& name : listFolder (input.path))
        {
            const auto path = input.path / name;
            // Tested before the folder check, so a hidden folder counts as hidden and not as a
            // folder.
            if (name.front() == '.')
            {
                ++list.hidden;
                continue;
            }
            if (isFolder (path))
            {
                ++list.folders;
                continue;
            }

            // The extension is checked first because it is cheap. Only a file without a known one
            // is opened to find out.
            if (!hasAudioFileExtension (path) && !isReadableAudio (path))
            {
                ++list.notAudio;
                continue;
            }
            if (!add ({path, input.name.trimCharactersAtEnd ("/") + "/" + toShownName (name)}))
                return false;
        }
    }

    for (const auto& job : jobs)
    {
        // Compared by file identity and not by path, so another spelling of an input's path is
        // recognised too. This holds with --overwrite as well.
        const auto identity = identify (job.output.path);
        if (identity && std::find (inputIdentities.begin(), inputIdentities.end(), *identity) != inputIdentities.end())
        {
            error = "cannot write " + job.output.name + ": it is an input; give another --out-dir";
            return false;
        }
    }

    if (jobs.empty())
    {
        juce::StringArray names;
        for (const auto& input : options.inputs)
            names.add (input.name);
        error = "no audio files to render in " + names.joinIntoString (", ");
        return false;
    }

    // Clashes do not make the result false: the caller must look at the list and decide.
    if (!options.overwrite)
        for (const auto& job : jobs)
            if (nameIsTaken (job.output.path))
                list.clashes.add (job.output.name);

    return true;
}

juce::String describeLeftOut (const JobList& list)
{
    juce::String clause;
    if (list.notAudio > 0)
        clause << "; " << list.notAudio << " other files (not audio) left out";
    // Each part brings its own leading semicolon, so any of them can be absent: 2 hidden files
    // alone give "; 2 hidden files left out".
    if (list.hidden > 0)
        clause << "; " << count (list.hidden, "hidden file") << " left out";
    if (list.folders > 0)
        clause << "; " << count (list.folders, "folder") << " inside left out (folders are not searched)";
    return clause;
}

} // namespace tavelo::render::jobs
