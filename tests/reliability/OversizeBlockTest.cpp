// A block longer than the one the host prepared for, handed straight to processBlock: the
// processor keeps no buffers sized by the block, so the echoes come out as ever.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

TEST (OversizeBlock, ProcessBlockTakesMoreSamplesThanPrepared)
{
    TaveloProcessor processor;
    processor.apvts.getParameter ("iris")->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter ("wet")->setValueNotifyingHost (1.0f);
    processor.setRateAndBufferSizeDetails (48000.0, 64);
    processor.prepareToPlay (48000.0, 64);

    // One block holding the impulse and all of its echoes, 100 times the prepared size.
    juce::AudioBuffer<float> buffer (2, 6400);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    std::vector<float> expectedLeft (6400, 0.0f), expectedRight (6400, 0.0f);
    for (const size_t tap : {1392, 2256, 3984})
        expectedLeft[tap] = 0.41666666f;
    for (const size_t tap : {1776, 2928, 5136})
        expectedRight[tap] = 0.41666666f;
    EXPECT_EQ (std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + 6400), expectedLeft);
    EXPECT_EQ (std::vector<float> (buffer.getReadPointer (1), buffer.getReadPointer (1) + 6400), expectedRight);
}
