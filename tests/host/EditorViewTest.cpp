// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor as a Linux host shows it: the controller's "editor" view attached to an X11
// window of the host's own, driven by the host's run loop, while audio runs on another thread.
#include "tests/support/common/BundleUnderTest.h"
#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/vst3/HostBlock.h"
#include "tests/support/vst3/Vst3Module.h"
#include "tests/support/x11/HostWindow.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <thread>

using namespace tavelo::test;
using namespace tavelo::test::x11;
using namespace tavelo::test::common;
using namespace tavelo::test::vst3;
using namespace std::chrono_literals;

namespace
{

constexpr Vst::ParamID irisId = tavelo::test::expected::irisVst3Id;

/** A PNG file as 0xRRGGBB pixels, composited over black as a window shows it; empty on failure. */
Capture readPng (const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Capture result;
    if (png_image_begin_read_from_file (&image, path.c_str()) == 0)
        return result;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb (PNG_IMAGE_SIZE (image));
    png_color black{0, 0, 0};
    if (png_image_finish_read (&image, &black, rgb.data(), 0, nullptr) == 0)
        return result;
    result.width = (int)image.width;
    result.height = (int)image.height;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        result.pixels.push_back ((uint32_t)rgb[i] << 16 | (uint32_t)rgb[i + 1] << 8 | rgb[i + 2]);
    return result;
}

size_t distinctColours (const Capture& capture)
{
    auto pixels = capture.pixels;
    std::sort (pixels.begin(), pixels.end());
    return (size_t)(std::unique (pixels.begin(), pixels.end()) - pixels.begin());
}

/** An open editor: the view created, given a frame and attached to a fresh host window. */
class EditorSession
{
public:
    static std::unique_ptr<EditorSession> open (PluginInstance& plugin, RunLoop& loop, x11::HostDisplay& display,
                                                std::string& error)
    {
        auto session = std::unique_ptr<EditorSession> (new EditorSession());
        session->view = owned (plugin.controller->createView (Vst::ViewType::kEditor));
        if (session->view == nullptr)
        {
            error = "createView (\"editor\") returned null";
            return nullptr;
        }
        if (session->view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        {
            error = "X11EmbedWindowID is not supported";
            return nullptr;
        }
        if (session->view->getSize (&session->initialSize) != kResultOk)
        {
            error = "getSize failed before attaching";
            return nullptr;
        }

        session->window = std::make_unique<x11::HostWindow> (display, std::max (1, session->initialSize.getWidth()),
                                                             std::max (1, session->initialSize.getHeight()));
        auto* window = session->window.get();
        session->frame = std::make_unique<PlugFrame> (loop, [window] (int w, int h) { window->resize (w, h); });
        session->view->setFrame (session->frame.get());
        if (session->view->attached (reinterpret_cast<void*> (session->window->id()), kPlatformTypeX11EmbedWindowID) !=
            kResultTrue)
        {
            error = "attached failed";
            session->view->setFrame (nullptr);
            return nullptr;
        }
        session->isAttached = true;
        return session;
    }

    /** Detaches the view as a host does when the user closes the editor, and services the run
        loop until the view's window has left the host window; false on timeout. */
    bool close (RunLoop& loop, std::chrono::milliseconds timeout)
    {
        if (isAttached)
            view->removed();
        isAttached = false;
        return loop.runUntil ([&] { return window->children().empty(); }, timeout);
    }

    ~EditorSession()
    {
        if (isAttached)
            view->removed();
        if (view != nullptr)
            view->setFrame (nullptr);
        view = nullptr;
        frame.reset();
        window.reset();
    }

    ViewRect currentSize() const
    {
        ViewRect size;
        view->getSize (&size);
        return size;
    }

    /** Services the run loop until the view has drawn over the whole host window, with a
        picture's many colours rather than the blank of a window not yet painted, and two
        captures in a row are the same; false on timeout. */
    bool waitUntilDrawn (RunLoop& loop, std::chrono::milliseconds timeout)
    {
        Capture previous;
        return loop.runUntil (
            [&]
            {
                auto now = window->capture();
                const bool covered =
                    !now.pixels.empty() && std::find (now.pixels.begin(), now.pixels.end(),
                                                      x11::HostWindow::unpaintedColour) == now.pixels.end();
                const bool settled = covered && now.pixels == previous.pixels && distinctColours (now) > 1000;
                previous = std::move (now);
                if (settled)
                    drawn = std::move (previous);
                return settled;
            },
            timeout);
    }

    IPtr<IPlugView> view;
    std::unique_ptr<x11::HostWindow> window;
    std::unique_ptr<PlugFrame> frame;
    ViewRect initialSize;
    Capture drawn;

private:
    EditorSession() = default;
    bool isAttached = false;
};

/** Processes audio through IAudioProcessor::process on its own thread, at the pace of real
    time: an impulse every `period` samples on both channels, every output sample checked
    against the dry impulse and its six echoes at iris 50 %, wet off, 48 kHz. */
class AudioThread
{
public:
    static constexpr int blockSize = 512;
    static constexpr int64_t period = 6144;

