// SPDX-License-Identifier: AGPL-3.0-or-later
// The bundle's own message thread, the one JUCE's client runs while the host has given it no
// run loop (a host that hands its run loop only to a view's frame, with no view open): what it
// costs at rest, and what it does with the values a host sends inside a block while the host
// saves and restores the state on a thread of its own. A host on the VST3 SDK alone
// (tests/support/Vst3Module), with ThreadWatch watching that thread.
#include "tests/reliability/ThreadWatch.h"
#include "tests/support/common/BundleUnderTest.h"
#include "tests/support/common/ExpectedFigures.h"
#include "tests/support/vst3/HostBlock.h"
#include "tests/support/vst3/Vst3Module.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

using namespace tavelo::test;
using namespace tavelo::test::common;
using namespace tavelo::test::vst3;
using namespace std::chrono_literals;

namespace
{

constexpr Vst::ParamID irisId = tavelo::test::expected::irisVst3Id;

/** One processing instance in a host that offers no run loop, and the bundle's message thread. */
class Instance
{
public:
    Instance()
    {
        // No X display: the message thread would also wake for the events of a display that
        // other programs share (the tests run on one), which a session without an editor
        // does not need.
        unsetenv ("DISPLAY");
        host.offersRunLoop = false;
        const auto before = tavelo::test::watch::threads();
        module = std::make_unique<Module> (tavelo::test::common::vst3BundleUnderTest(),
                                           static_cast<Vst::IHostApplication*> (&host));
        if (module->factory() == nullptr)
        {
            ADD_FAILURE() << module->error;
            return;
        }
        plugin = std::make_unique<PluginInstance> (*module->factory(), host);
        if (!plugin->isValid())
        {
            ADD_FAILURE() << plugin->error;
            return;
        }
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockSize, 48000.0};
        plugin->processor->setupProcessing (setup);
        plugin->component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        plugin->component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        plugin->component->setActive (true);
        plugin->processor->setProcessing (true);
        messageThread = tavelo::test::watch::pluginMessageThread (before);
    }

    ~Instance()
    {
        tavelo::test::watch::release();
        editor = nullptr;
        if (plugin != nullptr && plugin->isValid())
        {
            plugin->processor->setProcessing (false);
            plugin->component->setActive (false);
        }
        plugin.reset();
    }

    bool ready() const
    {
        EXPECT_NE (messageThread, 0) << "the bundle started no message thread";
        return plugin != nullptr && plugin->isValid() && messageThread != 0;
    }

    /** One block that sets iris (normalised) at its start. */
    void sendIris (double value)
    {
        HostBlock block (blockSize);
        ParameterChanges changes;
        changes.set (irisId, value);
        block.data.numSamples = blockSize;
        block.data.inputParameterChanges = &changes;
        EXPECT_EQ (plugin->processor->process (block.data), kResultOk);
    }

    /** Iris moved inside a block every 10 ms for the duration, as a host plays an automated
        lane. */
    void automate (std::chrono::milliseconds duration)
    {
        for (auto step = 0; step < duration / 10ms; ++step)
        {
            sendIris ((step % 100) / 100.0);
            std::this_thread::sleep_for (10ms);
        }
    }

    /** The editor's view, made and held but never attached: as a host holds the view of a
        plug-in window it has hidden. */
    bool openEditor()
    {
        editor = owned (plugin->controller->createView (Vst::ViewType::kEditor));
        return editor != nullptr;
    }

    std::vector<char> save()
    {
        MemoryStream stream;
        EXPECT_EQ (plugin->component->getState (&stream), kResultOk);
        return stream.data;
    }

    void restore (const std::vector<char>& state)
    {
        MemoryStream stream (state);
        EXPECT_EQ (plugin->component->setState (&stream), kResultOk);
    }

    /** Iris as a state saved now holds it, in percent. */
    double savedIris()
    {
        const auto state = save();
        const std::string text (state.begin(), state.end());
        const std::string key = "id=\"iris\" value=\"";
        const auto at = text.find (key);
        if (at == std::string::npos)
        {
            ADD_FAILURE() << "the saved state holds no iris";
            return -1.0;
        }
        return std::stod (text.substr (at + key.size()));
    }

    /** Learns what the message thread locks while it idles, then holds it at the first other
        lock: taking a value sent inside a block, the first lock it takes is the parameter's
        listener lock, to tell the value's listeners. */
    void holdMessageThreadAtItsNextNewLock()
    {
        // Long enough for every timer of an idle instance to fire (the slowest fires twice a
        // second).
        tavelo::test::watch::learnMutexesOf (messageThread);
        std::this_thread::sleep_for (1200ms);
        tavelo::test::watch::holdAtUnknownMutex();
    }

