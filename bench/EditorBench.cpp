// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's costs: repainting the eye with the software renderer at 1x and 2x (against the
// pictures drawn straight onto the target), one frame of host automation, opening the editor
// with the pictures still to decode and with them cached, and the CPU an editor takes on
// screen, hidden and after it has gone, with nothing changing and while the host automates
// iris: as JUCE's VST3 client tells the editor of values (on the message thread), and as a
// client that may tell it on the audio thread (LV2). The window benchmarks need an X display
// (scripts/bench.sh provides Xvfb when there is none).
#include "BinaryData.h"
#include "bench/BenchReport.h"
#include "plugin/editor/EditorPictures.h"
#include "plugin/editor/IrisPainter.h"
#include "plugin/editor/TaveloEditor.h"
#include "plugin/processor/ParameterIds.h"
#include "tests/support/common/MessageLoop.h"
#include "tests/support/editor/ReferenceIris.h"

#include "bench/EditorWindowCost.h"
#include "tests/support/x11/HostWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

using namespace tavelo::bench;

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

//==============================================================================
// Repainting the whole eye control at the editor's size, straight into an image, as the
// golden-image tests paint it. Arguments: the iris value in percent, the display scale.
void irisRepaint (benchmark::State& state)
{
    tavelo::processor::TaveloProcessor processor;
    processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)
        ->setValueNotifyingHost ((float)state.range (0) / 100.0f);
    tavelo::editor::IrisControl control (*processor.apvts.getParameter (tavelo::processor::parameter_ids::iris));
    control.setSize (510, 255);
    const float scale = (float)state.range (1);
    auto image = tavelo::test::editor::paintAtScale (510, 255, scale, [&] (juce::Graphics& g) { control.paint (g); });

    medianOf (
        state, paintsPerFigure, [] {},
        [&]
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            control.paint (g);
        });
}

// The reference: the same eye drawn the plain way, every picture resampled on every paint.
void irisRepaintDirect (benchmark::State& state)
{
    const auto pictures = tavelo::test::editor::IrisPictures::embedded();
    const float value = (float)state.range (0) / 100.0f;
    const float scale = (float)state.range (1);
    auto image = tavelo::test::editor::paintAtScale (510, 255, scale, [] (juce::Graphics&) {});

    medianOf (
        state, paintsPerFigure, [] {},
        [&]
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            tavelo::test::editor::paintIrisDirectly (g, pictures, 510.0f, 255.0f, value);
        });
}

