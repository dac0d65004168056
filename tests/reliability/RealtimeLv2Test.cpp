// SPDX-License-Identifier: AGPL-3.0-or-later
// Real-time safety of the built Tavelo.lv2's run, hosted through lilv: every allocation,
// mutex call and write() counted while the plug-in's run is on the stack, with the host
// moving the control ports, sending patch:Set and patch:Get, toggling the enabled port, and
// running blocks longer than the one announced.

#include "tests/reliability/AudioThreadProbe.h"
#include "tests/support/lv2/Lv2Host.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace tavelo::test::lv2;

// Instance calls this through its runPlugin hook in place of a plain run. The scope ends with the
// function, so only lilv_instance_run is counted and whatever the host does around it stays out of
// the figures.
void runCounted (LilvInstance* instance, uint32_t frames)
{
    tavelo::test::probe::AudioThreadScope audioThread;
    lilv_instance_run (instance, frames);
}

std::string describe (const tavelo::test::probe::Counts& c, uint32_t frames)
{
    std::string text = "run of " + std::to_string (frames) + " frames: " + std::to_string (c.allocations) +
                       " allocations, " + std::to_string (c.deallocations) + " deallocations, " +
                       std::to_string (c.locks) + " locks, " + std::to_string (c.trylocks) + " trylocks, " +
                       std::to_string (c.writes) + " writes\n" + tavelo::test::probe::describeAllocations();
    // These events come from the probe's current record, not from `c`, so the text fits the counts
    // only if it is built before the next reset().
    for (int i = 0; i < tavelo::test::probe::numLockEvents(); ++i)
        text += "  " + std::to_string (tavelo::test::probe::lockEvent (i).kind) + " of mutex kind " +
                std::to_string (tavelo::test::probe::lockEvent (i).mutexKind) + "\n";
    return text;
}

} // namespace

TEST (RealtimeLv2, RunAllocatesNothingAndLocksNothing)
{
    struct Case
    {
        Features features;
        int announcedBlock;
    };
    const Case cases[] = {{Features::all, 512}, {Features::mapOnly, 512}, {Features::none, 512}};
    // 2000 and 20000 exceed the announced 512. The buffers below hold exactly 20000 samples a
    // channel, so a larger size here needs larger buffers too.
    const uint32_t blockSizes[] = {512, 1, 300, 2000, 20000, 64};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.features == Features::all    ? "all features"
                      : c.features == Features::none ? "no features"
                                                     : "URID map alone");
        Instance instance (48000, c.announcedBlock, c.features);
        ASSERT_TRUE (instance.valid());
        instance.runPlugin = runCounted;

        Stereo input{std::vector<float> (20000, 0.5f), std::vector<float> (20000, -0.5f)};
        Stereo output{std::vector<float> (20000), std::vector<float> (20000)};
        int faults = 0;
        for (int block = 0; block < 120; ++block)
        {
            instance.iris = static_cast<float> (block % 101);
            // Flips every seven blocks: 0 to 6 run at 0, 7 to 13 at 1. With six block sizes in
            // rotation, the flips fall on different sizes.
            instance.wet = (block / 7) % 2 == 0 ? 0.0f : 1.0f;
            // Off for blocks 41 to 49 only, so the runs cover both switching off and switching
            // back on.
            instance.enabled = block > 40 && block < 50 ? 0.0f : 1.0f;
            // The message and the control port disagree on purpose of the arithmetic: at block 3
            // the port holds 3 while the message carries 111 % 101 = 10.
            if (block % 3 == 0)
                instance.set ("iris", static_cast<float> ((block * 37) % 101));
            if (block % 5 == 0)
                instance.get ("");

            const auto frames = blockSizes[static_cast<size_t> (block) % std::size (blockSizes)];
            // Reset only after the ports and messages are set, so that the counts cover this one
            // run.
            tavelo::test::probe::reset();
            instance.run (input[0].data(), input[1].data(), output[0].data(), output[1].data(), frames);
            const auto counts = tavelo::test::probe::counts();

            const bool sound = counts.allocations == 0 && counts.deallocations == 0 && counts.trylocks == 0 &&
                               counts.writes == 0 && counts.locks == 0 && counts.unlocks == 0;
            // Every faulty run raises `faults`, but only the first three are described, which
            // keeps a broken build's log short.
            if (!sound && faults++ < 3)
                ADD_FAILURE() << "block " << block << ": " << describe (counts, frames);
        }
        EXPECT_EQ (faults, 0);
    }
}
