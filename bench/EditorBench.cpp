// The editor's costs: repainting the eye with the software renderer, opening the editor with
// the pictures still to decode and with them cached, and the CPU an open editor takes with
// nothing changing and while the host automates iris. The window benchmarks need an X
// display (tools/bench.sh provides Xvfb when there is none).
#include "BenchReport.h"
#include "BinaryData.h"
#include "MessageLoop.h"
#include "PluginEditor.h"

#include <X11/Xlib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double cpuSeconds (clockid_t clock)
{
    timespec t{};
    clock_gettime (clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/** Times `sample` count times, each after an untimed `setup`, and reports the median as the
    benchmark's time. */
template <typename Setup, typename Sample>
void medianOf (benchmark::State& state, int count, Setup&& setup, Sample&& sample)
{
    for (auto _ : state)
    {
        std::vector<double> seconds;
        seconds.reserve ((size_t)count);
        for (int i = 0; i < count; ++i)
        {
            setup();
            const auto start = Clock::now();
            sample();
            seconds.push_back (secondsSince (start));
        }
        std::sort (seconds.begin(), seconds.end());
        state.SetIterationTime (seconds[seconds.size() / 2]);
        state.counters["min_ms"] = seconds.front() * 1e3;
        state.counters["max_ms"] = seconds.back() * 1e3;
    }
}

constexpr int paintsPerFigure = 200;
constexpr int opensPerFigure = 15;
constexpr double loopSeconds = 10.0;

//==============================================================================
// Repainting the eye at the editor's size, straight into an image, as the golden-image
// tests paint it. The argument is the iris value in percent.
void irisRepaint (benchmark::State& state)
{
    TaveloProcessor processor;
    processor.apvts.getParameter ("iris")->setValueNotifyingHost ((float)state.range (0) / 100.0f);
    IrisControl control (*processor.apvts.getParameter ("iris"));
    control.setSize (510, 255);
    juce::Image image (juce::Image::ARGB, 510, 255, true, juce::SoftwareImageType());

    medianOf (
        state, paintsPerFigure, [] {},
        [&]
        {
            juce::Graphics g (image);
            control.paint (g);
        });
}

// The reference: the last of the control's eight picture draws alone, the eye over the frame.
void eyePictureOnly (benchmark::State& state)
{
    const auto eye = juce::ImageCache::getFromMemory (BinaryData::eye_png, BinaryData::eye_pngSize);
    const IrisGeometry geometry (510.0f, 255.0f, 0.5f);
    const auto bounds = geometry.getEyeBounds();
    juce::Image image (juce::Image::ARGB, 510, 255, true, juce::SoftwareImageType());

    medianOf (
        state, paintsPerFigure, [] {},
        [&]
        {
            juce::Graphics g (image);
            g.drawImage (eye, bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), 0, 0, eye.getWidth(),
                         eye.getHeight(), false);
        });
}

//==============================================================================
// Opening the editor: building it and painting it whole once with the software renderer
// (its first frame; the host's window itself is not counted). Cold: the image cache holds
// none of the pictures, so all nine are decoded. Warm: they are cached from the last opening.
void editorOpen (benchmark::State& state)
{
    const bool cold = state.range (0) != 0;
    TaveloProcessor processor;
    std::unique_ptr<TaveloEditor> editor;
    juce::Image frame;

    auto open = [&]
    {
        editor = std::make_unique<TaveloEditor> (processor);
        frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    };
    // The first opening in the process also sets up fonts and the like, which a host has long
    // done before; it is reported apart, and the figure is the median of those that follow.
    juce::ImageCache::releaseUnusedImages();
    const auto first = Clock::now();
    open();
    if (cold)
        state.counters["first_in_process_ms"] = secondsSince (first) * 1e3;

    medianOf (
        state, opensPerFigure,
        [&]
        {
            frame = {};
            editor.reset();
            if (cold)
                juce::ImageCache::releaseUnusedImages();
        },
        open);
}

// Reference for the cold opening: decoding the nine pictures alone.
void decodePictures (benchmark::State& state)
{
    const std::pair<const char*, int> pictures[] = {
        {BinaryData::background_png, BinaryData::background_pngSize},
        {BinaryData::eye_png, BinaryData::eye_pngSize},
        {BinaryData::pupil_png, BinaryData::pupil_pngSize},
        {BinaryData::red_png, BinaryData::red_pngSize},
        {BinaryData::orange_png, BinaryData::orange_pngSize},
        {BinaryData::yellow_png, BinaryData::yellow_pngSize},
        {BinaryData::green_png, BinaryData::green_pngSize},
        {BinaryData::blue_png, BinaryData::blue_pngSize},
        {BinaryData::purple_png, BinaryData::purple_pngSize},
    };
    std::vector<juce::Image> decoded (std::size (pictures));

    medianOf (
        state, opensPerFigure, [&] { std::fill (decoded.begin(), decoded.end(), juce::Image()); },
        [&]
        {
            for (size_t i = 0; i < std::size (pictures); ++i)
                decoded[i] = juce::ImageFileFormat::loadFrom (pictures[i].first, (size_t)pictures[i].second);
        });
}

// Reference for the warm opening: painting the already open editor whole.
void editorPaint (benchmark::State& state)
{
    TaveloProcessor processor;
    TaveloEditor editor (processor);
    juce::Image frame;
    medianOf (
        state, opensPerFigure, [&] { frame = {}; },
        [&] { frame = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); });
}

