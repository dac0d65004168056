// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/clap/StateStreams.h"

namespace tavelo::clap
{

// Both functions loop over the host's stream callbacks, which may move fewer bytes than asked,
// until the state has passed whole.
bool writeAll (const clap_ostream_t& stream, const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    size_t done = 0;
    while (done < block.getSize())
    {
        const auto written = stream.write (&stream, bytes + done, block.getSize() - done);
        // Zero fails too, or a stream that takes nothing would loop for ever.
        if (written <= 0 || (uint64_t)written > block.getSize() - done)
            return false;
        done += (size_t)written;
    }
    return true;
}

bool readAll (const clap_istream_t& stream, juce::MemoryOutputStream& block)
{
    char chunk[65536];
    for (;;)
    {
        const auto got = stream.read (&stream, chunk, sizeof (chunk));
        if (got == 0)
            return true;
        // Checked before the append, so an oversized chunk is never stored; a total of exactly
        // maxStateBytes still passes.
        if (got < 0 || (uint64_t)got > sizeof (chunk) || block.getDataSize() + (size_t)got > maxStateBytes)
            return false;
        block.write (chunk, (size_t)got);
    }
}

} // namespace tavelo::clap