// A second reference: the eye picture alone, resampled into its frame, as every paint did.
void eyePictureOnly (benchmark::State& state)
{
    const auto eye = juce::ImageCache::getFromMemory (BinaryData::eye_png, BinaryData::eye_pngSize);
    const tavelo::editor::IrisGeometry geometry (510.0f, 255.0f, 0.5f);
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

// One frame of host automation: the value moved, and the editor window repaints what the
// control asks for, the iris circle's area, over the background, at the window's size and the
// given display scale. The editor is off screen, so its paint takes the value as it is, as
// the control does when it follows the value on screen.
void automationFrame (benchmark::State& state)
{
    tavelo::processor::TaveloProcessor processor;
    auto& iris = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    tavelo::editor::TaveloEditor editor (processor);
    const float scale = (float)state.range (0);
    auto window = tavelo::test::editor::paintAtScale (
        720, 480, scale, [&] (juce::Graphics& g) { editor.paintEntireComponent (g, false); });
    const auto area = tavelo::editor::IrisGeometry (510.0f, 255.0f, 0.5f).getIrisRepaintArea().translated (105, 140);

    int frame = 0;
    medianOf (
        state, paintsPerFigure, [&] { iris.setValueNotifyingHost ((frame++ % 2) == 0 ? 0.4f : 0.6f); },
        [&]
        {
            juce::Graphics g (window);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (area);
            editor.paintEntireComponent (g, false);
        });
}

// A frame while the host moves iris: the iris circle alone, drawn the way the control draws a
// moving value (its blades from the pictures resampled once for the grid), at a new value
// each time.
void movingFrame (benchmark::State& state)
{
    const float scale = (float)state.range (0);
    tavelo::editor::IrisPainter painter;
    auto window = tavelo::test::editor::paintAtScale (510, 255, scale,
                                                      [&] (juce::Graphics& g) {
                                                          painter.paint (g, 510, 255, 0.4f, {scale, {}});
                                                      });
    const auto area = tavelo::editor::IrisGeometry (510.0f, 255.0f, 0.4f).getIrisRepaintArea();

    int frame = 0;
    medianOf (
        state, paintsPerFigure, [] {},
        [&]
        {
            juce::Graphics g (window);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (area);
            painter.paint (g, 510, 255, 0.4f + 0.01f * (float)(frame++ % 20), {scale, {}}, true);
        });
}

//==============================================================================
// Opening the editor: building it and painting it whole once with the software renderer
// (its first frame; the host's window itself is not counted). Cold: the first editor of the
// process, opened at once after its instance was made, so the pictures that instance began
// decoding are still being decoded. Warm: a later opening, the pictures decoded.
void editorOpen (benchmark::State& state)
{
    const bool cold = state.range (0) != 0;
    std::unique_ptr<tavelo::processor::TaveloProcessor> processor;
    std::unique_ptr<tavelo::editor::TaveloEditor> editor;
    juce::Image frame;

    auto newInstance = [&]
    {
        frame = {};
        editor.reset();
        processor.reset();
        // As when the plug-in is loaded into a new process: nothing decoded, nothing scaled.
        tavelo::editor::EditorPictures::deleteInstance();
        juce::ImageCache::releaseUnusedImages();
        processor = std::make_unique<tavelo::processor::TaveloProcessor>();
    };
    auto open = [&]
    {
        editor = std::make_unique<tavelo::editor::TaveloEditor> (*processor);
        frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    };
    // The first opening in the process also sets up fonts and the like, which a host has long
    // done before; it is reported apart, and the figure is the median of those that follow.
    newInstance();
    const auto first = Clock::now();
    open();
    if (cold)
        state.counters["first_in_process_ms"] = secondsSince (first) * 1e3;

    medianOf (
        state, opensPerFigure,
        [&]
        {
            if (cold)
                newInstance();
            frame = {};
            editor.reset();
        },
        open);
}

// Reference for the cold opening: decoding the nine pictures alone.
void decodePictures (benchmark::State& state)
{
    using tavelo::editor::EditorPictures;
    std::vector<juce::Image> decoded (EditorPictures::numPictures);

    medianOf (
        state, opensPerFigure, [&] { std::fill (decoded.begin(), decoded.end(), juce::Image()); },
        [&]
        {
            for (int i = 0; i < EditorPictures::numPictures; ++i)
            {
                const auto picture = (EditorPictures::Picture)i;
                decoded[(size_t)i] = juce::ImageFileFormat::loadFrom (EditorPictures::bytesOf (picture),
                                                                      EditorPictures::sizeOf (picture));
            }
        });
}

// Reference for the warm opening: painting the already open editor whole.
void editorPaint (benchmark::State& state)
{
    tavelo::processor::TaveloProcessor processor;
    tavelo::editor::TaveloEditor editor (processor);
    juce::Image frame;
    medianOf (
        state, opensPerFigure, [&] { frame = {}; },
        [&] { frame = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); });
}

enum class EditorState
{
    onScreen,
    hidden,
    destroyed
};

