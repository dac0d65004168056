// SPDX-License-Identifier: AGPL-3.0-or-later
// The LV2 bundle's own message thread, the one JUCE's client runs while no editor is open:
// what it costs at rest and automated, and that a host ending the instance on a thread of its
// own waits for that thread to finish telling the parameters' listeners. A host on lilv
// (tests/support/lv2), with ThreadWatch watching that thread.
#include "tests/reliability/ThreadWatch.h"
#include "tests/support/lv2/Lv2Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace tavelo::test::lv2;
using namespace std::chrono_literals;

namespace
{

constexpr uint32_t blockSize = 256;

/** One instance with its ports connected, and the bundle's message thread. */
struct Watched
{
    Watched()
    {
        // No X display: the message thread would also wake for the events of a display that
        // other programs share.
        unsetenv ("DISPLAY");
        Host::get();
        const auto before = tavelo::test::watch::threads();
        instance = std::make_unique<Instance> (48000, static_cast<int> (blockSize));
        messageThread = tavelo::test::watch::pluginMessageThread (before);
    }

    ~Watched() { tavelo::test::watch::release(); }

    bool ready() const
    {
        EXPECT_NE (messageThread, 0) << "the bundle started no message thread";
        return instance->valid() && messageThread != 0;
    }

    /** One block with iris (percent) on its control port. */
    void runWithIris (float value)
    {
        instance->iris = value;
        instance->run (silence.data(), silence.data(), out.data(), out.data(), blockSize);
    }

    /** Wake-ups of the message thread over a second of blocks every 10 ms, iris moving or not. */
    long wakeUpsInASecond (bool automated)
    {
        auto play = [&] (std::chrono::milliseconds duration)
        {
            for (auto step = 0; step < duration / 10ms; ++step)
            {
                runWithIris (automated ? static_cast<float> (step % 100) : 0.0f);
                std::this_thread::sleep_for (10ms);
            }
        };
        play (500ms);
        const auto before = tavelo::test::watch::sleepsOf (messageThread);
        play (1s);
        return tavelo::test::watch::sleepsOf (messageThread) - before;
    }

    std::unique_ptr<Instance> instance;
    int messageThread = 0;
    std::vector<float> silence = std::vector<float> (blockSize), out = std::vector<float> (blockSize);
};

} // namespace

// With no editor nothing shows the values between saves: the thread wakes a few times a
// second, at rest and while the host moves iris every block, not at a frame rate.
TEST (Lv2MessageThread, SleepsAtRestAndAutomated)
{
    for (const bool automated : {false, true})
    {
        SCOPED_TRACE (automated ? "iris automated" : "at rest");
        Watched watched;
        ASSERT_TRUE (watched.ready());
        EXPECT_LT (watched.wakeUpsInASecond (automated), 40) << "times the message thread woke up in a second";
    }
}

// A host frees the instance on its own thread while the message thread is in the middle of
// telling the listeners of a value the host wrote to a port: the instance goes only once that
// thread is done with it.
TEST (Lv2MessageThread, InstanceFreedWhileItTellsTheListenersWaitsForIt)
{
    Watched watched;
    ASSERT_TRUE (watched.ready());
    watched.runWithIris (0.0f);
    // Long enough for every timer of an idle instance to fire (the slowest fires twice a second).
    tavelo::test::watch::learnMutexesOf (watched.messageThread);
    std::this_thread::sleep_for (1200ms);
    tavelo::test::watch::holdAtUnknownMutex();

    watched.runWithIris (75.0f);
    ASSERT_TRUE (tavelo::test::watch::waitUntilHeld (2s)) << "the message thread never took the value";

    std::atomic<bool> released{false};
    std::thread letGo (
        [&]
        {
            std::this_thread::sleep_for (300ms);
            released = true;
            tavelo::test::watch::release();
        });
    watched.instance.reset();
    const bool freedAfterRelease = released.load();
    letGo.join();
    EXPECT_TRUE (freedAfterRelease) << "the instance was freed while its message thread was using it";
}
