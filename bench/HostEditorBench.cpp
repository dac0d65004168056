// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's cost inside a host's process: the built bundle loaded by the project's own host
// on the VST3 SDK's interfaces (tests/support/Vst3Module), its view embedded in an X window of
// the host's (tests/host/HostWindow), JUCE's timers and X connection serviced by the host's run
// loop. The process's CPU and its wake-ups (voluntary context switches) over ten seconds of that
// run loop, with no editor, with an empty host window, with the editor on screen, with its host
// window unmapped (hidden, as hosts hide a closed plug-in window), and after it was closed; each
// at rest and while the host automates iris through the controller every 10 ms. Needs an X
// display (scripts/bench.sh provides Xvfb when there is none).
#include "bench/BenchReport.h"
#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/vst3/HostBlock.h"
#include "tests/support/vst3/Vst3Module.h"
#include "tests/support/x11/HostWindow.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

using namespace tavelo::test;
using namespace tavelo::test::x11;
using namespace tavelo::test::vst3;

namespace
{

constexpr Vst::ParamID irisId = tavelo::test::expected::irisVst3Id;
constexpr double loopSeconds = 10.0;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double processWakeUps()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double)usage.ru_nvcsw;
}

enum class Editor
{
    none,
    onScreen,
    hidden,
    closed,
    /** The host's window of the editor's size, mapped, with no editor in it. */
    emptyWindow
};

/** One block of silence, carrying iris at its start when `iris` is given: how a host sends
    its automation to the processor. */
/** Activation as a host does it: 480-frame blocks at 48 kHz, both buses on, processing. */
void startProcessing (PluginInstance& plugin)
{
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 480, 48000.0};
    plugin.processor->setupProcessing (setup);
    plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    plugin.component->setActive (true);
    plugin.processor->setProcessing (true);
}

void processBlock (Vst::IAudioProcessor& processor, const double* iris, const Vst::ProcessContext* transport = nullptr)
{
    constexpr int blockSize = 480;
    static HostBlock block (blockSize);
    ParameterChanges changes;
    block.data.numSamples = blockSize;
    block.data.processContext = const_cast<Vst::ProcessContext*> (transport);
    block.data.inputParameterChanges = nullptr;
    if (iris != nullptr)
    {
        changes.set (irisId, *iris);
        block.data.inputParameterChanges = &changes;
    }
    processor.process (block.data);
}

/** How the host runs the instance beside its editor. */
enum class Host
{
    /** No audio: the editor and the host's run loop alone. */
    plain,
    /** As Ardour runs a VST3 plug-in: its audio runs in blocks of 10 ms on a thread of their
        own, stopped or playing (automated: the transport rolls, and the blocks say so), and an
        automation lane in Play sends the lane's value into every block and, on the GUI thread,
        to the edit controller as well, moved or not. While the transport rolls, JUCE's client
        takes the values from the blocks only: the editor learns of them from the plug-in's
        own delivery, not from the controller's. */
    ardourLike
};

