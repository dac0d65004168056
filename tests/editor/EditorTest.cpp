// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor window and the eye's binding to the parameters: layout, the WET switch, the
// tooltip and the 60 Hz follow-up of the iris value, with real components and a real message loop.
#include "plugin/processor/ParameterIds.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/x11/HostWindow.h"
#include "tests/support/x11/XDisplay.h"

#include <atomic>
#include <thread>

using namespace tavelo::test;
using namespace tavelo::test::x11;
using namespace tavelo::test::common;

namespace
{

constexpr int irisIndex = 0;
constexpr int wetIndex = 1;

/** An IrisControl that counts the repaints it asks for (through the cached-image hook, which
    the framework tells of every repaint of the component itself, not of the window's own
    exposures) and its paints, counts the tooltips it sets, and keeps a picture of what it
    drew at its first paint after `catchNextPaint` is set. */
class WatchedControl : public tavelo::editor::IrisControl
{
public:
    explicit WatchedControl (juce::RangedAudioParameter& parameter, tavelo::editor::ValueDelivery delivery)
        : tavelo::editor::IrisControl (parameter, delivery)
    {
        setCachedComponentImage (new Recorder (*this));
        resetCounts(); // installing the recorder repaints once
    }

    void paint (juce::Graphics& g) override
    {
        tavelo::editor::IrisControl::paint (g);
        if (insidePaint)
            return;
        ++paints;
        if (catchNextPaint)
        {
            catchNextPaint = false;
            const juce::ScopedValueSetter<bool> inside (insidePaint, true);
            caught = createComponentSnapshot (getLocalBounds(), false, 1.0f);
        }
    }

    void resetCounts()
    {
        repaints = paints = 0;
        repaintedArea = {};
    }

    int repaints = 0, paints = 0;
    juce::Rectangle<int> repaintedArea;
    bool catchNextPaint = false;
    juce::Image caught;

private:
    struct Recorder : juce::CachedComponentImage
    {
        explicit Recorder (WatchedControl& c)
            : control (c)
        {
        }

        void paint (juce::Graphics& g) override { control.paint (g); }
        bool invalidateAll() override { return invalidate (control.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            control.repaintedArea = control.repaints++ == 0 ? area : control.repaintedArea.getUnion (area);
            return false;
        }
        void releaseResources() override {}

        WatchedControl& control;
    };

    bool insidePaint = false;
};

/** The control on screen, alone in a window of its size on the X display (embedded in a host's
    window when one is given), once it has been drawn. */
struct ControlOnScreen
{
    explicit ControlOnScreen (tavelo::editor::ValueDelivery delivery, void* hostWindow = nullptr)
        : parameter (*processor.apvts.getParameter (tavelo::processor::parameter_ids::iris))
        , control (parameter, delivery)
    {
        control.setBounds (0, 0, 510, 255);
        window.setSize (510, 255);
        window.addAndMakeVisible (control);
        window.setVisible (true);
        window.addToDesktop (0, hostWindow);
        drawn = window.getPeer() != nullptr && common::runMessagesUntil ([&] { return control.paints > 0; });
        // The window's first exposures and focus changes may come in several rounds: wait
        // until it has been left alone for a while.
        for (int round = 0; drawn && round < 20; ++round)
        {
            control.resetCounts();
            common::runMessagesFor (std::chrono::milliseconds (150));
            if (control.paints + control.repaints == 0)
                break;
        }
        control.resetCounts();
    }

    tavelo::processor::TaveloProcessor processor;
    juce::RangedAudioParameter& parameter;
    juce::Component window;
    WatchedControl control;
    bool drawn = false;
};

/** A few periods of the control's 60 Hz following. */
void runSomeTicks()
{
    common::runMessagesFor (std::chrono::milliseconds (80));
}

juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

float colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs ((float)a.getRed() - (float)b.getRed()) + std::abs ((float)a.getGreen() - (float)b.getGreen()) +
           std::abs ((float)a.getBlue() - (float)b.getBlue());
}

const juce::Colour wetOff (0xffd9cfb8);
const juce::Colour wetOn (0xffdf985e);

/** The two ways a plug-in client tells the control's listener of a change. */
const std::pair<tavelo::editor::ValueDelivery, const char*> deliveries[] = {
    {tavelo::editor::ValueDelivery::anyThread, "values on any thread"},
    {tavelo::editor::ValueDelivery::messageThread, "values on the message thread"},
};

/** A host automating iris every 5 ms until stopped, ending at 0.73: from a thread of its own,
    or on the message thread, as JUCE's VST3 client tells the listeners. */
class HostAutomation
{
public:
    HostAutomation (juce::RangedAudioParameter& p, tavelo::editor::ValueDelivery delivery)
        : parameter (p)
    {
        if (delivery == tavelo::editor::ValueDelivery::messageThread)
        {
            timer.startTimer (5);
            return;
        }
        thread = std::thread (
            [this]
            {
                while (automating)
                {
                    step();
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }
            });
    }

