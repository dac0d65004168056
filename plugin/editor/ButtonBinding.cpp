#include "editor/ButtonBinding.h"

ButtonBinding::ButtonBinding (juce::RangedAudioParameter& switchParameter, juce::Button& b)
    : parameter (switchParameter)
    , button (b)
{
    follow();
    button.onClick = [this] { clicked(); };
    parameter.addListener (this);
    startTimerHz (60);
}

ButtonBinding::~ButtonBinding()
{
    parameter.removeListener (this);
    button.onClick = nullptr;
}

void ButtonBinding::follow()
{
    const bool on = parameter.getValue() >= 0.5f;
    if (button.getToggleState() != on)
        button.setToggleState (on, juce::dontSendNotification);
}

void ButtonBinding::timerCallback()
{
    follow();
}

// Called on the thread that changed the value: only the message thread touches the button.
void ButtonBinding::parameterValueChanged (int, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        follow();
}

void ButtonBinding::clicked()
{
    // The button has toggled itself; the parameter follows unless it already reads so.
    const float value = button.getToggleState() ? 1.0f : 0.0f;
    if (juce::exactlyEqual (parameter.getValue(), value))
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}