    explicit AudioThread (Vst::IAudioProcessor& p)
        : processor (p)
        , thread ([this] { run(); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int64_t> blocks{0}, wrongSamples{0}, failedCalls{0};
    std::string wrongSampleReport; // the first few; written by the audio thread, read after stop()

private:
    static float expected (int channel, int64_t sample)
    {
        const auto k = sample % period;
        if (k == 0)
            return 1.0f;
        const auto& taps = tavelo::test::expected::at48k;
        for (size_t i = 0; i < 3; ++i)
            if (k == (channel == 0 ? taps.left (i) : taps.right (i)))
                return 0.25f * tavelo::test::expected::fullTap;
        return 0.0f;
    }

    void run()
    {
        HostBlock block (blockSize);
        block.data.numSamples = blockSize;
        auto& in = block.input;
        auto& out = block.output;

        auto deadline = std::chrono::steady_clock::now();
        for (int64_t start = 0; running; start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    in[ch][(size_t)i] = (start + i) % period == 0 ? 1.0f : 0.0f;

            if (processor.process (block.data) != kResultOk)
                ++failedCalls;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (out[ch][(size_t)i] != expected (ch, start + i) && wrongSamples++ < 12)
                        wrongSampleReport += "channel " + std::to_string (ch) + ", sample " +
                                             std::to_string (start + i) + ": " + std::to_string (out[ch][(size_t)i]) +
                                             "; ";
            ++blocks;

            deadline += std::chrono::microseconds (blockSize * 1000000 / 48000);
            std::this_thread::sleep_until (deadline);
        }
    }

    Vst::IAudioProcessor& processor;
    std::atomic<bool> running{true};
    std::thread thread;
};

class EditorView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (display.isOpen()) << "no X display";
        ASSERT_NE (module.factory(), nullptr) << module.error;
        plugin = std::make_unique<PluginInstance> (*module.factory(), host);
        ASSERT_TRUE (plugin->isValid()) << plugin->error;
    }

    void TearDown() override { plugin.reset(); }

    RunLoop& loop() { return host.runLoop; }

