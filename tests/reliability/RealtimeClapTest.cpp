// SPDX-License-Identifier: AGPL-3.0-or-later
// Real-time safety of the built Tavelo.clap's process() and flush, in the raw CLAP host: every
// allocation, mutex call and write() counted while they are on the stack, with the host
// sending values inside the blocks, toggling the bypass and running blocks of any length.

#include "tests/reliability/AudioThreadProbe.h"
#include "tests/support/clap/ClapHost.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace tavelo::test::clap;
namespace probe = tavelo::test::probe;

std::string describe (const probe::Counts& c)
{
    return std::to_string (c.allocations) + " allocations, " + std::to_string (c.deallocations) + " deallocations, " +
           std::to_string (c.locks) + " locks, " + std::to_string (c.trylocks) + " trylocks, " +
           std::to_string (c.writes) + " writes\n" + probe::describeAllocations();
}

bool clean (const probe::Counts& c)
{
    return c.allocations == 0 && c.deallocations == 0 && c.locks == 0 && c.trylocks == 0 && c.unlocks == 0 &&
           c.writes == 0;
}

} // namespace

TEST (RealtimeClap, ProcessAndFlushAllocateNothingAndLockNothing)
{
    Module module;
    Host host;
    Instance instance (module, host);
    ASSERT_TRUE (instance.isValid()) << module.error();
    ASSERT_TRUE (instance.activate (48000.0, 4096));

    std::vector<float> inL (4096, 0.5f), inR (4096, -0.5f), outL (4096), outR (4096);
    float* in[] = {inL.data(), inR.data()};
    float* out[] = {outL.data(), outR.data()};
    const uint32_t blockSizes[] = {512, 1, 300, 4096, 64, 0};
    InputEvents events;
    OutputEvents sent;
    // The host's own first block sets up its storage outside the count.
    instance.processBlock (in, 2, out, 64, events);

    int faults = 0;
    for (int block = 0; block < 120; ++block)
    {
        const auto frames = blockSizes[(size_t)block % std::size (blockSizes)];
        events.clear();
        // Iris, wet and the bypass in turn, spread over the block.
        const auto valueFor = [block] (clap_id id) -> double
        {
            if (id == 0)
                return (block * 37) % 101;
            if (id == 1)
                return (block / 7) % 2;
            return block > 40 && block < 50 ? 1.0 : 0.0;
        };
        for (uint32_t k = 0; k < 5 && frames > 0; ++k)
            events.add ({frames * k / 5, k % 3, valueFor (k % 3)});
        probe::reset();
        {
            const probe::AudioThreadScope audioThread;
            if (block == 60)
                instance.plugin->reset (instance.plugin);
            else if (block % 10 == 9)
                instance.params->flush (instance.plugin, &events.list, &sent.list);
            else
                instance.processBlock (in, block % 4 == 0 ? 1 : 2, out, frames, events);
        }
        const auto counts = probe::counts();
        if (!clean (counts) && faults++ < 3)
            ADD_FAILURE() << "block " << block << " of " << frames << " frames: " << describe (counts);
    }
    EXPECT_EQ (faults, 0);
}
