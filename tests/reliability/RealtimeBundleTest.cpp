// SPDX-License-Identifier: AGPL-3.0-or-later
// Real-time safety through the VST3 interface of the built bundle. The host's audio thread
// calls the plug-in's IAudioProcessor::process directly with its own preallocated buffers and
// parameter changes, so every allocation and mutex call counted on that thread is the bundle's.

#include "tests/reliability/AudioThreadProbe.h"
#include "tests/reliability/ProcessorLayout.h"
#include "tests/reliability/Scenario.h"
#include "tests/support/vst3/RawVst3.h"

#include <gtest/gtest.h>

namespace
{

using namespace tavelo::test;
using namespace tavelo::test::vst3;

constexpr double sampleRate = 48000.0;
constexpr int maxBlock = largestBlock;

/** How the automation thread's parameter changes reach the plug-in. */
enum class Route
{
    controller, ///< host parameter writes, which JUCE's host hands to the edit controller
    inBlock     ///< the host's automation, delivered inside each block's parameter changes
};

/** One loaded and prepared instance of the bundle, with its editor open if asked. */
class LoadedInstance
{
public:
    explicit LoadedInstance (bool openEditor)
    {
        x11::ignoreXErrors();

        // The processor is the object of its size, still alive after loading, that holds a
        // JUCE CriticalSection where TaveloProcessor keeps its callback lock.
        tavelo::test::probe::noteAllocationsOfSize (tavelo::test::layout::processorSize());
        juce::String error;
        instance = tavelo::host::loadVst3 (juce::File (TAVELO_VST3_BUNDLE), sampleRate, maxBlock, error);
        tavelo::test::probe::noteAllocationsOfSize (0);
        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return;
        }
        int candidates = 0;
        for (const auto* block : tavelo::test::probe::notedAllocations())
        {
            const auto* lock = static_cast<const char*> (block) + tavelo::test::layout::callbackLockOffset();
            if (tavelo::test::probe::mutexKindAt (lock) == tavelo::test::probe::criticalSectionKind())
                callbackLock = lock, ++candidates;
        }
        EXPECT_EQ (candidates, 1) << "objects that look like the processor";
        if (candidates != 1)
            callbackLock = nullptr;

        instance->prepareToPlay (sampleRate, maxBlock);
        processor = audioProcessorOf (*instance);
        iris = parameterNamed (*instance, "IRIS");
        wet = parameterNamed (*instance, "WET");

        if (openEditor)
        {
            editor.reset (instance->createEditorIfNeeded());
            if (editor != nullptr)
            {
                editor->setVisible (true);
                editor->addToDesktop (0);
            }
        }
        editorWanted = openEditor;
    }

    ~LoadedInstance()
    {
        editor = nullptr;
        if (instance != nullptr)
            instance->releaseResources();
    }

    bool ready() const
    {
        return instance != nullptr && processor != nullptr && iris != nullptr && wet != nullptr &&
               callbackLock != nullptr && (editor != nullptr) == editorWanted;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool editorWanted = false;
    vst::IAudioProcessor* processor = nullptr;
    juce::AudioProcessorParameter* iris = nullptr;
    juce::AudioProcessorParameter* wet = nullptr;
    const void* callbackLock = nullptr;
};

/** What the audio thread counted, checked on the test's thread afterwards. */
struct Findings
{
    long blocks = 0;
    int stepsCompleted = 0;

    // Every block: the whole process() call.
    long allocations = 0;
    long deallocations = 0;
    long locks = 0;
    long trylocks = 0;
    long callbackLocks = 0;

    long writes = 0;

    // Blocks whose own parameter changes the framework delivered before taking the callback lock.
    long blocksWithChanges = 0;