    x11::HostDisplay display;
    HostApplication host;
    Module module{tavelo::test::common::vst3BundleUnderTest(), static_cast<Vst::IHostApplication*> (&host)};
    std::unique_ptr<PluginInstance> plugin;
};

} // namespace

TEST_F (EditorView, OpensAt720By480ClosesAndReopensWhileAudioRuns)
{
    ASSERT_EQ (plugin->controller->setParamNormalized (irisId, 0.5), kResultOk);

    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, AudioThread::blockSize, 48000.0};
    ASSERT_EQ (plugin->processor->setupProcessing (setup), kResultOk);
    ASSERT_EQ (plugin->component->activateBus (Vst::kAudio, Vst::kInput, 0, true), kResultTrue);
    ASSERT_EQ (plugin->component->activateBus (Vst::kAudio, Vst::kOutput, 0, true), kResultTrue);
    ASSERT_EQ (plugin->component->setActive (true), kResultOk);
    plugin->processor->setProcessing (true);
    AudioThread audio (*plugin->processor);

    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));
        std::string error;
        auto editor = EditorSession::open (*plugin, loop(), display, error);
        ASSERT_NE (editor, nullptr) << error;

        EXPECT_EQ (editor->initialSize.getWidth(), 720);
        EXPECT_EQ (editor->initialSize.getHeight(), 480);
        ASSERT_TRUE (editor->waitUntilDrawn (loop(), 10s)) << "the view never covered its window";
        EXPECT_EQ (editor->currentSize().getWidth(), 720);
        EXPECT_EQ (editor->currentSize().getHeight(), 480);

        // The view's own X window, embedded in the host's, has that size too.
        const auto children = editor->window->children();
        ASSERT_EQ (children.size(), 1u);
        EXPECT_EQ (children[0].width, 720);
        EXPECT_EQ (children[0].height, 480);
        EXPECT_TRUE (children[0].viewable);

        // Audio goes on while the editor is open and drawing.
        const auto blocksBefore = audio.blocks.load();
        EXPECT_TRUE (loop().runUntil ([&] { return audio.blocks.load() >= blocksBefore + 20; }, 10s));

        EXPECT_TRUE (editor->close (loop(), 10s)) << "the view's window stayed after removed()";
        editor.reset();
    }

    // Audio goes on after the editor has gone; opening and closing it changed nothing the host
    // or the audio can see.
    const auto blocksAfter = audio.blocks.load();
    EXPECT_TRUE (loop().runUntil ([&] { return audio.blocks.load() >= blocksAfter + 20; }, 10s));
    audio.stop();
    plugin->processor->setProcessing (false);
    plugin->component->setActive (false);

    EXPECT_GT (audio.blocks.load(), 60);
    EXPECT_EQ (audio.failedCalls.load(), 0);
    EXPECT_EQ (audio.wrongSamples.load(), 0) << audio.wrongSampleReport;
    EXPECT_EQ (plugin->controller->getParamNormalized (irisId), 0.5);
}

TEST_F (EditorView, ShowsTheEyeWithItsBladesOnThePaper)
{
    ASSERT_EQ (plugin->controller->setParamNormalized (irisId, 0.5), kResultOk);

    std::string error;
    auto editor = EditorSession::open (*plugin, loop(), display, error);
    ASSERT_NE (editor, nullptr) << error;
    ASSERT_TRUE (editor->waitUntilDrawn (loop(), 10s)) << "the view never covered its window";
    const auto& screen = editor->drawn;
    ASSERT_EQ (screen.width, 720);
    ASSERT_EQ (screen.height, 480);

    // The iris control lies at (105, 140) and is 510 × 255; its iris circle is centred at
    // (255, 139.14) inside it with radius 70.15. At 50 % the blades' inner edges stand 23.85
    // from the centre and the aperture is turned 0.09 rad clockwise.
    const double cx = 105 + 255.0, cy = 140 + 139.14317, pi = 3.14159265358979;
    const auto polar = [&] (int x, int y)
    {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        return std::pair{std::hypot (dx, dy), std::atan2 (dy, dx)};
    };

    const Rgb pupil = screen.mean ([&] (int x, int y) { return polar (x, y).first < 17; });
    EXPECT_LT (distance (pupil, rgb (0x262423)), 40) << "pupil " << describe (pupil);

    // Blade i points i · 60 degrees clockwise from the right; the colours are those of the
    // pictures' paper.
    const uint32_t bladeColours[] = {0xd2625c, 0xeb8d5a, 0xe4c263, 0x8c9d76, 0x789bce, 0x997fa1};
    const char* bladeNames[] = {"red", "orange", "yellow", "green", "blue", "purple"};
    for (int i = 0; i < 6; ++i)
    {
        const double axis = i * pi / 3 + 0.09;
        const Rgb seen = screen.mean (
            [&] (int x, int y)
            {
                const auto [rho, angle] = polar (x, y);
                const double off = std::remainder (angle - axis, 2 * pi);
                return rho > 33 && rho < 56 && std::abs (off) < 20 * pi / 180;
            });
        int nearest = 0;
        for (int j = 1; j < 6; ++j)
            if (distance (seen, rgb (bladeColours[j])) < distance (seen, rgb (bladeColours[nearest])))
                nearest = j;
        EXPECT_EQ (bladeNames[nearest], std::string (bladeNames[i]))
            << "blade " << i << " at " << (axis * 180 / pi) << " degrees shows " << describe (seen);
        EXPECT_LT (distance (seen, rgb (bladeColours[i])), 45) << bladeNames[i] << " shows " << describe (seen);
    }

    // The eye drawn over it: the dark lid above the iris, the white of the eye beside it.
    const Rgb lid = screen.median (350, 188, 368, 201);
    EXPECT_LT (distance (lid, rgb (0x373331)), 40) << "lid " << describe (lid);
    const Rgb white = screen.median (205, 262, 252, 288);
    EXPECT_LT (distance (white, rgb (0xdfd6cb)), 40) << "white of the eye " << describe (white);

    // Paper where neither the eye nor the button lies: the control's transparent corner, below
    // the lower lid, and the plain sheet at the right.
    struct Area
    {
        const char* where;
        int x0, y0, x1, y1;
    };
    const Area paperAreas[] = {
        {"control's top-left corner", 106, 141, 170, 170},
        {"below the lower lid", 320, 382, 400, 393},
        {"right of the eye", 640, 395, 700, 420},
    };
    for (const auto& a : paperAreas)
    {
        const Rgb paper = screen.median (a.x0, a.y0, a.x1, a.y1);
        EXPECT_LT (distance (paper, rgb (0xd7b475)), 35) << a.where << " shows " << describe (paper);
    }

    if (HasFailure() && screen.writePpm ("editor-capture.ppm"))
        std::cout << "The screen as the test saw it: editor-capture.ppm in the test's working directory\n";
}

