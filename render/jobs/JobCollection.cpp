// SPDX-License-Identifier: AGPL-3.0-or-later
#include "jobs/JobCollection.h"

#include "files/FileHelpers.h"
#include "files/NativeNames.h"
#include "files/SoundFiles.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <map>

namespace tavelo::render
{

namespace
{

juce::String count (int number, const juce::String& thing)
{
    return juce::String (number) + " " + thing + (number == 1 ? "" : "s");
}

/** The names in a folder as bytes, in the order of their bytes (for UTF-8, of their
    characters); read with readdir, as JUCE's listing turns names into strings. */
std::vector<std::string> listFolder (const std::string& folder)
{
    std::vector<std::string> names;
    if (auto* directory = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (directory))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);
        ::closedir (directory);
    }
    std::sort (names.begin(), names.end());
    return names;
}

/** Whether the library reads a file as audio; path, when set, names it as bytes. */
bool isReadableAudio (const juce::File& file, const std::string& path)
{
    juce::String ignored;
    if (path.empty())
        return SoundFileReader::open (file, {}, ignored) != nullptr;

    OpenedByBytes opened;
    return opened.open (path) && SoundFileReader::open (opened.getFile(), {}, ignored) != nullptr;
}

} // namespace

std::string outputPathOf (const Job& job)
{
    return job.outputBytes.empty() ? job.output.getFullPathName().toStdString() : job.outputBytes;
}

bool collectJobs (const RenderOptions& options, JobList& list, juce::String& error)
{
    std::map<std::string, juce::String> outputs; // output path as bytes -> the input that renders to it
    std::vector<FileIdentity> inputIdentities;
    auto& jobs = list.jobs;
    const auto outDirBytes = options.outDir.getFullPathName().toStdString() + "/";
    const auto outDirName = options.outDirName.trimCharactersAtEnd ("/");

    // input stands for the file in messages; inputBytes, when set, is its path.
    auto add = [&] (const juce::File& input, const std::string& inputBytes, const juce::String& inputName)
    {
        Job job{input, {}, inputName, {}, inputBytes, {}};
        if (inputBytes.empty())
            job.output = options.outDir.getChildFile (input.getFileNameWithoutExtension() + ".wav");
        else
        {
            const auto name = stemOf (inputBytes) + ".wav";
            job.output = options.outDir.getChildFile (toShownName (name));
            job.outputBytes = outDirBytes + name;
        }
        job.outputName = outDirName + "/" + job.output.getFileName();
        if (const auto identity =
                identifyBytes (inputBytes.empty() ? input.getFullPathName().toStdString() : inputBytes))
            inputIdentities.push_back (*identity);

        // By the bytes: two names shown alike may be two files with two results.
        const auto [place, added] = outputs.emplace (outputPathOf (job), inputName);
        if (!added)
        {
            error = place->second + " and " + inputName + " would both render to " + job.outputName;
            return false;
        }
        jobs.push_back (job);
        return true;
    };

    for (int i = 0; i < options.inputs.size(); ++i)
    {
        const auto& input = options.inputs.getReference (i);
        const auto& inputBytes = options.inputBytes[(size_t)i];
        const auto folderBytes = inputBytes.empty() ? input.getFullPathName().toStdString() : inputBytes;
        if (!bytesNameIsFolder (folderBytes))
        {
            if (!add (input, inputBytes, options.inputNames[i]))
                return false;
            continue;
        }

        for (const auto& name : listFolder (folderBytes))
        {
            const auto path = folderBytes + "/" + name;
            if (name.front() == '.')
            {
                ++list.hidden;
                continue;
            }
            if (bytesNameIsFolder (path))
            {
                ++list.folders;
                continue;
            }

            const bool byBytes = !isUtf8 (name) || !inputBytes.empty();
            const auto shown = toShownName (name);
            const auto entry = input.getChildFile (shown);
            if (!hasAudioFileExtension (entry) && !isReadableAudio (entry, byBytes ? path : std::string()))
            {
                ++list.notAudio;
                continue;
            }
            if (!add (entry, byBytes ? path : std::string(),
                      options.inputNames[i].trimCharactersAtEnd ("/") + "/" + shown))
                return false;
        }
    }

    for (const auto& job : jobs)
    {
        const auto identity = identifyBytes (outputPathOf (job));
        if (identity && std::find (inputIdentities.begin(), inputIdentities.end(), *identity) != inputIdentities.end())
        {
            error = "cannot write " + job.outputName + ": it is an input; give another --out-dir";
            return false;
        }
    }

    if (jobs.empty())
    {
        error = "no audio files to render in " + options.inputNames.joinIntoString (", ");
        return false;
    }

    if (!options.overwrite)
        for (const auto& job : jobs)
            if (bytesNameIsTaken (outputPathOf (job)))
                list.clashes.add (job.outputName);

    return true;
}

juce::String describeLeftOut (const JobList& list)
{
    juce::String clause;
    if (list.notAudio > 0)
        clause << "; " << list.notAudio << " other files (not audio) left out";
    if (list.hidden > 0)
        clause << "; " << count (list.hidden, "hidden file") << " left out";
    if (list.folders > 0)
        clause << "; " << count (list.folders, "folder") << " inside left out (folders are not searched)";
    return clause;
}

} // namespace tavelo::render
