// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/options/RenderOptions.h"

#include <vector>

namespace tavelo::render::jobs
{

/** One file of a batch and where it renders to. */
struct Job
{
    files::NamedPath input, output;
};

/** What a batch renders, and what it leaves out of the input folders. */
struct JobList
{
    std::vector<Job> jobs;
    int notAudio = 0;          // files that are no audio file
    int hidden = 0;            // hidden files and folders
    int folders = 0;           // folders inside an input folder, which are not searched
    juce::StringArray clashes; // outputs that exist already, without --overwrite
};

/** The jobs for --out-dir: each input file, and each audio file directly in an input folder.
    False with error set when the batch cannot be rendered whole: two inputs that render to one
    name, an output that is an input, nothing to render. Outputs that exist already are listed
    in clashes unless options.overwrite. */
bool collectJobs (const options::RenderOptions& options, JobList& list, juce::String& error);

/** The summary's clause for the entries left out, empty when none was. */
juce::String describeLeftOut (const JobList& list);

} // namespace tavelo::render::jobs
