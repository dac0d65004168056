// SPDX-License-Identifier: AGPL-3.0-or-later
// What the plug-in's process does while nothing happens: JUCE's timer thread sleeps until a
// timer is due (a window's frames do not wake it), and the editor's pictures are decoded once
// in the process, from the moment the first instance is made.
#include "plugin/editor/EditorPictures.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/common/MessageLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tavelo::test;
using namespace tavelo::test::common;

namespace
{

/** The wake-ups (voluntary context switches) so far of every thread of the process but this
    one. (JUCE's thread names are too long for Linux to keep, so the timer thread is found by
    elimination: the others here are idle.) */
long otherThreadsWakeUps()
{
    const auto self = juce::String ((int)::gettid());
    long total = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getFileName() == self)
            continue;
        juce::StringArray lines;
        task.getChildFile ("status").readLines (lines);
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return total;
}

} // namespace

// With no timer running the thread is not woken at all, and with only a slow one it wakes for
// that one's ticks alone (it used to wake ten times a second in both cases).
TEST (TimerThread, WakesOnlyForDueTimers)
{
    struct Case
    {
        const char* what;
        int timerIntervalMs; // 0: none running
        long maxWakeUps;     // over the second measured
    };
    const Case cases[] = {
        {"no timer running", 0, 1},
        {"one timer every 400 ms", 400, 12},
    };

    // Makes sure the thread exists: it is started by the first timer.
    {
        juce::TimedCallback starter ([] {});
        starter.startTimer (1);
        runMessagesFor (std::chrono::milliseconds (20));
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int ticks = 0;
        juce::TimedCallback timer ([&] { ++ticks; });
        if (c.timerIntervalMs > 0)
            timer.startTimer (c.timerIntervalMs);
        runMessagesFor (std::chrono::milliseconds (200));
        const long before = otherThreadsWakeUps();
        runMessagesFor (std::chrono::milliseconds (1000));
        const long wakeUps = otherThreadsWakeUps() - before;
        timer.stopTimer();
        EXPECT_LE (wakeUps, c.maxWakeUps);
        if (c.timerIntervalMs > 0)
            EXPECT_GE (ticks, 2); // the slow timer still runs on time
    }
}

// A timer started while the thread sleeps long counts its interval from its start.
TEST (TimerThread, ATimerStartedAfterALongSleepWaitsItsInterval)
{
    {
        juce::TimedCallback starter ([] {});
        starter.startTimer (1);
        runMessagesFor (std::chrono::milliseconds (20));
    }
    runMessagesFor (std::chrono::milliseconds (1500)); // no timer running
    int ticks = 0;
    const auto started = std::chrono::steady_clock::now();
    double firstTickMs = -1.0;
    juce::TimedCallback timer (
        [&]
        {
            if (ticks++ == 0)
                firstTickMs =
                    std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
        });
    timer.startTimer (300);
    ASSERT_TRUE (runMessagesUntil ([&] { return ticks > 0; }, 3000));
    timer.stopTimer();
    EXPECT_GE (firstTickMs, 250.0);
}

// A window's frames come from the message loop's own wait, not from the timer thread, which
// used to wake twice a frame (when the frame was due and when the loop had run it).
TEST (TimerThread, SleepsWhileAWindowRunsItsFrames)
{
    {
        juce::TimedCallback starter ([] {});
        starter.startTimer (1);
        runMessagesFor (std::chrono::milliseconds (20));
    }
    juce::Component window;
    window.setBounds (0, 0, 64, 64);
    window.setVisible (true);
    window.addToDesktop (0);
    ASSERT_NE (window.getPeer(), nullptr) << "needs an X display (run under xvfb-run)";
    int frames = 0;
    const juce::VBlankAttachment attachment (&window, [&] { ++frames; });
    runMessagesFor (std::chrono::milliseconds (200));
    const int framesBefore = frames;
    const long before = otherThreadsWakeUps();
    runMessagesFor (std::chrono::milliseconds (1000));
    const long wakeUps = otherThreadsWakeUps() - before;
    EXPECT_GE (frames - framesBefore, 30) << "the window runs its frames";
    EXPECT_LE (wakeUps, 6) << "over " << frames - framesBefore << " frames";
}

// Every instance's editor draws from the same decoded pictures: the second editor decodes
// nothing, and the pictures a new instance started decoding are whole when an editor opens.
TEST (EditorPictures, DecodedOncePerProcessForEveryInstance)
{
    tavelo::editor::EditorPictures::deleteInstance();
    tavelo::processor::TaveloProcessor first;
    ASSERT_NE (tavelo::editor::EditorPictures::getInstanceWithoutCreating(), nullptr)
        << "a new instance starts the decoding";
    auto& pictures = *tavelo::editor::EditorPictures::getInstance();
    for (int i = 0; i < tavelo::editor::EditorPictures::numPictures; ++i)
    {
        const auto& picture = pictures.get ((tavelo::editor::EditorPictures::Picture)i);
        EXPECT_TRUE (picture.isValid()) << "picture " << i;
        EXPECT_EQ (picture.getFormat(), juce::Image::ARGB) << "picture " << i;
    }
    const auto* eyePixels = pictures.get (tavelo::editor::EditorPictures::eye).getPixelData().get();

    tavelo::processor::TaveloProcessor second;
    EXPECT_EQ (
        tavelo::editor::EditorPictures::getInstance()->get (tavelo::editor::EditorPictures::eye).getPixelData().get(),
        eyePixels);
}
