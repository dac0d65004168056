#pragma once

// What an editor window costs the message thread: a host's automation, a plain X window of a
// host's to embed the editor in, and the CPU a stretch of JUCE's message loop takes.
#include "MessageLoop.h"
#include "processor/PluginProcessor.h"

#include <X11/Xlib.h>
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
inline std::unique_ptr<TaveloProcessor> makeProcessor (Client client)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (client == Client::vst3 ? juce::AudioProcessor::wrapperType_VST3
                                                                         : juce::AudioProcessor::wrapperType_Undefined);
    auto processor = std::make_unique<TaveloProcessor>();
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

/** A plain X window of a host's own, into which the editor is embedded, as hosts embed it;
    unmapping it hides the editor the way a host hides a closed plug-in window. */
class HostWindow
{
public:
    HostWindow()
        : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
        {
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 720, 480, 0, 0, 0);
            XMapWindow (display, window);
            XSync (display, False);
        }
    }

    ~HostWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    void* handle() const { return reinterpret_cast<void*> (window); }

    void setMapped (bool mapped)
    {
        if (mapped)
            XMapWindow (display, window);
        else
            XUnmapWindow (display, window);
        XSync (display, False);
    }

    Display* display;
    Window window = 0;
};

// JUCE looks some window-manager atoms up without creating them; on a bare X server (Xvfb,
// no window manager) they do not exist, and setting a window property on atom 0 is fatal.
// Creates them first; the connection stays open, since a server that loses its last client
// forgets its atoms.
inline void createWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            XInternAtom (display, name, False);
        XSync (display, False);
    }
}

} // namespace tavelo::bench