    ~HostAutomation() { stop(); }

    void stop()
    {
        timer.stopTimer();
        automating = false;
        if (thread.joinable())
            thread.join();
        if (!stopped)
            parameter.setValueNotifyingHost (0.73f);
        stopped = true;
    }

private:
    void step() { parameter.setValueNotifyingHost ((float)(steps++ % 100) / 100.0f); }

    juce::RangedAudioParameter& parameter;
    std::atomic<bool> automating{true};
    std::atomic<int> steps{0};
    bool stopped = false;
    juce::TimedCallback timer{[this] { step(); }};
    std::thread thread;
};

/** A processor as JUCE's VST3 client makes it, which tells listeners on the message thread. */
struct Vst3Processor
{
    Vst3Processor() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }

    static int setType()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        return 0;
    }

    int typeSet = setType();
    tavelo::processor::TaveloProcessor processor;
};

} // namespace

TEST (IrisFollowing, RepaintsTheIrisCircleOnlyWhenTheValueMovedMoreThanTheThreshold)
{
    for (const auto& [delivery, how] : deliveries)
    {
        SCOPED_TRACE (how);
        ControlOnScreen screen (delivery);
        ASSERT_TRUE (screen.drawn) << "needs an X display (run under xvfb-run)";
        auto& parameter = screen.parameter;
        auto& control = screen.control;

        // Nothing changed: no repaint, however many ticks pass.
        runSomeTicks();
        EXPECT_EQ (control.repaints, 0);

        // A move of exactly the threshold is not enough to repaint, though the tooltip follows it.
        parameter.setValueNotifyingHost (0.0001f);
        ASSERT_EQ (parameter.getValue() - 0.0f, 0.0001f);
        runSomeTicks();
        EXPECT_EQ (control.repaints, 0);
        EXPECT_EQ (control.getTooltip(), "IRIS 0.0%");

        // Just over it repaints within the next ticks, only once, and only the iris circle.
        parameter.setValueNotifyingHost (0.00011f);
        EXPECT_TRUE (common::runMessagesUntil ([&] { return control.repaints == 1; }));
        runSomeTicks();
        EXPECT_EQ (control.repaints, 1);
        const auto circle = tavelo::editor::IrisGeometry (510.0f, 255.0f, parameter.getValue()).getIrisRepaintArea();
        EXPECT_EQ (control.repaintedArea, circle);
        EXPECT_EQ (circle, juce::Rectangle<int> (183, 67, 144, 144));

        // A slow drift is measured from the value last drawn, not from the previous tick.
        const float drawn = parameter.getValue();
        parameter.setValueNotifyingHost (drawn + 0.00006f);
        runSomeTicks();
        EXPECT_EQ (control.repaints, 1);
        parameter.setValueNotifyingHost (drawn + 0.00012f);
        ASSERT_GT (std::abs (parameter.getValue() - drawn), 0.0001f);
        EXPECT_TRUE (common::runMessagesUntil ([&] { return control.repaints == 2; }));

        // Downwards too.
        parameter.setValueNotifyingHost (0.0f);
        EXPECT_TRUE (common::runMessagesUntil ([&] { return control.repaints == 3; }));
        runSomeTicks();
        EXPECT_EQ (control.repaints, 3);
    }
}

