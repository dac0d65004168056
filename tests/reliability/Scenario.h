// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The audio the real-time tests process: every block size a host may use, each running
// through ramps of both gains and through rest, while another thread moves the parameters.

#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/common/MessageLoop.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace tavelo::test
{

constexpr int blockSizes[] = {1, 2, 3, 7, 64, 256, 1000, 4096};
constexpr int largestBlock = 4096;

/** Parameter values the automation thread moves to, one after the other. */
struct Setting
{
    float iris; // percent
    bool wet;
};

constexpr Setting settings[] = {{100.0f, false}, {30.0f, true}, {0.0f, false}, {75.0f, true}};
constexpr int numSteps = static_cast<int> (std::size (blockSizes) * std::size (settings));

inline const Setting& settingAt (int step)
{
    return settings[static_cast<size_t> (step) % std::size (settings)];
}

/** The output level for a steady input of 1 once the line is full and both ramps rest: the
    direct signal plus three taps of 1, each scaled by 5/12 of the echo gain. */
inline float settledLevel (const Setting& s)
{
    const float x = s.iris * 0.01f;
    return (s.wet ? 0.0f : 1.0f) + x * x * expected::fullTap * 3.0f;
}

/** The audio thread's part. For every block size and every setting in turn: asks for the
    setting through `requestedStep`, then processes blocks of a steady input of 1 until the
    setting has arrived (`arrivedStep()`) and the last output sample of both channels shows its
    settled level, then a few blocks more at rest. `process (numSamples)` processes one block
    and returns false on failure; `lastOutput (channel)` reads that block's last sample.
    Returns the number of steps completed, and describes a step that never completed. */
template <typename Process, typename LastOutput>
int stepThroughSettings (std::atomic<int>& requestedStep, const std::function<int()>& arrivedStep, Process&& process,
                         LastOutput&& lastOutput, std::string& failure)
{
    int step = 0;
    for (const int blockSize : blockSizes)
    {
        for (size_t i = 0; i < std::size (settings); ++i, ++step)
        {
            requestedStep = step;
            const float level = settledLevel (settingAt (step));

            // The deadline only stops a hang; the loop ends as soon as the level is there.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            bool settled = false;
            while (!settled && std::chrono::steady_clock::now() < deadline)
            {
                if (!process (blockSize))
                {
                    failure += "processing failed at block size " + std::to_string (blockSize) + "\n";
                    return step;
                }
                settled = arrivedStep() == step && std::abs (lastOutput (0) - level) < 1.0e-5f &&
                          std::abs (lastOutput (1) - level) < 1.0e-5f;
                std::this_thread::yield();
            }
            if (!settled)
            {
                failure += "step " + std::to_string (step) + " never settled at block size " +
                           std::to_string (blockSize) + "\n";
                return step;
            }
            for (int k = 0; k < 8; ++k)
                process (blockSize);
        }
    }
    return step;
}

/** The automation thread's part: applies each requested step with `apply`, then reports it
    through `appliedStep`, until `finished`. */
template <typename Apply>
void automate (const std::atomic<int>& requestedStep, std::atomic<int>& appliedStep, const std::atomic<bool>& finished,
               Apply&& apply)
{
    while (!finished)
    {
        const int wanted = requestedStep.load();
        if (wanted >= 0 && wanted != appliedStep.load())
        {
            apply (settingAt (wanted));
            appliedStep = wanted;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

} // namespace tavelo::test
