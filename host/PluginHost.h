#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tavelo::host
{

/** Loads the first plug-in class of a VST3 bundle through JUCE's VST3 hosting, as a DAW
    does. On failure returns nullptr and sets errorMessage. Call on the message thread. */
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& errorMessage);

} // namespace tavelo::host