TEST (IrisFollowing, ASlowMoveIsDrawnInVisibleStepsAndComesToRestExactly)
{
    for (const auto& [delivery, how] : deliveries)
    {
        SCOPED_TRACE (how);
        ControlOnScreen screen (delivery);
        ASSERT_TRUE (screen.drawn) << "needs an X display (run under xvfb-run)";
        auto& control = screen.control;

        // At 510 x 255 and 1x the blades move 0.86 r = 60.3 pixels over the whole range: a step
        // of 0.001 moves them 0.06 pixel, below the half pixel a frame is drawn for, though
        // each is more than the threshold of 0.0001.
        float value = 0.3f;
        screen.parameter.setValueNotifyingHost (value);
        EXPECT_TRUE (common::runMessagesUntil ([&] { return control.repaints > 0; }));
        runSomeTicks();
        control.resetCounts();
        for (int step = 0; step < 60; ++step)
        {
            value += 0.001f;
            screen.parameter.setValueNotifyingHost (value);
            common::runMessagesFor (std::chrono::milliseconds (8));
        }
        const int whileMoving = control.repaints;
        // 3.6 pixels in all: every half pixel or so, not every frame.
        EXPECT_GE (whileMoving, 3);
        EXPECT_LE (whileMoving, 14);

        // At rest it lands on the value itself (drawn at the last step or once it rested): the
        // window painted again (this control's own repaints are only counted) shows exactly that.
        runSomeTicks();
        runSomeTicks();
        control.catchNextPaint = true;
        screen.window.repaint();
        ASSERT_TRUE (common::runMessagesUntil ([&] { return control.caught.isValid(); }));
        tavelo::editor::IrisControl reference (screen.parameter);
        reference.setSize (510, 255);
        const auto expected = reference.createComponentSnapshot (reference.getLocalBounds(), false, 1.0f);
        int differing = 0;
        const juce::Image::BitmapData shown (control.caught, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData wanted (expected, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < 255; ++y)
            for (int x = 0; x < 510; ++x)
                for (int c = 0; c < 4; ++c)
                    differing +=
                        std::abs ((int)shown.getPixelPointer (x, y)[c] - (int)wanted.getPixelPointer (x, y)[c]) > 1;
        EXPECT_EQ (differing, 0);
    }
}

TEST (IrisFollowing, GesturesDoNotRepaintByThemselves)
{
    for (const auto& [delivery, how] : deliveries)
    {
        SCOPED_TRACE (how);
        ControlOnScreen screen (delivery);
        ASSERT_TRUE (screen.drawn) << "needs an X display (run under xvfb-run)";
        auto& control = screen.control;

        EXPECT_TRUE (control.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        control.mouseDoubleClick (juce::MouseEvent (
            juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &control, &control,
            juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false));
        EXPECT_EQ (control.repaints, 0);
        EXPECT_TRUE (common::runMessagesUntil ([&] { return control.repaints == 1; }));
        runSomeTicks();
        EXPECT_EQ (control.repaints, 1);
        EXPECT_EQ (control.getTooltip(), "IRIS 50.0%");
    }
}

TEST (IrisFollowing, TooltipFollowsHostAutomation)
{
    tavelo::processor::TaveloProcessor processor;
    auto& parameter = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    tavelo::editor::TaveloEditor editor (processor);
    editor.setVisible (true);
    editor.addToDesktop (0);
    ASSERT_NE (editor.getPeer(), nullptr) << "needs an X display (run under xvfb-run)";
    auto* control = findChild<tavelo::editor::IrisControl> (editor);
    ASSERT_NE (control, nullptr);
    EXPECT_EQ (control->getTooltip(), "IRIS 0.0%");

    struct Case
    {
        float value;
        const char* tooltip;
    };
    const Case cases[] = {
        {0.123f, "IRIS 12.3%"}, {0.1234f, "IRIS 12.3%"}, {1.0f, "IRIS 100.0%"},  {0.0f, "IRIS 0.0%"},
        {0.5f, "IRIS 50.0%"},   {0.987f, "IRIS 98.7%"},  {0.0004f, "IRIS 0.0%"},
    };
    for (const auto& c : cases)
    {
        // Host automation arrives on the audio thread.
        std::thread audioThread ([&] { parameter.setValueNotifyingHost (c.value); });
        audioThread.join();
        EXPECT_TRUE (common::runMessagesUntil ([&] { return control->getTooltip() == c.tooltip; }))
            << c.value << " shows " << control->getTooltip();
    }
}

TEST (IrisFollowing, OffScreenTheControlDoesNothingAndShowsTheCurrentValueWhenBack)
{
    struct Case
    {
        const char* how;
        bool embedded;
        tavelo::editor::ValueDelivery delivery;
    };
    for (const auto& c : {Case{"its own window hidden", false, tavelo::editor::ValueDelivery::anyThread},
                          Case{"the host's window unmapped", true, tavelo::editor::ValueDelivery::anyThread},
                          Case{"its own window hidden, values on the message thread", false,
                               tavelo::editor::ValueDelivery::messageThread},
                          Case{"the host's window unmapped, values on the message thread", true,
                               tavelo::editor::ValueDelivery::messageThread}})
    {
        SCOPED_TRACE (c.how);
        x11::HostDisplay display;
        ASSERT_TRUE (display.isOpen());
        x11::HostWindow host (display, 510, 255);
        ControlOnScreen screen (c.delivery, c.embedded ? host.nativeHandle() : nullptr);
        ASSERT_TRUE (screen.drawn) << "needs an X display (run under xvfb-run)";
        auto& control = screen.control;
        auto hide = [&] (bool hidden)
        {
            if (c.embedded)
                host.setMapped (!hidden);
            else
                screen.window.setVisible (!hidden);
        };

        // The host automates iris the whole time: on its own thread, or where the client tells
        // listeners on the message thread, there.
        HostAutomation automation (screen.parameter, c.delivery);
        EXPECT_TRUE (common::runMessagesUntil ([&] { return control.repaints > 3; })) << "on screen it follows";

        // Within a few ticks of going off screen it stops: no paint.
        hide (true);
        common::runMessagesFor (std::chrono::milliseconds (500));
        control.resetCounts();
        common::runMessagesFor (std::chrono::milliseconds (300));
        EXPECT_EQ (control.repaints, 0);
        EXPECT_EQ (control.paints, 0);

        automation.stop();

        // Back on screen, its first paint shows the value as it is now.
        control.catchNextPaint = true;
        hide (false);
        ASSERT_TRUE (common::runMessagesUntil ([&] { return control.caught.isValid(); }));
        EXPECT_EQ (control.getTooltip(), "IRIS 73.0%");
        tavelo::editor::IrisControl reference (screen.parameter);
        reference.setSize (510, 255);
        const auto expected = reference.createComponentSnapshot (reference.getLocalBounds(), false, 1.0f);
        // Within the two levels a cached layer may differ from a direct drawing.
        int differing = 0;
        const juce::Image::BitmapData shown (control.caught, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData wanted (expected, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < 255; ++y)
            for (int x = 0; x < 510; ++x)
                for (int c = 0; c < 4; ++c)
                    differing +=
                        std::abs ((int)shown.getPixelPointer (x, y)[c] - (int)wanted.getPixelPointer (x, y)[c]) > 2;
        EXPECT_EQ (differing, 0);

        // And it follows the value again.
        control.resetCounts();
        screen.parameter.setValueNotifyingHost (0.2f);
        EXPECT_TRUE (common::runMessagesUntil ([&] { return control.repaints > 0; }));
        screen.window.removeFromDesktop();
    }
}

TEST (IrisFollowing, WokenByItsListenerItFollowsUntilTheValueRests)
{
    ControlOnScreen screen (tavelo::editor::ValueDelivery::messageThread);
    ASSERT_TRUE (screen.drawn) << "needs an X display (run under xvfb-run)";
    auto& control = screen.control;
    EXPECT_FALSE (control.isFollowing()) << "drawn and at rest, it looks at nothing";

    for (const float value : {0.4f, 0.41f, 0.9f})
    {
        SCOPED_TRACE (value);
        control.resetCounts();
        screen.parameter.setValueNotifyingHost (value);
        EXPECT_TRUE (control.isFollowing());
        EXPECT_EQ (control.repaints, 0) << "the repaint waits for the next frame";
        EXPECT_TRUE (common::runMessagesUntil ([&] { return !control.isFollowing(); }));
        EXPECT_EQ (control.repaints, 1);
        EXPECT_EQ (control.getTooltip(), "IRIS " + juce::String (value * 100.0f, 1) + "%");

        // At rest it stays so.
        common::runMessagesFor (std::chrono::milliseconds (300));
        EXPECT_FALSE (control.isFollowing());
        EXPECT_EQ (control.repaints, 1);
    }

    // Where values can come on any thread, it looks for a change a few times a second at rest
    // and follows every frame from a change until the value rests again.
    ControlOnScreen polling (tavelo::editor::ValueDelivery::anyThread);
    ASSERT_TRUE (polling.drawn);
    EXPECT_TRUE (runMessagesUntil ([&] { return !polling.control.isFollowing(); }));
    polling.parameter.setValueNotifyingHost (0.42f);
    EXPECT_TRUE (runMessagesUntil ([&] { return polling.control.isFollowing(); }, 1000));
    EXPECT_TRUE (runMessagesUntil ([&] { return !polling.control.isFollowing(); }));
    EXPECT_EQ (polling.control.getTooltip(), "IRIS 42.0%");
}

TEST (Editor, InAVst3ClientNothingOfItsOwnRunsAtRest)
{
    Vst3Processor vst3;
    auto& processor = vst3.processor;
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_VST3);
    auto& iris = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);
    tavelo::editor::TaveloEditor editor (processor);
    editor.setVisible (true);
    editor.addToDesktop (0);
    ASSERT_NE (editor.getPeer(), nullptr) << "needs an X display (run under xvfb-run)";
    auto* control = findChild<tavelo::editor::IrisControl> (editor);
    auto* button = findChild<juce::TextButton> (editor);
    ASSERT_TRUE (common::runMessagesUntil ([&] { return editor.getPeer()->getNumFramesPainted() > 0; }));
    common::runMessagesFor (std::chrono::milliseconds (300));

    // No per-frame following, no tooltip window polling for the mouse.
    EXPECT_FALSE (control->isFollowing());
    EXPECT_EQ (findChild<juce::TooltipWindow> (editor), nullptr);

    // The values, set on the message thread as the client does, still show.
    iris.setValueNotifyingHost (0.25f);
    EXPECT_TRUE (common::runMessagesUntil ([&] { return control->getTooltip() == "IRIS 25.0%"; }));
    EXPECT_TRUE (common::runMessagesUntil ([&] { return !control->isFollowing(); }));
    wet.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (button->getToggleState());
    wet.setValueNotifyingHost (0.0f);
    EXPECT_FALSE (button->getToggleState());
}

TEST (Editor, WetBindingPollsOnlyWhereValuesCanComeOnOtherThreads)
{
    tavelo::processor::TaveloProcessor processor;
    auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);
    for (const auto& [delivery, how] : deliveries)
    {
        SCOPED_TRACE (how);
        juce::TextButton button;
        button.setClickingTogglesState (true);
        const tavelo::editor::ButtonBinding binding (wet, button, delivery);
        EXPECT_EQ (binding.isPolling(), delivery == tavelo::editor::ValueDelivery::anyThread);

        // On the message thread the button follows at once either way.
        wet.setValueNotifyingHost (1.0f);
        EXPECT_TRUE (button.getToggleState());
        wet.setValueNotifyingHost (0.0f);
        EXPECT_FALSE (button.getToggleState());
    }
}