//==============================================================================
/** Sets iris from a thread of its own every 5 ms, as a host's automation arrives with its
    audio blocks: a sweep from closed to open and back every four seconds. */
class HostAutomation
{
public:
    explicit HostAutomation (juce::AudioProcessorParameter& parameter)
        : thread ([this, &parameter] { run (parameter); })
    {
        pthread_getcpuclockid (thread.native_handle(), &clock);
    }

    ~HostAutomation()
    {
        stop = true;
        thread.join();
    }

    double threadCpuSeconds() const { return cpuSeconds (clock); }

private:
    void run (juce::AudioProcessorParameter& parameter)
    {
        const auto start = Clock::now();
        while (!stop)
        {
            const double phase = secondsSince (start) * (2.0 * juce::MathConstants<double>::pi / 4.0);
            parameter.setValueNotifyingHost (0.5f - 0.5f * (float)std::cos (phase));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    std::atomic<bool> stop{false};
    std::thread thread;
    clockid_t clock{};
};

/** What a run of the message loop cost: the process's CPU time over it as a percentage of one
    core, less the automation thread's own, which is given apart. */
struct LoopCost
{
    double wallSeconds, cpuPercent, hostThreadPercent;
};

LoopCost runMessageLoop (double seconds, const HostAutomation* automation = nullptr)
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
void measureMessageLoop (benchmark::State& state, const HostAutomation* automation = nullptr)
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

// An open editor in a window on the display; the argument says whether the host automates iris.
void editorOnScreen (benchmark::State& state)
{
    const bool automated = state.range (0) != 0;
    TaveloProcessor processor;
    TaveloEditor editor (processor);
    editor.setVisible (true);
    editor.addToDesktop (0);
    if (editor.getPeer() == nullptr)
    {
        state.SkipWithError ("no X display");
        return;
    }

    std::unique_ptr<HostAutomation> automation;
    if (automated)
        automation = std::make_unique<HostAutomation> (*processor.apvts.getParameter ("iris"));

    measureMessageLoop (state, automation.get());
}

// References: the same with an empty component of the editor's size in the window (JUCE's
// own cost), and the automation with no editor open.
void emptyWindow (benchmark::State& state)
{
    juce::Component component;
    component.setSize (720, 480);
    component.setVisible (true);
    component.addToDesktop (0);
    if (component.getPeer() == nullptr)
    {
        state.SkipWithError ("no X display");
        return;
    }
    measureMessageLoop (state);
}

void automationWithoutEditor (benchmark::State& state)
{
    TaveloProcessor processor;
    HostAutomation automation (*processor.apvts.getParameter ("iris"));
    measureMessageLoop (state, &automation);
}

// JUCE looks some window-manager atoms up without creating them; on a bare X server (Xvfb,
// no window manager) they do not exist, and setting a window property on atom 0 is fatal.
// Creates them first; the connection stays open, since a server that loses its last client
// forgets its atoms.
void createWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            XInternAtom (display, name, False);
        XSync (display, False);
    }
}

void once (benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Iterations (1)->Repetitions (1)->Unit (benchmark::kMillisecond);
}

} // namespace

BENCHMARK (irisRepaint)->ArgName ("iris")->Arg (0)->Arg (50)->Arg (100)->Apply (once);
BENCHMARK (eyePictureOnly)->Apply (once);
BENCHMARK (editorOpen)->ArgName ("cold")->Arg (1)->Arg (0)->Apply (once);
BENCHMARK (decodePictures)->Apply (once);
BENCHMARK (editorPaint)->Apply (once);
BENCHMARK (editorOnScreen)->ArgName ("automated")->Arg (0)->Arg (1)->Apply (once);
BENCHMARK (emptyWindow)->Apply (once);
BENCHMARK (automationWithoutEditor)->Apply (once);

int main (int argc, char** argv)
{
    createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;

    // How Google Benchmark names a benchmark run once with manual timing.
    auto name = [] (const std::string& benchmark) { return benchmark + "/iterations:1/repeats:1/manual_time"; };
    using tavelo::bench::Ratio;
    std::vector<Ratio> ratios;
    for (const std::string iris : {"0", "50", "100"})
        ratios.push_back ({"iris repaint 510 x 255 at " + iris + " % (median) vs eye picture alone",
                           name ("irisRepaint/iris:" + iris),
                           name ("eyePictureOnly"),
                           false,
                           {},
                           1e6});
    ratios.push_back ({"editor open, cold (median) vs decoding the pictures",
                       name ("editorOpen/cold:1"),
                       name ("decodePictures"),
                       false,
                       {},
                       100e6});
    ratios.push_back ({"editor open, warm (median) vs painting it whole",
                       name ("editorOpen/cold:0"),
                       name ("editorPaint"),
                       false,
                       {},
                       15e6});
    ratios.push_back ({"open editor, nothing changing: CPU vs empty window", name ("editorOnScreen/automated:0"),
                       name ("emptyWindow"), false, "cpu_percent", 0.5});
    ratios.push_back ({"open editor, iris automated: CPU vs automation alone", name ("editorOnScreen/automated:1"),
                       name ("automationWithoutEditor"), false, "cpu_percent"});
    return tavelo::bench::runWithRatios (argc, argv, std::move (ratios));
}
