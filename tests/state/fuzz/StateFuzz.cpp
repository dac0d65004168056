// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: arbitrary bytes handed to setStateInformation, as a host hands over
// whatever a project or a downloaded preset holds. Every input must leave a processor that
// saves a well-formed block, keeps both parameters in range, and whose saved block gives a new
// instance the same parameter values.

#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"
#include "tests/state/StateBlocks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{

using namespace tavelo::test::state;

[[noreturn]] void fail (const char* what, const std::string& detail = {})
{
    std::fprintf (stderr, "state fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

void require (bool ok, const char* what)
{
    if (!ok)
        fail (what);
}

/** The plain values, after checking that they and the parameters they belong to are in range. */
Values checkedValuesOf (tavelo::processor::TaveloProcessor& processor)
{
    // The parameters keep their normalised values themselves; the tree keeps the plain ones.
    const auto& iris = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    const auto& wet = *processor.apvts.getParameter (tavelo::processor::parameter_ids::wet);
    const auto values = valuesOf (processor);

    require (std::isfinite (values.iris) && values.iris >= 0.0f && values.iris <= 100.0f, "iris outside 0..100");
    require (juce::exactlyEqual (iris.convertFrom0to1 (iris.getValue()), values.iris),
             "iris parameter and its raw value differ");
    const auto normalised = processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)->getValue();
    require (normalised >= 0.0f && normalised <= 1.0f, "iris normalised value outside 0..1");
    require (juce::exactlyEqual (values.wet, 0.0f) || juce::exactlyEqual (values.wet, 1.0f), "wet neither 0 nor 1");
    require (juce::exactlyEqual (wet.getValue(), values.wet), "wet parameter and its raw value differ");
    return values;
}

juce::MemoryBlock checkedSave (tavelo::processor::TaveloProcessor& processor)
{
    const auto block = saveState (processor);
    if (const auto fault = blockLayoutFault (block); !fault.empty())
        fail ("saved block:", fault);
    return block;
}

// Holds the framework's timer thread for the whole run. Without it every processor's parameter
// tree starts that thread and stops it again, which takes milliseconds per input.
struct TimerThreadHolder final : juce::Timer
{
    void timerCallback() override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree starts a message-thread timer; its callbacks are never dispatched here.
    juce::initialiseJuce_GUI();
    static TimerThreadHolder timerThreadHolder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t)std::numeric_limits<int>::max())
        return 0;

    // Start away from the defaults, so that a block that resets a value shows.
    tavelo::processor::TaveloProcessor processor;
    setValues (processor, 12.3f, true);
    const auto before = checkedSave (processor);
    const auto valuesBefore = checkedValuesOf (processor);
    const auto treeBefore = processor.apvts.state;

    processor.setStateInformation (data, (int)size);
    const auto after = checkedSave (processor);
    const auto values = checkedValuesOf (processor);

    // A load either replaces the tree, for a block that qualifies, or changes nothing at all.
    if (processor.apvts.state == treeBefore)
    {
        require (after == before, "a refused block changed the saved state");
        require (juce::exactlyEqual (values.iris, valuesBefore.iris) &&
                     juce::exactlyEqual (values.wet, valuesBefore.wet),
                 "a refused block changed a parameter");
    }
    else
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int)size);
        require (xml != nullptr && xml->hasTagName ("TaveloState"), "accepted a block that does not qualify");
    }

    // What the processor saves it reads back: a new instance gets the same values.
    tavelo::processor::TaveloProcessor reloaded;
    const auto freshTree = reloaded.apvts.state;
    reloaded.setStateInformation (after.getData(), (int)after.getSize());
    if (reloaded.apvts.state == freshTree)
        fail ("saved block refused by a new instance:", textOf (after));
    const auto reloadedValues = checkedValuesOf (reloaded);
    require (juce::approximatelyEqual (reloadedValues.iris, values.iris), "iris not restored from the saved block");
    require (juce::exactlyEqual (reloadedValues.wet, values.wet), "wet not restored from the saved block");
    return 0;
}
