// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace tavelo::host
{

/** The plug-in a caller expects to find in a bundle, as its description names it. */
struct PluginIdentity
{
    juce::String name, maker;
};

/** Loads the first plug-in class of a VST3 bundle through JUCE's VST3 hosting, as a DAW
    does. With an expected identity, only that plug-in is loaded: the bundle's description is
    checked before any of its code runs, and the instance again (a description file may name
    another plug-in than its binary), and a refusal says what the bundle holds. On failure
    returns nullptr and sets errorMessage to one line. Call on the message thread. */
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& errorMessage,
                                                     const std::optional<PluginIdentity>& expected = std::nullopt);

/** The hosted parameter for one of a JUCE plug-in's own parameter IDs ("iris"), or nullptr.
    JUCE's VST3 client publishes each parameter under a number made from its ID, and JUCE's
    hosting names a hosted parameter by that number. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance,
                                              const juce::String& pluginParameterId);

} // namespace tavelo::host
