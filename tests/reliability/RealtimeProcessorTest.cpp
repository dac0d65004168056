// SPDX-License-Identifier: AGPL-3.0-or-later
// Real-time safety of TaveloProcessor::processBlock itself, called directly on an audio thread
// while another thread automates both parameters and the editor is open on the message thread.

#include "plugin/editor/TaveloEditor.h"
#include "plugin/processor/ParameterIds.h"
#include "tests/reliability/AudioThreadProbe.h"
#include "tests/reliability/Scenario.h"
#include "tests/support/x11/XDisplay.h"

#include <gtest/gtest.h>

namespace
{

using namespace tavelo::test;
using namespace tavelo::test::x11;

// One case of the parameterised test. The name also becomes the test's suffix, so it must stay
// unique and alphanumeric.
struct Layout
{
    const char* name;
    juce::AudioChannelSet input;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo (const Layout& layout, std::ostream* os)
{
    *os << layout.name << " input";
}

class RealtimeProcessor : public ::testing::TestWithParam<Layout>
{
};

// Zero counts in the tests below mean something only if the probe can see this processor's work.
// Saving the state serves as the positive control, since it has to allocate, free and lock.
TEST (RealtimeProcessorProbe, CountsTheProcessorsAllocationsAndLocks)
{
    tavelo::processor::TaveloProcessor processor;
    juce::MemoryBlock state;
    tavelo::test::probe::reset();
    {
        tavelo::test::probe::AudioThreadScope countHere;
        processor.getStateInformation (state);
    }
    const auto c = tavelo::test::probe::counts();
    EXPECT_GT (c.allocations, 0);
    EXPECT_GT (c.deallocations, 0);
    EXPECT_GT (c.locks, 0);
}

TEST_P (RealtimeProcessor, ProcessBlockAllocatesNothingAndLocksNothing)
{
    x11::ignoreXErrors();
    tavelo::processor::TaveloProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    // Only the input varies between the cases; the output is stereo in both, so a mono input still
    // has to fill two channels.
    layout.inputBuses.add (GetParam().input);
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    // JUCE's prepareToPlay does not itself store the rate and block size that getSampleRate() and
    // getBlockSize() return, so they are set first, as a host would.
    processor.setRateAndBufferSizeDetails (48000.0, largestBlock);
    processor.prepareToPlay (48000.0, largestBlock);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);
    editor->addToDesktop (0);

    auto& iris = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);

    // -1 means no step yet. automate() ignores negative requests, and step 0 differs from -1, so
    // the first setting is applied like the others.
    std::atomic<int> requestedStep{-1};
    std::atomic<int> appliedStep{-1};
    std::atomic<bool> finished{false};
    // Plain variables suffice for these and the two below: the audio thread alone writes them, and
    // this thread reads them only after join().
    long blocks = 0, allocations = 0, deallocations = 0, locks = 0, trylocks = 0;
    int stepsCompleted = 0;
    std::string failure;

    std::thread automation (
        [&]
        {
            automate (requestedStep, appliedStep, finished,
                      [&] (const Setting& s)
                      {
                          // Settings hold iris in percent while the parameter takes 0 to 1, so 30
                          // becomes 0.3.
                          iris.setValueNotifyingHost (s.iris / 100.0f);
                          wet.setValueNotifyingHost (s.wet ? 1.0f : 0.0f);
                      });
        });

