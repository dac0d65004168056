// SPDX-License-Identifier: AGPL-3.0-or-later
#include "host/PluginHost.h"

namespace tavelo::host
{

namespace
{

// Both name and maker must match exactly, case included. The same test serves the listed
// descriptions and the loaded instance.
bool isExpected (const juce::PluginDescription& description, const PluginIdentity& expected)
{
    return description.name == expected.name && description.manufacturerName == expected.maker;
}

juce::String describe (const juce::PluginDescription& description)
{
    return "\"" + description.name + "\" by \"" + description.manufacturerName + "\"";
}

// Needs a non-empty types list, because the refusal message dereferences its first entry; loadVst3
// returns before this call when the scan finds nothing.
std::unique_ptr<juce::AudioPluginInstance> loadExpected (juce::VST3PluginFormat& format,
                                                         const juce::OwnedArray<juce::PluginDescription>& types,
                                                         const juce::String& path, double sampleRate, int blockSize,
                                                         const PluginIdentity& expected, juce::String& errorMessage)
{
    const juce::PluginDescription* description = nullptr;
    // The first match wins and later ones are passed over, so an expected plug-in listed second in
    // the bundle is still found.
    for (auto* type : types)
        if (description == nullptr && isExpected (*type, expected))
            description = type;

    if (description == nullptr)
    {
        // Names only the first listed plug-in, even when the bundle holds several.
        errorMessage = path + " is not " + expected.name + ": it holds " + describe (*types.getFirst());
        return nullptr;
    }

    juce::String loadError;
    auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, loadError);

    if (instance == nullptr)
    {
        // JUCE's own text is preferred; the fixed phrase stands in when it left none, so the
        // message does not end in a bare colon.
        errorMessage =
            "cannot load " + path + ": " + (loadError.isNotEmpty() ? loadError : "the plug-in failed to start");
        return nullptr;
    }

    // Returning here lets the unique_ptr destroy the mismatched instance, so the caller gets
    // nullptr and nothing to release.
    if (!isExpected (instance->getPluginDescription(), expected))
    {
        errorMessage =
            path + " is not " + expected.name + ": it loads as " + describe (instance->getPluginDescription());
        return nullptr;
    }

    return instance;
}

} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& errorMessage,
                                                     const std::optional<PluginIdentity>& expected)
{
    const auto path = bundle.getFullPathName();
    // Without an expected identity a missing path is left to the scan below, which reports it as
    // holding no VST3 plug-in.
    if (expected && !bundle.exists())
    {
        errorMessage = "no plug-in bundle at " + path;
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);

    if (types.isEmpty())
    {
        errorMessage = expected ? path + " is not a VST3 plug-in" : "no VST3 plug-in found in " + path;
        return nullptr;
    }

    if (expected)
        return loadExpected (format, types, path, sampleRate, blockSize, *expected, errorMessage);

    // With no identity to hold it to, the first entry is taken as it is, and JUCE writes any
    // failure straight into errorMessage.
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, errorMessage);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance,
                                              const juce::String& pluginParameterId)
{
    // The client's own rule for the number (the Studio One compatible form, JUCE's default).
    const auto published = juce::String (juce::VST3ClientExtensions::convertJuceParameterId (pluginParameterId));

    // Parameters that carry no hosted ID fail the cast and are skipped. The pointer returned
    // belongs to the instance, so it must not be used after the instance is gone.
    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == published)
                return parameter;

    return nullptr;
}

} // namespace tavelo::host
