// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Running JUCE's message loop from a test or benchmark that stands in for the message thread.

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

namespace juce::detail
{
// JUCE's own message dispatch step: runDispatchLoopUntil is compiled out of the plug-in's code,
// which leaves JUCE_MODAL_LOOPS_PERMITTED off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace tavelo::test::common
{

/** A time-out for runMessagesUntil that never comes: for waits bounded by the test itself. */
constexpr int noTimeout = std::numeric_limits<int>::max();

/** Dispatches the messages waiting now; true when there was one. */
inline bool dispatchPendingMessage()
{
    return juce::detail::dispatchNextMessageOnSystemQueue (true);
}

/** Runs the message loop until the condition holds; false if it still fails after the
    time-out, which only guards against a hang. */
inline bool runMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!dispatchPendingMessage())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

/** Runs the message loop for a while. */
inline void runMessagesFor (std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    runMessagesUntil ([&] { return std::chrono::steady_clock::now() >= end; }, (int)time.count() + 1000);
}

} // namespace tavelo::test::common