TEST (Editor, SizeLayoutAndControls)
{
    tavelo::processor::TaveloProcessor processor;
    tavelo::editor::TaveloEditor editor (processor);

    EXPECT_EQ (editor.getWidth(), 720);
    EXPECT_EQ (editor.getHeight(), 480);
    EXPECT_FALSE (editor.isResizable());

    auto* control = findChild<tavelo::editor::IrisControl> (editor);
    auto* button = findChild<juce::TextButton> (editor);
    ASSERT_NE (control, nullptr);
    // The tooltip window is there while the mouse is over the editor.
    EXPECT_EQ (findChild<juce::TooltipWindow> (editor), nullptr);
    editor.mouseEnter (Mouse{*control}.at (100.0f, {}).getEventRelativeTo (&editor));
    auto* tooltips = findChild<juce::TooltipWindow> (editor);
    ASSERT_NE (button, nullptr);
    ASSERT_NE (tooltips, nullptr);

    EXPECT_EQ (control->getBounds(), juce::Rectangle<int> (105, 140, 510, 255));
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (632, 22, 66, 30));
    EXPECT_TRUE (control->isVisible());
    EXPECT_TRUE (button->isVisible());
    EXPECT_FALSE (tooltips->isVisible());
    EXPECT_TRUE (tooltips->isAlwaysOnTop());
    EXPECT_LT (editor.getIndexOfChildComponent (control), editor.getIndexOfChildComponent (button));

    // The layout is fixed: it does not follow the editor's size.
    editor.setSize (1000, 700);
    EXPECT_EQ (control->getBounds(), juce::Rectangle<int> (105, 140, 510, 255));
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (632, 22, 66, 30));

    EXPECT_EQ (button->getButtonText(), "WET");
    EXPECT_EQ (button->getName(), "WET");
    EXPECT_TRUE (button->getClickingTogglesState());
    EXPECT_FALSE (button->getToggleState());
    const std::pair<int, juce::uint32> colours[] = {{juce::TextButton::buttonColourId, 0xffd9cfb8},
                                                    {juce::TextButton::buttonOnColourId, 0xffdf985e},
                                                    {juce::TextButton::textColourOffId, 0xff000000},
                                                    {juce::TextButton::textColourOnId, 0xff000000}};
    for (const auto& [id, argb] : colours)
    {
        EXPECT_TRUE (button->isColourSpecified (id)) << std::hex << id;
        EXPECT_EQ (button->findColour (id).getARGB(), argb) << std::hex << id;
    }

    EXPECT_EQ (control->getTitle(), "IRIS");
    EXPECT_EQ (control->getDescription(), "Drag up to open; double-click resets to 50 percent");
    EXPECT_TRUE (control->getWantsKeyboardFocus());
    EXPECT_FALSE (control->isOpaque());
    EXPECT_EQ (control->getNumChildComponents(), 0);
    EXPECT_TRUE (control->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    // What the tooltip window shows: the eye's tooltip; the button has none.
    EXPECT_EQ (dynamic_cast<juce::TooltipClient&> (*control).getTooltip(), "IRIS 0.0%");
    EXPECT_EQ (button->getTooltip(), "");
}