    long faultyBlocks = 0;
    std::string firstFault;
};

std::string describe (const tavelo::test::probe::Counts& c, int blockSize)
{
    std::string text =
        "block of " + std::to_string (blockSize) + " samples: " + std::to_string (c.allocations) + " allocations (" +
        std::to_string (c.allocationsUnderCallbackLock) + " under the callback lock), " + std::to_string (c.locks) +
        " locks (" + std::to_string (c.callbackLocks) + " of the callback lock, " +
        std::to_string (c.otherLocksUnderCallbackLock) + " others under it), " + std::to_string (c.trylocks) +
        " trylocks, " + std::to_string (c.writes) + " writes\n" + tavelo::test::probe::describeAllocations();
    for (int i = 0; i < tavelo::test::probe::numLockEvents(); ++i)
    {
        const auto e = tavelo::test::probe::lockEvent (i);
        text += "  " +
                std::string (e.kind == e.lock      ? "lock"
                             : e.kind == e.trylock ? "trylock"
                                                   : "unlock") +
                " of " + juce::String::toHexString (reinterpret_cast<juce::pointer_sized_int> (e.mutex)).toStdString() +
                " (kind " + std::to_string (e.mutexKind) + ")\n";
    }
    return text;
}

/** The host's audio thread: blocks of every size through every setting (see Scenario.h),
    each process() call counted on its own. */
void runAudioThread (LoadedInstance& plugin, Route route, std::atomic<int>& requestedStep,
                     const std::atomic<int>& appliedStep, Findings& findings)
{
    HostBlock block (maxBlock);
    for (auto& channel : block.input)
        std::fill (channel.begin(), channel.end(), 1.0f);

    ParameterChanges changes;
    if (route == Route::inBlock)
        block.data.inputParameterChanges = &changes;
    const auto irisId = vstIdOf (*plugin.iris);
    const auto wetId = vstIdOf (*plugin.wet);
    int deliveredStep = -1;

    auto process = [&] (int numSamples)
    {
        block.data.numSamples = numSamples;
        changes.clear();
        const int applied = appliedStep.load();
        const bool deliverChanges = route == Route::inBlock && applied >= 0 && applied != deliveredStep;
        if (deliverChanges)
        {
            changes.set (irisId, settingAt (applied).iris / 100.0);
            changes.set (wetId, settingAt (applied).wet ? 1.0 : 0.0);
            deliveredStep = applied;
        }

        tavelo::test::probe::reset();
        Steinberg::tresult result;
        {
            tavelo::test::probe::AudioThreadScope audioThread;
            result = plugin.processor->process (block.data);
        }
        const auto c = tavelo::test::probe::counts();

        ++findings.blocks;
        findings.allocations += c.allocations;
        findings.deallocations += c.deallocations;
        findings.locks += c.locks;
        findings.trylocks += c.trylocks;
        findings.callbackLocks += c.callbackLocks;
        findings.writes += c.writes;
        if (deliverChanges)
            ++findings.blocksWithChanges;

        // Whatever the block carries, the whole call takes the callback lock once and nothing
        // else: no allocation, no other lock, no write() (which posting a message makes).
        const bool sound = c.callbackLocks == 1 && c.allocations == 0 && c.deallocations == 0 && c.locks == 1 &&
                           c.unlocks == 1 && c.trylocks == 0 && c.writes == 0;

        if (!sound && findings.faultyBlocks++ == 0)
            findings.firstFault = describe (c, numSamples);
        return result == Steinberg::kResultOk;
    };

    const auto arrived = [&] { return route == Route::controller ? appliedStep.load() : deliveredStep; };
    const auto lastOutput = [&] (int channel)
    { return block.output[static_cast<size_t> (channel)][static_cast<size_t> (block.data.numSamples - 1)]; };
    findings.stepsCompleted = stepThroughSettings (requestedStep, arrived, process, lastOutput, findings.firstFault);
}

Findings processWhileAutomating (Route route, bool openEditor)
{
    LoadedInstance plugin (openEditor);
    Findings findings;
    if (!plugin.ready())
    {
        ADD_FAILURE() << "the bundle did not load and prepare, or its editor did not open";
        return findings;
    }
    tavelo::test::probe::setCallbackLock (plugin.callbackLock);

    std::atomic<int> requestedStep{-1};
    std::atomic<int> appliedStep{-1};
    std::atomic<bool> finished{false};

    // Another thread, as a host's automation. Delivered inside the blocks, the values go
    // through the audio thread's parameter changes instead of the host's parameters.
    std::thread automation (
        [&]
        {
            automate (requestedStep, appliedStep, finished,
                      [&] (const Setting& s)
                      {
                          if (route == Route::controller)
                          {
                              plugin.iris->setValue (s.iris / 100.0f);
                              plugin.wet->setValue (s.wet ? 1.0f : 0.0f);
                          }
                      });
        });
    std::thread audio (
        [&]
        {
            runAudioThread (plugin, route, requestedStep, appliedStep, findings);
            finished = true;
        });

    // This thread is the message thread: it runs the editor and JUCE's host meanwhile.
    common::runMessagesUntil ([&] { return finished.load(); }, common::noTimeout);
    audio.join();
    automation.join();
    tavelo::test::probe::setCallbackLock (nullptr);

    EXPECT_EQ (findings.stepsCompleted, numSteps) << findings.firstFault;
    EXPECT_EQ (findings.callbackLocks, findings.blocks);
    EXPECT_EQ (findings.faultyBlocks, 0) << findings.firstFault;
    return findings;
}

} // namespace

