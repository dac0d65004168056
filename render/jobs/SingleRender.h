// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "options/RenderOptions.h"

namespace tavelo::render
{

class HostedTavelo;
class PendingFile;
class RenderSource;

/** Renders source through tavelo into a pending file for target (name: the path the user
    gave). The warnings it earns (a file shorter than its header says, clipped samples) are
    added to warnings; framesRead is set to the input frames rendered. temporaryPath, when
    given, is set to the pending file's own path, as bytes. */
bool renderInto (HostedTavelo& tavelo, RenderSource& source, const RenderOptions& options, PendingFile& pending,
                 const juce::File& target, const juce::String& name, bool showProgress, juce::int64& framesRead,
                 juce::StringArray& warnings, juce::String& error, std::string* temporaryPath = nullptr);

/** As renderInto, into the open file fd, which it takes and closes. */
bool renderToDescriptor (HostedTavelo& tavelo, RenderSource& source, const RenderOptions& options, int fd,
                         const juce::String& name, bool showProgress, juce::int64& framesRead,
                         juce::StringArray& warnings, juce::String& error);

/** Puts a finished pending file in place: onto its target, or onto targetBytes, a name that
    is not UTF-8 (the pending file's target then stands in for it), from temporaryPath. */
bool commitResult (PendingFile& pending, const std::string& temporaryPath, const std::string& targetBytes,
                   const juce::String& name, juce::String& error);

/** One input, or the demo phrase, into --out, --plot and --editor; returns the exit status. */
int runSingleRender (const RenderOptions& options);

} // namespace tavelo::render