TEST (Editor, BackgroundFillsTheWindowAndTheButtonShowsItsState)
{
    tavelo::processor::TaveloProcessor processor;
    auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);
    tavelo::editor::TaveloEditor editor (processor);
    const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (snapshot.getWidth(), 720);
    ASSERT_EQ (snapshot.getHeight(), 480);

    // The opaque background covers every pixel, the 900 x 600 picture scaled by 0.8.
    const auto background =
        juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);
    int minAlpha = 255, minInner = 255;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x)
        {
            const int a = snapshot.getPixelAt (x, y).getAlpha();
            minAlpha = std::min (minAlpha, a);
            if (x > 0 && y > 0 && x < 719 && y < 479)
                minInner = std::min (minInner, a);
        }
    // Resampling softens the outermost pixel row and column by a trace.
    EXPECT_EQ (minInner, 255);
    EXPECT_GE (minAlpha, 250);

    // Compare 40-pixel blocks away from the controls with the picture's 50-pixel blocks.
    auto blockMean = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        double r = 0, g = 0, b = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                r += c.getRed();
                g += c.getGreen();
                b += c.getBlue();
            }
        const double n = area.getWidth() * area.getHeight();
        return std::array<double, 3>{r / n, g / n, b / n};
    };
    const juce::Rectangle<int> blocks[] = {{0, 0, 40, 40},    {680, 440, 40, 40}, {0, 440, 40, 40},
                                           {40, 400, 40, 40}, {320, 40, 40, 40},  {640, 120, 40, 40}};
    for (const auto& block : blocks)
    {
        const auto shown = blockMean (snapshot, block);
        const auto source = blockMean (background, (block.toFloat() / 0.8f).toNearestInt());
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR (shown[(size_t)channel], source[(size_t)channel], 3.0) << block.toString();
    }

    // At another size the picture keeps its proportions, as large as fits, centred: at
    // 900 x 500 it is 750 x 500 with 75 pixels free on either side, black, as the windows the
    // editor is shown in are.
    {
        tavelo::editor::TaveloEditor wide (processor);
        wide.setSize (900, 500);
        const auto image = wide.createComponentSnapshot (wide.getLocalBounds(), true, 1.0f);
        for (int y = 0; y < 500; y += 7)
        {
            EXPECT_EQ (image.getPixelAt (70, y), juce::Colours::black) << y;
            EXPECT_EQ (image.getPixelAt (830, y), juce::Colours::black) << y;
            EXPECT_EQ (image.getPixelAt (80, y).getAlpha(), 255) << y;
            EXPECT_EQ (image.getPixelAt (819, y).getAlpha(), 255) << y;
        }
    }

    // The WET face: off colour, then after turning wet on, the on colour.
    auto* button = findChild<juce::TextButton> (editor);
    const auto faceOff = pixelAt (snapshot, 640, 30);
    EXPECT_LT (colourDistance (faceOff, wetOff), colourDistance (faceOff, wetOn));
    wet.setValueNotifyingHost (1.0f);
    ASSERT_TRUE (button->getToggleState());
    const auto faceOn = pixelAt (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), 640, 30);
    EXPECT_LT (colourDistance (faceOn, wetOn), colourDistance (faceOn, wetOff));
}