// An editor embedded in a host's window. Arguments: the editor's state (on screen, its host
// window unmapped, or destroyed after being open), whether the host automates iris, and the
// client.
void editorInHostWindow (benchmark::State& state)
{
    const auto editorState = (EditorState)state.range (0);
    const bool automated = state.range (1) != 0;
    const auto client = (Client)state.range (2);
    tavelo::test::x11::HostDisplay display;
    if (!display.isOpen())
    {
        state.SkipWithError ("no X display");
        return;
    }
    tavelo::test::x11::HostWindow host (display, 720, 480);
    const auto processorOwner = makeProcessor (client);
    auto& processor = *processorOwner;
    auto editor = std::make_unique<tavelo::editor::TaveloEditor> (processor);
    editor->setVisible (true);
    editor->addToDesktop (0, host.nativeHandle());
    tavelo::test::common::runMessagesFor (std::chrono::milliseconds (300));
    if (editorState == EditorState::hidden)
        host.setMapped (false);
    if (editorState == EditorState::destroyed)
        editor.reset();

    std::unique_ptr<HostAutomation> automation;
    if (automated)
        automation = std::make_unique<HostAutomation> (
            *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris), client);

    measureMessageLoop (state, automation.get());
    if (editor != nullptr)
        editor->removeFromDesktop();
}

// References: an empty component of the editor's size embedded in the same way (JUCE's own
// cost), and the automation with no editor at all.
void emptyWindow (benchmark::State& state)
{
    tavelo::test::x11::HostDisplay display;
    if (!display.isOpen())
    {
        state.SkipWithError ("no X display");
        return;
    }
    tavelo::test::x11::HostWindow host (display, 720, 480);
    juce::Component component;
    component.setSize (720, 480);
    component.setVisible (true);
    component.addToDesktop (0, host.nativeHandle());
    measureMessageLoop (state);
    component.removeFromDesktop();
}

void automationWithoutEditor (benchmark::State& state)
{
    const auto client = (Client)state.range (0);
    const auto processor = makeProcessor (client);
    HostAutomation automation (*processor->apvts.getParameter (tavelo::processor::parameter_ids::iris), client);
    measureMessageLoop (state, &automation);
}

void once (benchmark::internal::Benchmark* b)
{
    b->UseManualTime()->Iterations (1)->Repetitions (1)->Unit (benchmark::kMillisecond);
}

} // namespace

BENCHMARK (irisRepaint)->ArgNames ({"iris", "scale"})->ArgsProduct ({{0, 50, 100}, {1, 2}})->Apply (once);
BENCHMARK (irisRepaintDirect)->ArgNames ({"iris", "scale"})->ArgsProduct ({{0, 50, 100}, {1, 2}})->Apply (once);
BENCHMARK (eyePictureOnly)->Apply (once);
BENCHMARK (automationFrame)->ArgName ("scale")->Arg (1)->Arg (2)->Apply (once);
BENCHMARK (movingFrame)->ArgName ("scale")->Arg (1)->Arg (2)->Apply (once);
BENCHMARK (editorOpen)->ArgName ("cold")->Arg (1)->Arg (0)->Apply (once);
BENCHMARK (decodePictures)->Apply (once);
BENCHMARK (editorPaint)->Apply (once);
BENCHMARK (editorInHostWindow)
    ->ArgNames ({"editor", "automated", "client"})
    ->ArgsProduct ({{(int)EditorState::onScreen, (int)EditorState::hidden, (int)EditorState::destroyed},
                    {0, 1},
                    {(int)Client::vst3}})
    ->Args ({(int)EditorState::onScreen, 0, (int)Client::anyThread})
    ->Args ({(int)EditorState::onScreen, 1, (int)Client::anyThread})
    ->Args ({(int)EditorState::hidden, 0, (int)Client::anyThread})
    ->Apply (once);