// The probe is live: it sees the plug-in's own allocations and locks, made inside the bundle.
TEST (RealtimeBundle, ProbeCountsThePluginsOwnAllocationsAndLocks)
{
    LoadedInstance plugin (true);
    ASSERT_TRUE (plugin.ready());

    StateStream stream;
    tavelo::test::probe::reset();
    Steinberg::tresult result;
    {
        tavelo::test::probe::AudioThreadScope countHere;
        result = componentOf (*plugin.instance)->getState (&stream);
    }
    ASSERT_EQ (result, Steinberg::kResultOk);
    const auto c = tavelo::test::probe::counts();
    EXPECT_GT (c.allocations, 0);
    EXPECT_GT (c.locks, 0);
    EXPECT_NE (tavelo::test::probe::describeAllocations().find ("Tavelo.so"), std::string::npos)
        << tavelo::test::probe::describeAllocations();
}

// Parameters changed from another thread reach the processor outside the audio thread; every
// block, whatever its size, ramping or at rest, takes the callback lock once and nothing else.
TEST (RealtimeBundle, EveryBlockLocksOnlyTheCallbackLockAndAllocatesNothing)
{
    const auto f = processWhileAutomating (Route::controller, true);
    EXPECT_EQ (f.allocations, 0);
    EXPECT_EQ (f.deallocations, 0);
    EXPECT_EQ (f.locks, f.blocks);
    EXPECT_EQ (f.trylocks, 0);
    EXPECT_EQ (f.writes, 0);
    std::cout << f.blocks << " blocks at sizes 1 to 4096 with the editor open: " << f.allocations << " allocations, "
              << f.deallocations << " deallocations, " << f.locks << " locks, all of the callback lock, " << f.trylocks
              << " trylocks\n";
}

// Automation inside the blocks: JUCE's client hands each changed value to the parameter on the
// audio thread before it takes the callback lock. With the editor open or closed, the whole
// call still takes nothing but the callback lock, allocates nothing and posts nothing.
TEST (RealtimeBundle, AutomationInsideTheBlocksTakesOnlyTheCallbackLockAndPostsNothing)
{
    for (const bool openEditor : {false, true})
    {
        SCOPED_TRACE (openEditor ? "editor open" : "editor closed");
        const auto f = processWhileAutomating (Route::inBlock, openEditor);
        EXPECT_GT (f.blocksWithChanges, 0);
        EXPECT_EQ (f.allocations, 0);
        EXPECT_EQ (f.deallocations, 0);
        EXPECT_EQ (f.locks, f.blocks);
        EXPECT_EQ (f.trylocks, 0);
        EXPECT_EQ (f.writes, 0);
        std::cout << f.blocks << " blocks, " << f.blocksWithChanges << " carrying changes of both parameters, editor "
                  << (openEditor ? "open" : "closed") << ": " << f.allocations << " allocations, " << f.locks
                  << " locks, all of the callback lock, " << f.writes << " writes\n";
    }
}
