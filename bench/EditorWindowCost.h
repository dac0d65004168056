// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What an editor window costs the message thread: a host's automation and the CPU a stretch of
// JUCE's message loop takes. The host's window is the tests' own (HostWindow.h).
#include "plugin/processor/PluginProcessor.h"
#include "tests/support/common/MessageLoop.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

namespace tavelo::bench
{

/** How long each window benchmark runs the message loop. */
constexpr double loopSeconds = 10.0;

using Clock = std::chrono::steady_clock;

inline double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

inline double cpuSeconds (clockid_t clock)
{
    timespec t{};
    clock_gettime (clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/** How the plug-in client tells the editor of the host's values. */
enum class Client
{
    /** JUCE's VST3 client: on the message thread (the processor made as a VST3 one). */
    vst3,
    /** A client that tells listeners on the audio thread, as JUCE's LV2 client does. */
    anyThread
};

/** A processor made as the client makes it. */
inline std::unique_ptr<tavelo::processor::TaveloProcessor> makeProcessor (Client client)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (client == Client::vst3 ? juce::AudioProcessor::wrapperType_VST3
                                                                         : juce::AudioProcessor::wrapperType_Undefined);
    auto processor = std::make_unique<tavelo::processor::TaveloProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** Sets iris every 5 ms, as a host's automation arrives with its audio blocks: a sweep from
    closed to open and back every four seconds. For a VST3 client on the message thread (there,
    a value arrives within a timer's tick); otherwise from a thread of its own. */
class HostAutomation
{
public:
    HostAutomation (juce::AudioProcessorParameter& p, Client client)
        : parameter (p)
    {
        if (client == Client::vst3)
        {
            timer.startTimer (5);
            return;
        }
        thread = std::thread ([this] { run(); });
        pthread_getcpuclockid (thread.native_handle(), &clock);
    }

    ~HostAutomation()
    {
        timer.stopTimer();
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    double threadCpuSeconds() const { return thread.joinable() ? cpuSeconds (clock) : 0.0; }

private:
    void step()
    {
        const double phase = secondsSince (start) * (2.0 * juce::MathConstants<double>::pi / 4.0);
        parameter.setValueNotifyingHost (0.5f - 0.5f * (float)std::cos (phase));
    }

    void run()
    {
        while (!stop)
        {
            step();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    juce::AudioProcessorParameter& parameter;
    const Clock::time_point start = Clock::now();
    std::atomic<bool> stop{false};
    juce::TimedCallback timer{[this] { step(); }};
    std::thread thread;
    clockid_t clock{};
};

/** What a run of the message loop cost: the process's CPU time over it as a percentage of one
    core, less the automation thread's own, which is given apart. */
struct LoopCost
{
    double wallSeconds, cpuPercent, hostThreadPercent;
};

inline LoopCost runMessageLoop (double seconds, const HostAutomation* automation = nullptr)
{
    std::atomic<bool> done{false};
    const auto start = Clock::now();
    const double processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
    const double automationStart = automation != nullptr ? automation->threadCpuSeconds() : 0.0;

    std::thread alarm (
        [&]
        {
            std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
            juce::MessageManager::callAsync ([&] { done = true; });
        });
    while (!done)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
    alarm.join();

    const double wall = secondsSince (start);
    const double process = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const double host = automation != nullptr ? automation->threadCpuSeconds() - automationStart : 0.0;
    return {wall, 100.0 * (process - host) / wall, 100.0 * host / wall};
}

/** Lets the first frames go out, then measures loopSeconds of the message loop. */
inline void measureMessageLoop (benchmark::State& state, const HostAutomation* automation = nullptr)
{
    for (auto _ : state)
    {
        runMessageLoop (1.0, automation);
        const auto cost = runMessageLoop (loopSeconds, automation);
        state.SetIterationTime (cost.wallSeconds);
        state.counters["cpu_percent"] = cost.cpuPercent;
        state.counters["host_thread_percent"] = cost.hostThreadPercent;
    }
}

} // namespace tavelo::bench
