// SPDX-License-Identifier: AGPL-3.0-or-later
// A block longer than the one the host prepared for, handed straight to processBlock: the
// processor keeps no buffers sized by the block, so the echoes come out as ever.

#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"
#include "tests/support/common/ExpectedFigures.h"

#include <gtest/gtest.h>

TEST (OversizeBlock, ProcessBlockTakesMoreSamplesThanPrepared)
{
    tavelo::processor::TaveloProcessor processor;
    processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter (tavelo::processor::parameter_ids::wet)->setValueNotifyingHost (1.0f);
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);

    // One block holding the impulse and all of its echoes, 100 times the prepared size.
    juce::AudioBuffer<float> buffer (2, 6400);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const tavelo::test::expected::ImpulseResponse expected (tavelo::test::expected::at48k, 6400,
                                                            tavelo::test::expected::fullTap);
    EXPECT_EQ (std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + 6400), expected.left);
    EXPECT_EQ (std::vector<float> (buffer.getReadPointer (1), buffer.getReadPointer (1) + 6400), expected.right);
}
