// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/options/RenderOptions.h"

namespace tavelo::render::files
{
class PendingFile;
}

namespace tavelo::render::hosting
{
class HostedTavelo;
}

namespace tavelo::render::jobs
{

class RenderSource;

/** Renders source through tavelo into a pending file for target. The warnings it earns (a
    file shorter than its header says, clipped samples) are added to warnings; framesRead is
    set to the input frames rendered. */
bool renderInto (hosting::HostedTavelo& tavelo, RenderSource& source, const options::RenderOptions& options,
                 files::PendingFile& pending, const files::NamedPath& target, bool showProgress,
                 juce::int64& framesRead, juce::StringArray& warnings, juce::String& error);

/** As renderInto, into the open file fd, which it takes and closes. */
bool renderToDescriptor (hosting::HostedTavelo& tavelo, RenderSource& source, const options::RenderOptions& options,
                         int fd, const juce::String& name, bool showProgress, juce::int64& framesRead,
                         juce::StringArray& warnings, juce::String& error);

/** One input, or the demo phrase, into --out, --plot and --editor; returns the exit status. */
int runSingleRender (const options::RenderOptions& options);

} // namespace tavelo::render::jobs
