// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tavelo::editor
{

/** On which threads a parameter's listeners hear of its changes, which decides how a control
    can follow the parameter at no cost while the value rests. */
enum class ValueDelivery
{
    /** Only on the message thread: the listener itself wakes the control. JUCE's VST3 client
        (with the mend that tells listeners of values sent inside process() on the message
        thread), the LV2 and CLAP clients of our own (which tell them from their message
        thread) and the standalone program, where only the editor writes. */
    messageThread,
    /** On any thread, the audio thread too: there a listener may not lock, allocate or post a
        message, and no wake-up of the message thread is free of those, so the control also
        looks at the value from the message thread while it is on screen. A client that does
        not say how it tells them is taken to be one of these. */
    anyThread
};

/** How the plug-in client that built the processor tells parameters' listeners of changes. */
inline ValueDelivery valueDeliveryFor (juce::AudioProcessor::WrapperType wrapperType)
{
    return wrapperType == juce::AudioProcessor::wrapperType_VST3 ||
                   wrapperType == juce::AudioProcessor::wrapperType_LV2 ||
                   wrapperType == juce::AudioProcessor::wrapperType_Standalone
               ? ValueDelivery::messageThread
               : ValueDelivery::anyThread;
}

} // namespace tavelo::editor