TEST (Editor, ClickingWetIsOneCompleteGestureWritingOne)
{
    tavelo::processor::TaveloProcessor processor;
    auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);
    tavelo::editor::TaveloEditor editor (processor);
    editor.setVisible (true);
    editor.addToDesktop (0);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr) << "needs an X display (run under xvfb-run)";
    auto* button = findChild<juce::TextButton> (editor);
    HostRecorder host (processor, wetIndex);
    HostRecorder irisHost (processor, irisIndex);

    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    const juce::Point<float> onButton{665.0f, 37.0f};
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    juce::int64 time = juce::Time::currentTimeMillis();
    auto click = [&]
    {
        peer->handleMouseEvent (mouse, onButton, {}, 1.0f, 0.0f, time += 10);
        peer->handleMouseEvent (mouse, onButton, left, 1.0f, 0.0f, time += 10);
        peer->handleMouseEvent (mouse, onButton, {}, 1.0f, 0.0f, time += 10);
        time += 1000;
    };

    click();
    EXPECT_TRUE (button->getToggleState());
    EXPECT_EQ (wet.getValue(), 1.0f);
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), Set (1.0f), End()}));

    host.calls.clear();
    click();
    EXPECT_FALSE (button->getToggleState());
    EXPECT_EQ (wet.getValue(), 0.0f);
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Begin(), Set (0.0f), End()}));
    EXPECT_TRUE (irisHost.calls.empty());
}

