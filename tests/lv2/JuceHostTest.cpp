// SPDX-License-Identifier: AGPL-3.0-or-later
// The built Tavelo.lv2 loaded through JUCE's own LV2 hosting, as JUCE-based hosts and plug-in
// validators load it: a state restored is what the host reads at once, whatever ran before.

#include "tests/support/common/BundleUnderTest.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <random>

namespace
{

constexpr const char* pluginUri = "https://brannickplugins.com/plugins/tavelo";

struct Loaded
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioProcessorParameter* iris = nullptr;
    juce::AudioProcessorParameter* wet = nullptr;
};

/** JUCE's LV2 hosting with only the folder of the bundle under test in sight: an installed
    Tavelo.lv2 elsewhere has the same URI, and the first one found wins. */
std::unique_ptr<juce::LV2PluginFormat> makeFormat()
{
    const juce::File bundle (tavelo::test::common::lv2BundleUnderTest());
    setenv ("LV2_PATH", bundle.getParentDirectory().getFullPathName().toRawUTF8(), 1);
    return std::make_unique<juce::LV2PluginFormat>();
}

Loaded load (juce::LV2PluginFormat& format)
{
    Loaded loaded;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginUri);
    if (types.isEmpty())
        return loaded;
    juce::String error;
    loaded.plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (loaded.plugin == nullptr)
        return loaded;
    for (auto* parameter : loaded.plugin->getParameters())
    {
        if (parameter->getName (100) == "IRIS")
            loaded.iris = parameter;
        else if (parameter->getName (100) == "WET")
            loaded.wet = parameter;
    }
    return loaded;
}

} // namespace

TEST (Lv2JuceHost, ShowsEachParameterOnce)
{
    const auto format = makeFormat();
    auto loaded = load (*format);
    ASSERT_NE (loaded.plugin, nullptr);
    juce::StringArray names;
    for (auto* parameter : loaded.plugin->getParameters())
        names.add (parameter->getName (100));
    EXPECT_EQ (names.joinIntoString (", "), "IRIS, WET, Bypass");
}

TEST (Lv2JuceHost, RestoredStateIsReadBackAtOnce)
{
    const auto format = makeFormat();
    auto loaded = load (*format);
    ASSERT_NE (loaded.plugin, nullptr);
    ASSERT_NE (loaded.iris, nullptr);
    ASSERT_NE (loaded.wet, nullptr);
    auto& plugin = *loaded.plugin;
    plugin.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    const auto process = [&]
    {
        audio.clear();
        plugin.processBlock (audio, midi);
    };

    // As a validator's repeats in random order: whatever ran before, nothing, a block, a new
    // activation (JUCE's host makes a new instance then, through a save and a restore).
    std::mt19937 random (20);
    std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);
    const auto somethingOrNothing = [&]
    {
        switch (random() % 3)
        {
            case 0:
                process();
                break;
            case 1:
                plugin.releaseResources();
                plugin.prepareToPlay (48000.0, 512);
                break;
            default:
                break;
        }
    };

    for (int repeat = 0; repeat < 20; ++repeat)
    {
        SCOPED_TRACE ("repeat " + std::to_string (repeat));
        somethingOrNothing();
        const float savedIris = anyValue (random);
        const float savedWet = random() % 2 == 0 ? 0.0f : 1.0f;
        loaded.iris->setValueNotifyingHost (savedIris);
        loaded.wet->setValueNotifyingHost (savedWet);

        // JUCE's host hands a value to the plug-in's port in the next block, and saves the
        // ports' values as of the last block: the values set are saved after one.
        process();
        juce::MemoryBlock state;
        plugin.getStateInformation (state);

        loaded.iris->setValueNotifyingHost (anyValue (random));
        loaded.wet->setValueNotifyingHost (1.0f - savedWet);
        somethingOrNothing();
        plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        EXPECT_NEAR (loaded.iris->getValue(), savedIris, 1e-6f) << "right after the restore";
        EXPECT_EQ (loaded.wet->getValue(), savedWet) << "right after the restore";
        process();
        EXPECT_NEAR (loaded.iris->getValue(), savedIris, 1e-6f) << "after a block";
        EXPECT_EQ (loaded.wet->getValue(), savedWet) << "after a block";
    }
    plugin.releaseResources();
}