TEST_F (EditorView, AtAContentScaleOfTwoDrawsThePicturesOwnDetail)
{
    ASSERT_EQ (plugin->controller->setParamNormalized (irisId, 0.5), kResultOk);
    std::string error;
    auto editor = EditorSession::open (*plugin, loop(), display, error);
    ASSERT_NE (editor, nullptr) << error;
    ASSERT_TRUE (editor->waitUntilDrawn (loop(), 10s));

    // As a host with a content scale of 2 asks: the view grows to twice its size.
    auto scaling = queryInterface<IPlugViewContentScaleSupport> (editor->view.get());
    ASSERT_NE (scaling, nullptr) << "the view has no content scale support";
    EXPECT_EQ (scaling->setContentScaleFactor (2.0f), kResultTrue);
    ASSERT_TRUE (loop().runUntil (
        [&]
        {
            const auto size = editor->currentSize();
            return size.getWidth() == 1440 && size.getHeight() == 960;
        },
        10s))
        << "the view is " << editor->currentSize().getWidth() << " x " << editor->currentSize().getHeight();
    ASSERT_TRUE (editor->waitUntilDrawn (loop(), 10s));
    const auto& screen = editor->drawn;
    ASSERT_EQ (screen.width, 1440);
    ASSERT_EQ (screen.height, 960);

    // The same editor painted at a scale of 2 without a host, from the pictures' own pixels.
    const std::string reference = "editor-2x-reference.png";
    ASSERT_EQ (
        std::system ((std::string ("'") + TAVELO_SNAPSHOT + "' --scale 2 50 " + reference + " > /dev/null").c_str()),
        0);
    const auto expected = readPng (reference);
    std::remove (reference.c_str());
    ASSERT_EQ (expected.width, 1440);
    ASSERT_EQ (expected.height, 960);

    // Inside the outermost pixel, which the picture leaves a trace short of opaque.
    double total = 0;
    long off = 0, count = 0;
    for (int y = 1; y < 959; ++y)
        for (int x = 1; x < 1439; ++x)
        {
            const auto a = rgb (screen.at (x, y)), b = rgb (expected.at (x, y));
            const double most = std::max ({std::abs (a.r - b.r), std::abs (a.g - b.g), std::abs (a.b - b.b)});
            total += most;
            off += most > 2;
            ++count;
        }
    EXPECT_LT (total / (double)count, 0.2);
    EXPECT_EQ (off, 0);
    if (HasFailure() && screen.writePpm ("editor-2x-capture.ppm"))
        std::cout << "The screen as the test saw it: editor-2x-capture.ppm in the test's working directory\n";
}
