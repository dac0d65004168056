// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The raw VST3 calls that the reliability tests make past JUCE's hosting layer, on the
// host's blocks, parameter changes and state streams of HostBlock.h.

#include "tests/support/vst3/HostBlock.h"
#include "tests/support/x11/XDisplay.h"

#include "host/PluginHost.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <cstring>
#include <vector>

namespace tavelo::test::vst3
{

namespace vst = Steinberg::Vst;

/** The raw audio processor behind a loaded instance. */
inline vst::IAudioProcessor* audioProcessorOf (juce::AudioPluginInstance& instance)
{
    auto* component = static_cast<vst::IComponent*> (instance.getPlatformSpecificData());
    void* processor = nullptr;
    if (component == nullptr ||
        component->queryInterface (vst::IAudioProcessor_iid, &processor) != Steinberg::kResultOk)
        return nullptr;
    // The instance keeps the component alive; this pointer needs no reference of its own.
    static_cast<vst::IAudioProcessor*> (processor)->release();
    return static_cast<vst::IAudioProcessor*> (processor);
}

inline vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    return static_cast<vst::IComponent*> (instance.getPlatformSpecificData());
}

/** The host's view of one of the plug-in's parameters, by its display name. */
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

/** The VST3 parameter ID behind a hosted parameter. */
inline vst::ParamID vstIdOf (juce::AudioProcessorParameter& parameter)
{
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);
    return hosted != nullptr ? static_cast<vst::ParamID> (hosted->getParameterID().getLargeIntValue()) : 0;
}

} // namespace tavelo::test::vst3