BENCHMARK (emptyWindow)->Apply (once);
BENCHMARK (automationWithoutEditor)
    ->ArgName ("client")
    ->Arg ((int)Client::vst3)
    ->Arg ((int)Client::anyThread)
    ->Apply (once);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // How Google Benchmark names a benchmark run once with manual timing.
    auto name = [] (const std::string& benchmark) { return benchmark + "/iterations:1/repeats:1/manual_time"; };
    using tavelo::bench::Ratio;
    std::vector<Ratio> ratios;
    for (const std::string scale : {"1", "2"})
        for (const std::string iris : {"0", "50", "100"})
            ratios.push_back ({"iris repaint 510 x 255 at " + scale + "x, " + iris + " % vs pictures drawn directly",
                               name ("irisRepaint/iris:" + iris + "/scale:" + scale),
                               name ("irisRepaintDirect/iris:" + iris + "/scale:" + scale),
                               true,
                               {},
                               scale == "1" ? 0.4e6 : 0.0});
    ratios.push_back ({"(drawn directly, 1x, 50 % vs the eye picture alone)",
                       name ("irisRepaintDirect/iris:50/scale:1"), name ("eyePictureOnly"), false});
    for (const std::string scale : {"1", "2"})
        ratios.push_back ({"six blades, " + scale + "x: the blades' filler vs JUCE's",
                           "bladesDrawn/filler:1/scale:" + scale, "bladesDrawn/filler:0/scale:" + scale});
    for (const std::string scale : {"1", "2"})
        ratios.push_back ({"automation frame: editor repaints the iris circle, " + scale + "x",
                           name ("automationFrame/scale:" + scale), name ("irisRepaint/iris:50/scale:" + scale),
                           false});
    for (const std::string scale : {"1", "2"})
        ratios.push_back (
            {"moving frame: the eye draws the iris circle at a moving value, " + scale + "x, vs the editor at rest",
             name ("movingFrame/scale:" + scale), name ("automationFrame/scale:" + scale), true});
    ratios.push_back ({"editor open, cold (median) vs decoding the pictures",
                       name ("editorOpen/cold:1"),
                       name ("decodePictures"),
                       false,
                       {},
                       25e6});
    ratios.push_back ({"editor open, warm (median) vs painting it whole",
                       name ("editorOpen/cold:0"),
                       name ("editorPaint"),
                       false,
                       {},
                       2e6});

    auto window = [&] (EditorState editor, int automated, Client client = Client::vst3)
    {
        return name ("editorInHostWindow/editor:" + std::to_string ((int)editor) +
                     "/automated:" + std::to_string (automated) + "/client:" + std::to_string ((int)client));
    };
    auto automation = [&] (Client client)
    { return name ("automationWithoutEditor/client:" + std::to_string ((int)client)); };
    ratios.push_back ({"CPU, editor on screen, at rest: vs empty window", window (EditorState::onScreen, 0),
                       name ("emptyWindow"), false, "cpu_percent", 0.2, true});
    ratios.push_back ({"CPU, editor on screen, iris automated (target: the whole)", window (EditorState::onScreen, 1),
                       automation (Client::vst3), false, "cpu_percent", 3.0});
    ratios.push_back ({"CPU, editor hidden, at rest: vs editor destroyed", window (EditorState::hidden, 0),
                       window (EditorState::destroyed, 0), false, "cpu_percent", 0.1, true});
    ratios.push_back ({"CPU, editor hidden, iris automated: vs editor destroyed", window (EditorState::hidden, 1),
                       window (EditorState::destroyed, 1), false, "cpu_percent", 0.1, true});
    ratios.push_back ({"CPU, editor destroyed, iris automated: vs automation alone", window (EditorState::destroyed, 1),
                       automation (Client::vst3), false, "cpu_percent", 0.0, true});
    ratios.push_back ({"CPU, any-thread client, on screen, at rest: vs empty window",
                       window (EditorState::onScreen, 0, Client::anyThread), name ("emptyWindow"), false, "cpu_percent",
                       0.0, true});
    ratios.push_back ({"CPU, any-thread client, hidden, at rest: vs editor destroyed",
                       window (EditorState::hidden, 0, Client::anyThread), window (EditorState::destroyed, 0), false,
                       "cpu_percent", 0.0, true});
    ratios.push_back ({"CPU, any-thread client, on screen, iris automated (the whole)",
                       window (EditorState::onScreen, 1, Client::anyThread), automation (Client::anyThread), false,
                       "cpu_percent", 3.0});
    ratios.push_back ({"CPU, empty window (JUCE's own floor)", name ("emptyWindow"), {}, false, "cpu_percent"});
    return tavelo::bench::runWithRatios (argc, argv, std::move (ratios));
}