void editorInHost (benchmark::State& state)
{
    const auto editor = (Editor)state.range (0);
    const bool automated = state.range (1) != 0;
    const auto hostKind = (Host)state.range (2);
    // The host's content scale, as a host on a display of two pixels a point sets it.
    const int scale = (int)state.range (3);

    HostDisplay display;
    HostApplication host;
    Module module (TAVELO_VST3_BUNDLE, static_cast<Vst::IHostApplication*> (&host));
    if (!display.isOpen() || module.factory() == nullptr)
    {
        state.SkipWithError (display.isOpen() ? module.error.c_str() : "no X display");
        return;
    }
    auto plugin = std::make_unique<PluginInstance> (*module.factory(), host);
    if (!plugin->isValid())
    {
        state.SkipWithError (plugin->error.c_str());
        return;
    }

    // The automation lane's value, which the host sends to both sides.
    std::atomic<double> laneValue{plugin->controller->getParamNormalized (irisId)};
    std::atomic<bool> audioRunning{false};
    std::thread audio;
    if (hostKind == Host::ardourLike)
    {
        startProcessing (*plugin);
        audioRunning = true;
        audio = std::thread (
            [&]
            {
                Vst::ProcessContext transport{};
                transport.sampleRate = 48000.0;
                transport.state = automated ? Vst::ProcessContext::kPlaying : 0;
                auto next = std::chrono::steady_clock::now();
                while (audioRunning)
                {
                    const double value = laneValue;
                    processBlock (*plugin->processor, &value, &transport);
                    if (automated)
                        transport.projectTimeSamples += 480;
                    next += std::chrono::milliseconds (10);
                    std::this_thread::sleep_until (next);
                }
            });
    }
    auto stopAudio = [&]
    {
        if (!audio.joinable())
            return;
        audioRunning = false;
        audio.join();
        plugin->processor->setProcessing (false);
        plugin->component->setActive (false);
    };

    std::unique_ptr<HostWindow> window;
    PlugFrame frame (host.runLoop,
                     [&] (int width, int height)
                     {
                         if (window != nullptr)
                             window->resize (width, height);
                     });
    IPtr<IPlugView> view;
    if (editor == Editor::emptyWindow)
    {
        window = std::make_unique<HostWindow> (display, 720 * scale, 480 * scale);
        host.runLoop.runFor (std::chrono::milliseconds (500));
    }
    else if (editor != Editor::none)
    {
        view = owned (plugin->controller->createView (Vst::ViewType::kEditor));
        if (scale != 1 && view != nullptr)
            if (auto scaling = queryInterface<IPlugViewContentScaleSupport> (view.get()))
                scaling->setContentScaleFactor ((IPlugViewContentScaleSupport::ScaleFactor)scale);
        ViewRect size;
        if (view == nullptr || view->getSize (&size) != kResultOk)
        {
            state.SkipWithError ("no editor view");
            return;
        }
        window = std::make_unique<HostWindow> (display, size.getWidth(), size.getHeight());
        view->setFrame (&frame);
        view->attached (reinterpret_cast<void*> (window->id()), kPlatformTypeX11EmbedWindowID);
        host.runLoop.runFor (std::chrono::milliseconds (500));
        if (editor == Editor::hidden)
            window->setMapped (false);
        if (editor == Editor::closed)
        {
            view->removed();
            view->setFrame (nullptr);
            view = nullptr;
        }
    }

    // The host's run loop, in 10 ms slices; automating, each slice moves iris a step of a sweep
    // from closed to open and back every four seconds.
    auto run = [&] (double seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        for (double t = 0; t < seconds;
             t = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count())
        {
            if (automated)
                laneValue = 0.5 - 0.5 * std::cos (t * 3.14159265358979 / 2.0);
            if (automated || hostKind == Host::ardourLike)
                plugin->controller->setParamNormalized (irisId, laneValue);
            host.runLoop.runFor (std::chrono::milliseconds (10));
        }
    };

    for (auto _ : state)
    {
        run (1.0);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        const double wakeUpsStart = processWakeUps();
        run (loopSeconds);
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (wall);
        state.counters["cpu_percent"] = 100.0 * (processCpuSeconds() - cpuStart) / wall;
        state.counters["wakeups_per_s"] = (processWakeUps() - wakeUpsStart) / wall;
    }

    if (view != nullptr)
    {
        if (window != nullptr)
            window->setMapped (true);
        view->removed();
        view->setFrame (nullptr);
        view = nullptr;
    }
    stopAudio();
    plugin.reset();
}

/*  A session without the editor, in a host that hands its run loop only to a view's frame
    (as the SDK describes), so the plug-in services its messages and timers on a thread of its
    own: the process's CPU with an instance against the same host with none, at rest and while
    the host automates iris every 10 ms, through the controller and inside a block of 10 ms of
    silence, as hosts send automation (without an instance, the host computes the same
    values). No X display needed. */
void sessionWithoutEditor (benchmark::State& state)
{
    const bool withInstance = state.range (0) != 0;
    const bool automated = state.range (1) != 0;

    HostApplication host;
    host.offersRunLoop = false;
    std::unique_ptr<Module> module;
    std::unique_ptr<PluginInstance> plugin;
    if (withInstance)
    {
        module = std::make_unique<Module> (TAVELO_VST3_BUNDLE, static_cast<Vst::IHostApplication*> (&host));
        if (module->factory() == nullptr)
        {
            state.SkipWithError (module->error.c_str());
            return;
        }
        plugin = std::make_unique<PluginInstance> (*module->factory(), host);
        if (!plugin->isValid())
        {
            state.SkipWithError (plugin->error.c_str());
            return;
        }
        startProcessing (*plugin);
    }

    volatile double sink = 0.0;
    auto run = [&] (double seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        for (double t = 0; t < seconds;
             t = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count())
        {
            if (automated)
            {
                const double iris = 0.5 - 0.5 * std::cos (t * 3.14159265358979 / 2.0);
                if (plugin != nullptr)
                {
                    plugin->controller->setParamNormalized (irisId, iris);
                    processBlock (*plugin->processor, &iris);
                }
                else
                    sink = iris;
            }
            host.runLoop.runFor (std::chrono::milliseconds (10));
        }
    };

    for (auto _ : state)
    {
        run (2.0);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        run (loopSeconds);
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (wall);
        state.counters["cpu_percent"] = 100.0 * (processCpuSeconds() - cpuStart) / wall;
    }

    if (plugin != nullptr)
    {
        plugin->processor->setProcessing (false);
        plugin->component->setActive (false);
    }
}

} // namespace

