#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** Ties a toggle button to a switch parameter. The framework's button attachment posts a
    message from whichever thread changes the parameter, the audio thread too when a host
    automates the switch inside its processing call. Here a change made on the message thread
    shows at once, and one made on any other thread shows at the next tick of a message-thread
    timer, as the eye follows its parameter: nothing is ever posted. A click is one complete
    gesture: begin, the new value, end. */
class ButtonBinding : private juce::Timer, private juce::AudioProcessorParameter::Listener
{
public:
    ButtonBinding (juce::RangedAudioParameter& switchParameter, juce::Button& button);
    ~ButtonBinding() override;

private:
    void timerCallback() override;
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void clicked();
    void follow();

    juce::RangedAudioParameter& parameter;
    juce::Button& button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonBinding)
};