    static constexpr int blockSize = 256;
    HostApplication host;
    std::unique_ptr<Module> module;
    std::unique_ptr<PluginInstance> plugin;
    IPtr<IPlugView> editor;
    int messageThread = 0;
};

} // namespace

// An idle plug-in's message thread waits for its messages and timers: it wakes a few times a
// second for its timers, not every millisecond.
TEST (BundleMessageThread, SleepsAtRest)
{
    Instance instance;
    ASSERT_TRUE (instance.ready());
    std::this_thread::sleep_for (500ms);

    const auto before = tavelo::test::watch::sleepsOf (instance.messageThread);
    std::this_thread::sleep_for (1s);
    const auto wakeUps = tavelo::test::watch::sleepsOf (instance.messageThread) - before;
    EXPECT_LT (wakeUps, 40) << "times the message thread woke up in a second at rest";
}

// Automated inside its blocks every 10 ms with no editor open, it wakes about as rarely: nothing
// shows the values, and a save first tells their listeners and writes them into the state.
TEST (BundleMessageThread, SleepsWhileAutomatedWithNoEditor)
{
    Instance instance;
    ASSERT_TRUE (instance.ready());
    instance.automate (500ms);

    const auto before = tavelo::test::watch::sleepsOf (instance.messageThread);
    instance.automate (1s);
    const auto wakeUps = tavelo::test::watch::sleepsOf (instance.messageThread) - before;
    EXPECT_LT (wakeUps, 40) << "times the message thread woke up in a second of automation";

    instance.sendIris (0.4321);
    EXPECT_NEAR (instance.savedIris(), 43.21, 1e-3);
}

// With an editor open, on screen or hidden by the host, hardly more: its controls follow a
// moving value on their window's frames, so the listeners hear of the values a few times a
// second, not on every frame.
TEST (BundleMessageThread, SleepsWhileAutomatedWithAnEditor)
{
    Instance instance;
    ASSERT_TRUE (instance.ready());
    ASSERT_TRUE (instance.openEditor());
    instance.automate (500ms);

    const auto before = tavelo::test::watch::sleepsOf (instance.messageThread);
    instance.automate (1s);
    const auto wakeUps = tavelo::test::watch::sleepsOf (instance.messageThread) - before;
    EXPECT_LT (wakeUps, 40) << "times the message thread woke up in a second of automation";
}

// Its timers still come at rest: a value sent inside a block reaches its listeners on the
// message thread soon after.
TEST (BundleMessageThread, TellsTheListenersOfAValueSentInsideABlock)
{
    Instance instance;
    ASSERT_TRUE (instance.ready());
    instance.holdMessageThreadAtItsNextNewLock();

    instance.sendIris (0.75);
    EXPECT_TRUE (tavelo::test::watch::waitUntilHeld (2s)) << "the message thread never took the value";
    tavelo::test::watch::release();
    EXPECT_NEAR (instance.savedIris(), 75.0, 1e-3);
}

// A validator's state test with the host saving while the plug-in's message thread is in the
// middle of telling the listeners of a value sent inside a block: it has taken the value but
// not yet told the parameter tree, which the state is written from. The save still holds the
// value, and a restore after other values brings it back.
TEST (BundleMessageThread, StateSavedWhileItTellsTheListenersHoldsTheValueSentBefore)
{
    Instance instance;
    ASSERT_TRUE (instance.ready());
    instance.sendIris (0.5077);
    EXPECT_NEAR (instance.savedIris(), 50.77, 1e-3);
    std::this_thread::sleep_for (100ms);
    instance.holdMessageThreadAtItsNextNewLock();

    instance.sendIris (0.9845);
    ASSERT_TRUE (tavelo::test::watch::waitUntilHeld (2s)) << "the message thread never took the value";

    // The save may wait for the message thread: it is let go a while later.
    std::thread letGo (
        []
        {
            std::this_thread::sleep_for (200ms);
            tavelo::test::watch::release();
        });
    const auto saved = instance.save();
    letGo.join();

    instance.sendIris (0.2);
    instance.restore (saved);
    EXPECT_NEAR (instance.savedIris(), 98.45, 1e-3);
    // And once the message thread has told everything it had.
    std::this_thread::sleep_for (300ms);
    EXPECT_NEAR (instance.savedIris(), 98.45, 1e-3);
}
