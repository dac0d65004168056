// SPDX-License-Identifier: AGPL-3.0-or-later
// Everything at once on one processor, for a bounded time: an audio thread processing without
// pause, an automation thread moving both parameters, a state thread saving and loading, and
// the message thread opening and closing the editor. Built with ThreadSanitizer, this is the
// race detector's workload; in any build it checks that nothing is lost or garbled meanwhile.
//
// TAVELO_STRESS_SECONDS sets how long the threads run together (default 2).

#include "plugin/editor/TaveloEditor.h"
#include "plugin/processor/ParameterIds.h"
#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/common/MessageLoop.h"
#include "tests/support/x11/XDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr float fullTap = tavelo::test::expected::fullTap;

double stressSeconds()
{
    if (const char* text = std::getenv ("TAVELO_STRESS_SECONDS"))
        return std::max (0.1, std::atof (text));
    return 2.0;
}

juce::MemoryBlock stateWith (float irisPercent, bool wet)
{
    tavelo::processor::TaveloProcessor source;
    source.apvts.getParameter (tavelo::processor::parameter_ids::iris)->setValueNotifyingHost (irisPercent / 100.0f);
    source.apvts.getParameter (tavelo::processor::parameter_ids::wet)->setValueNotifyingHost (wet ? 1.0f : 0.0f);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

/** A saved block the processor wrote: its tree with both parameters, each value in range. */
bool isWellFormedState (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr || !xml->hasTagName ("TaveloState"))
        return false;
    int found = 0;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto value = param->getDoubleAttribute ("value", -1.0);
        if (param->getStringAttribute ("id") == "iris" && value >= 0.0 && value <= 100.0)
            ++found;
        else if (param->getStringAttribute ("id") == "wet" && (value == 0.0 || value == 1.0))
            ++found;
        else
            return false;
    }
    return found == 2;
}

} // namespace

TEST (Stress, AudioAutomationStateAndEditorAllAtOnce)
{
    tavelo::test::x11::ignoreXErrors();
    tavelo::processor::TaveloProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    auto& iris = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);

    const auto echoesOnly = stateWith (100.0f, true);
    const auto quiet = stateWith (0.0f, false);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, outOfRange{0}, automations{0}, saves{0}, loads{0}, badSaves{0};

    // A steady 1 comes out between 0 (no direct signal, no echoes) and 2.25 (the direct
    // signal and three full taps of 1), whatever the parameters do meanwhile, give or take
    // rounding: a ramp that starts just short of its target adds its tiny step up to 959
    // times, each rounded, and can pass the target by about 6e-5 before landing on it.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            constexpr float highest = 1.0f + 3.0f * fullTap;
            while (!stop)
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, blockSize);
                processor.processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        if (const float x = buffer.getSample (c, i); !(x >= -1.0e-3f && x <= highest + 1.0e-3f))
                            ++outOfRange;
                ++blocks;
            }
        });

    std::thread automation (
        [&]
        {
            std::minstd_rand random (1);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            while (!stop)
            {
                iris.beginChangeGesture();
                iris.setValueNotifyingHost (unit (random));
                iris.endChangeGesture();
                wet.setValueNotifyingHost (unit (random) < 0.5f ? 0.0f : 1.0f);
                ++automations;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    std::thread state (
        [&]
        {
            int round = 0;
            while (!stop)
            {
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);
                ++saves;
                if (!isWellFormedState (saved))
                    ++badSaves;

                const auto& next = ++round % 3 == 0 ? saved : round % 3 == 1 ? echoesOnly : quiet;
                processor.setStateInformation (next.getData(), static_cast<int> (next.getSize()));
                ++loads;
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

    // The message thread opens and closes the editor, and runs everything the editor and
    // the parameter tree post to it meanwhile.
    long editorsOpened = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (stressSeconds());
    while (std::chrono::steady_clock::now() < end)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editor->addToDesktop (0);
        tavelo::test::common::runMessagesFor (std::chrono::milliseconds (30));
        editor = nullptr;
        ++editorsOpened;
        tavelo::test::common::runMessagesFor (std::chrono::milliseconds (5));
    }

    stop = true;
    audio.join();
    automation.join();
    state.join();
    tavelo::test::common::runMessagesFor (std::chrono::milliseconds (20));

    std::cout << blocks << " blocks, " << automations << " automation steps, " << saves << " saves, " << loads
              << " loads, " << editorsOpened << " editors opened and closed\n";
    EXPECT_GT (blocks, 0);
    EXPECT_GT (automations, 0);
    EXPECT_GT (loads, 0);
    EXPECT_GT (editorsOpened, 0);
    EXPECT_EQ (outOfRange, 0);
    EXPECT_EQ (badSaves, 0) << "of " << saves << " saves";

    // No state is lost: the last one loaded is the one in force and the one saved again.
    processor.setStateInformation (echoesOnly.getData(), static_cast<int> (echoesOnly.getSize()));
    EXPECT_EQ (iris.getValue(), 1.0f);
    EXPECT_EQ (wet.getValue(), 1.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_EQ (saved, echoesOnly);

    // And the echoes are there: once both ramps rest and the line has emptied, an impulse
    // comes back as the six taps and nothing else.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 40; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    std::vector<float> left, right;
    for (int b = 0; b < 24; ++b)
    {
        buffer.clear();
        if (b == 0)
            buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
        processor.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
    }
    const tavelo::test::expected::ImpulseResponse expected (tavelo::test::expected::at48k, left.size(), fullTap);
    EXPECT_EQ (left, expected.left);
    EXPECT_EQ (right, expected.right);
}
