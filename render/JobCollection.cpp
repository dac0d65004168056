/*
 * Turns the inputs of a batch into a list of jobs, each with its output, and words the note on
 * what was left out. Named files go in as they are, while folders are read one level deep,
 * filtered and counted. Checks that need the whole list, for overwritten inputs, an empty batch
 * and existing outputs, run after the last input.
 */
#include "JobCollection.h"

#include "FileHelpers.h"
#include "SoundFiles.h"

#include <algorithm>
#include <map>

namespace tavelo::render
{

namespace
{

juce::String count (int number, const juce::String& thing)
{
    return juce::String (number) + " " + thing + (number == 1 ? "" : "s");
}

} // namespace

// On false, error holds the reason and list may be partly filled, so it must not be used.
bool collectJobs (const RenderOptions& options, JobList& list, juce::String& error)
{
    std::map<juce::String, juce::String> outputs; // output name -> the input that renders to it
    std::vector<FileIdentity> inputIdentities;
    auto& jobs = list.jobs;

    auto add = [&] (const juce::File& input, const juce::String& inputName)
    {
        Job job{input, {}, inputName, {}};
        job.output = options.outDir.getChildFile (input.getFileNameWithoutExtension() + ".wav");
        // Trimming the slash makes "out" and "out/" both give "out/kick.wav", and "/" gives
        // "/kick.wav".
        job.outputName = options.outDirName.trimCharactersAtEnd ("/") + "/" + job.output.getFileName();
        if (const auto identity = identify (input))
            inputIdentities.push_back (*identity);

        // The extension is dropped from the name, so a/kick.wav and b/kick.flac both map to
        // out/kick.wav. The second one fails here and does not replace the first; the same file
        // given twice fails too.
        const auto [place, added] = outputs.emplace (job.outputName, inputName);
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
        if (!input.isDirectory())
        {
            if (!add (input, options.inputNames[i]))
                return false;
            continue;
        }

        auto entries =
            input.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes);
        // The file system promises no order; sorting keeps the job order, and the pair named in a
        // clash, the same from run to run.
        entries.sort();
        for (const auto& entry : entries)
        {
            // Tested before the folder check, so a hidden folder counts as hidden and not as a
            // folder too.
            if (entry.isHidden())
            {
                ++list.hidden;
                continue;
            }
            if (entry.isDirectory())
            {
                ++list.folders;
                continue;
            }

            juce::String ignored;
            // A known extension is enough and saves opening the file; other files are opened to
            // see whether their content is audio.
            if (!hasAudioFileExtension (entry) && SoundFileReader::open (entry, {}, ignored) == nullptr)
            {
                ++list.notAudio;
                continue;
            }
            if (!add (entry, options.inputNames[i].trimCharactersAtEnd ("/") + "/" + entry.getFileName()))
                return false;
        }
    }

    // An output may match any input, not just its own, so this waits until all are known. With
    // --out-dir music, the input music/a.wav would be written over itself.
    for (const auto& job : jobs)
    {
        const auto identity = identify (job.output);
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

    // Existing outputs are no error here: they are listed in clashes and the result is still true,
    // which leaves the decision to the caller.
    if (!options.overwrite)
        for (const auto& job : jobs)
            if (nameIsTaken (job.output))
                list.clashes.add (job.outputName);

    return true;
}

// Each part starts with "; " so that the result can follow a sentence directly; it is empty when
// nothing was left out.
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