    std::thread audio (
        [&]
        {
            // Allocated before the first counted scope and reused for each block, so the test's
            // own buffer never shows up in the counts.
            juce::AudioBuffer<float> storage (2, largestBlock);
            juce::MidiBuffer midi;
            int numSamples = 0;

            auto process = [&] (int n)
            {
                numSamples = n;
                storage.clear (1, 0, n); // a mono input leaves the right channel unread
                juce::FloatVectorOperations::fill (storage.getWritePointer (0), 1.0f, n);
                if (processor.getTotalNumInputChannels() == 2)
                    juce::FloatVectorOperations::fill (storage.getWritePointer (1), 1.0f, n);
                // A view of the first n samples of `storage`, not a copy: processBlock sees a
                // block of exactly n samples, and its output lands where lastOutput reads it.
                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);

                tavelo::test::probe::reset();
                {
                    tavelo::test::probe::AudioThreadScope audioThread;
                    processor.processBlock (block, midi);
                }
                const auto c = tavelo::test::probe::counts();
                ++blocks;
                allocations += c.allocations;
                deallocations += c.deallocations;
                locks += c.locks;
                trylocks += c.trylocks;
                // Only the first such block is described; later ones just add to the totals.
                if ((c.allocations != 0 || c.locks != 0 || c.trylocks != 0) && failure.empty())
                    failure = "block of " + std::to_string (n) + " samples: " + std::to_string (c.allocations) +
                              " allocations, " + std::to_string (c.locks) + " locks\n" +
                              tavelo::test::probe::describeAllocations();
                // processBlock reports no result, so a step can fail here only by not settling
                // before its deadline.
                return true;
            };
            // Reads the block that `process` handled last, so it is valid only after at least one
            // call of it.
            const auto lastOutput = [&] (int channel) { return storage.getSample (channel, numSamples - 1); };

            stepsCompleted = stepThroughSettings (
                requestedStep, [&] { return appliedStep.load(); }, process, lastOutput, failure);
            // Ends both the automation loop and the message loop below. It is set even when the
            // steps stop early, so a failed step cannot leave this test waiting.
            finished = true;
        });

    // The editor needs a running message loop while the other threads work, so the joins wait
    // until the audio thread is done.
    common::runMessagesUntil ([&] { return finished.load(); }, common::noTimeout);
    audio.join();
    automation.join();
    // The editor refers to the processor and must go first. By now neither thread can change a
    // parameter under it.
    editor = nullptr;

    // Eight block sizes times four settings make 32 steps; fewer means that one failed to settle.
    EXPECT_EQ (stepsCompleted, numSteps) << failure;
    EXPECT_EQ (allocations, 0) << failure;
    EXPECT_EQ (deallocations, 0) << failure;
    // Zero here, where the bundle test expects one lock per block: calling processBlock directly
    // leaves out the framework's callback lock around it.
    EXPECT_EQ (locks, 0) << failure;
    EXPECT_EQ (trylocks, 0) << failure;
    std::cout << blocks << " blocks of " << GetParam().name
              << " input at sizes 1 to 4096 with the editor open: " << allocations << " allocations, " << deallocations
              << " deallocations, " << locks << " locks, " << trylocks << " trylocks\n";
}

// Parameters changed on the audio thread itself (a host that automates inside its processing
// call): the editor's controls follow them, and nothing is posted from that thread for it.
TEST (RealtimeProcessorEditor, ControlsFollowChangesMadeOnTheAudioThreadWithoutPosting)
{
    x11::ignoreXErrors();
    tavelo::processor::TaveloProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);
    editor->addToDesktop (0);
    juce::TextButton* wetButton = nullptr;
    // Picked by type among the direct children, and the last match wins, so a second text button
    // in the editor could make this follow the wrong one.
    for (auto* child : editor->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            wetButton = button;
    ASSERT_NE (wetButton, nullptr);

    auto& iris = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);

    // On, off and on again, so the button has to follow in both directions.
    for (const bool on : {true, false, true})
    {
        tavelo::test::probe::reset();
        // A fresh thread makes the changes and is joined before the counts are read. The message
        // loop does not run meanwhile, so the button can follow only afterwards.
        std::thread audio (
            [&]
            {
                tavelo::test::probe::AudioThreadScope audioThread;
                wet.setValueNotifyingHost (on ? 1.0f : 0.0f);
                iris.setValueNotifyingHost (on ? 0.75f : 0.25f);
            });
        audio.join();
        const auto c = tavelo::test::probe::counts();
        // Posting a message to JUCE's message thread makes a write(), so zero writes shows that
        // nothing was posted.
        EXPECT_EQ (c.writes, 0) << (on ? "on" : "off");
        EXPECT_EQ (c.allocations, 0) << (on ? "on" : "off") << "\n" << tavelo::test::probe::describeAllocations();

        // The button follows on the message thread's timer, within a few of its periods.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // The predicate also gives up after five seconds, so a button that never follows fails the
        // check below instead of hanging the test.
        common::runMessagesUntil (
            [&] { return wetButton->getToggleState() == on || juce::Time::getMillisecondCounter() > deadline; });
        EXPECT_EQ (wetButton->getToggleState(), on);
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, RealtimeProcessor,
                          ::testing::Values (Layout{"stereo", juce::AudioChannelSet::stereo()},
                                             Layout{"mono", juce::AudioChannelSet::mono()}),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
