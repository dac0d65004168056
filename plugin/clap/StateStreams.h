// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <clap/stream.h>
#include <juce_core/juce_core.h>

namespace tavelo::clap
{

/** The longest state a load reads: far more than any block the effect writes (the other
    formats load a 50 MB one); a stream that goes on past it is refused rather than read into
    memory for ever. */
constexpr size_t maxStateBytes = size_t (256) << 20;

/** Writes the whole block, however little the stream takes a call; false on its error. */
bool writeAll (const clap_ostream_t& stream, const juce::MemoryBlock& block);

/** Reads the stream to its end into block; false on its error or past maxStateBytes. */
bool readAll (const clap_istream_t& stream, juce::MemoryOutputStream& block);

} // namespace tavelo::clap