TEST (Editor, HostAutomationOfWetMovesTheButtonWithoutWritingBack)
{
    tavelo::processor::TaveloProcessor processor;
    auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);
    tavelo::editor::TaveloEditor editor (processor);
    auto* button = findChild<juce::TextButton> (editor);
    HostRecorder host (processor, wetIndex);

    // On the message thread the button follows at once.
    wet.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (button->getToggleState());
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Set (1.0f)}));

    // From the audio thread it follows on the message thread shortly after.
    host.calls.clear();
    std::thread audioThread ([&] { wet.setValueNotifyingHost (0.0f); });
    audioThread.join();
    EXPECT_TRUE (common::runMessagesUntil ([&] { return !button->getToggleState(); }));
    for (int i = 0; i < 5; ++i)
        common::dispatchPendingMessage();
    EXPECT_EQ (host.calls, (std::vector<HostCall>{Set (0.0f)}));
    EXPECT_EQ (wet.getValue(), 0.0f);
}

TEST (Editor, OpensWithWetOnAndReopensLeavingTheParametersAlone)
{
    tavelo::processor::TaveloProcessor processor;
    auto& iris = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);
    iris.setValueNotifyingHost (0.37f);
    wet.setValueNotifyingHost (1.0f);
    const float irisBefore = iris.getValue();

    HostRecorder irisHost (processor, irisIndex);
    HostRecorder wetHost (processor, wetIndex);
    for (int opening = 0; opening < 3; ++opening)
    {
        SCOPED_TRACE (opening);
        auto editor = std::make_unique<tavelo::editor::TaveloEditor> (processor);
        auto* button = findChild<juce::TextButton> (*editor);
        auto* control = findChild<tavelo::editor::IrisControl> (*editor);
        EXPECT_TRUE (button->getToggleState());
        EXPECT_EQ (control->getTooltip(), "IRIS 37.0%");
        const auto face = pixelAt (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), 640, 30);
        EXPECT_LT (colourDistance (face, wetOn), colourDistance (face, wetOff));
        common::runMessagesFor (std::chrono::milliseconds (50));
        editor.reset();

        EXPECT_EQ (iris.getValue(), irisBefore);
        EXPECT_EQ (wet.getValue(), 1.0f);
    }
    EXPECT_TRUE (irisHost.calls.empty());
    EXPECT_TRUE (wetHost.calls.empty());
}