BENCHMARK (sessionWithoutEditor)
    ->ArgNames ({"instance", "automated"})
    ->ArgsProduct ({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations (1)
    ->Repetitions (1)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (editorInHost)
    ->ArgNames ({"editor", "automated", "host", "scale"})
    ->ArgsProduct ({{(int)Editor::none, (int)Editor::onScreen, (int)Editor::hidden, (int)Editor::closed,
                     (int)Editor::emptyWindow},
                    {0, 1},
                    {(int)Host::plain, (int)Host::ardourLike},
                    {1}})
    // On screen and automated at a content scale of 2 too, against an empty window of that size.
    ->ArgsProduct (
        {{(int)Editor::onScreen, (int)Editor::emptyWindow}, {1}, {(int)Host::plain, (int)Host::ardourLike}, {2}})
    ->UseManualTime()
    ->Iterations (1)
    ->Repetitions (1)
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    auto name = [] (Editor editor, int automated, Host hostKind, int scale = 1)
    {
        return "editorInHost/editor:" + std::to_string ((int)editor) + "/automated:" + std::to_string (automated) +
               "/host:" + std::to_string ((int)hostKind) + "/scale:" + std::to_string (scale) +
               "/iterations:1/repeats:1/manual_time";
    };
    using tavelo::bench::Ratio;
    std::vector<Ratio> ratios;
    for (const auto hostKind : {Host::plain, Host::ardourLike})
        for (int automated : {0, 1})
        {
            const std::string how = std::string (automated ? "iris automated" : "at rest") +
                                    (hostKind == Host::ardourLike ? ", Ardour-like host" : "");
            // On screen, the reference is an empty window of the host's: what showing anything costs.
            ratios.push_back ({"host process CPU, editor on screen, " + how + ": vs empty host window",
                               name (Editor::onScreen, automated, hostKind),
                               name (Editor::emptyWindow, automated, hostKind), false, "cpu_percent",
                               automated ? 1.5 : 0.2, true});
            if (automated)
                ratios.push_back (
                    {"host process CPU, editor on screen at a content scale of 2, " + how + ": vs empty host window",
                     name (Editor::onScreen, automated, hostKind, 2),
                     name (Editor::emptyWindow, automated, hostKind, 2), false, "cpu_percent", 1.5, true});
            ratios.push_back ({"host process CPU, editor hidden, " + how + ": vs no editor",
                               name (Editor::hidden, automated, hostKind), name (Editor::none, automated, hostKind),
                               false, "cpu_percent", 0.1, true});
            ratios.push_back ({"host process CPU, editor closed, " + how + ": vs no editor",
                               name (Editor::closed, automated, hostKind), name (Editor::none, automated, hostKind),
                               false, "cpu_percent", 0.0, true});
        }
    auto session = [] (int instance, int automated)
    {
        return "sessionWithoutEditor/instance:" + std::to_string (instance) +
               "/automated:" + std::to_string (automated) + "/iterations:1/repeats:1/manual_time";
    };
    ratios.push_back ({"host process CPU, instance at rest, no editor: vs no instance", session (1, 0), session (0, 0),
                       false, "cpu_percent", 0.1, true});
    ratios.push_back ({"host process CPU, iris automated, no editor: vs no instance", session (1, 1), session (0, 1),
                       false, "cpu_percent", 0.5, true});
    // The wake-ups behind those figures, which the machine's load does not blur: each timer of
    // ours that fires while the run loop would sleep is one more.
    ratios.push_back ({"host wake-ups/s, Ardour-like host, editor on screen, at rest: vs empty host window",
                       name (Editor::onScreen, 0, Host::ardourLike), name (Editor::emptyWindow, 0, Host::ardourLike),
                       false, "wakeups_per_s", 0.0, true, "/s"});
    ratios.push_back ({"host wake-ups/s, Ardour-like host, editor hidden, at rest: vs no editor",
                       name (Editor::hidden, 0, Host::ardourLike), name (Editor::none, 0, Host::ardourLike), false,
                       "wakeups_per_s", 0.0, true, "/s"});
    ratios.push_back ({"host wake-ups/s, Ardour-like host, editor hidden, iris automated: vs no editor",
                       name (Editor::hidden, 1, Host::ardourLike), name (Editor::none, 1, Host::ardourLike), false,
                       "wakeups_per_s", 0.0, true, "/s"});
    ratios.push_back ({"host wake-ups/s, Ardour-like host, empty host window: vs no editor",
                       name (Editor::emptyWindow, 0, Host::ardourLike), name (Editor::none, 0, Host::ardourLike), false,
                       "wakeups_per_s", 0.0, true, "/s"});
    return tavelo::bench::runWithRatios (argc, argv, std::move (ratios));
}
