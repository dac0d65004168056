// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/editor/ValueDelivery.h"

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelo::editor
{

/** Ties a toggle button to a switch parameter. The framework's button attachment posts a
    message from whichever thread changes the parameter, the audio thread too when a host
    automates the switch inside its processing call. Here a change heard on the message thread
    shows at once; one heard on another thread only raises a flag, which a message-thread timer
    looks at 60 times a second when the client may change values there: nothing is ever posted,
    and at rest nothing runs. A click is one complete gesture: begin, the new value, end. */
class ButtonBinding : private juce::Timer, private juce::AudioProcessorParameter::Listener
{
public:
    ButtonBinding (juce::RangedAudioParameter& switchParameter, juce::Button& button,
                   ValueDelivery delivery = ValueDelivery::anyThread);
    ~ButtonBinding() override;

    /** True while it looks at the parameter at a fixed rate (when values can come from
        other threads). */
    bool isPolling() const { return isTimerRunning(); }

private:
    void timerCallback() override;
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void clicked();
    void follow();

    juce::RangedAudioParameter& parameter;
    juce::Button& button;
    std::atomic<bool> changedElsewhere{false};
    static_assert (std::atomic<bool>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonBinding)
};

} // namespace tavelo::editor
