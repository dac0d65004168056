// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/ButtonBinding.h"

namespace tavelo::editor
{

namespace
{

// Where values come on any thread: how often it looks for a change made elsewhere. A switch
// shown a tenth of a second late is still prompt; each look wakes the message thread.
constexpr int pollRateHz = 10;

} // namespace

ButtonBinding::ButtonBinding (juce::RangedAudioParameter& switchParameter, juce::Button& b, ValueDelivery delivery)
    : parameter (switchParameter)
    , button (b)
{
    follow();
    button.onClick = [this] { clicked(); };
    parameter.addListener (this);
    if (delivery == ValueDelivery::anyThread)
        startTimerHz (pollRateHz);
}

ButtonBinding::~ButtonBinding()
{
    parameter.removeListener (this);
    button.onClick = nullptr;
}

void ButtonBinding::follow()
{
    changedElsewhere = false;
    const bool on = parameter.getValue() >= 0.5f;
    if (button.getToggleState() != on)
        button.setToggleState (on, juce::dontSendNotification);
}

void ButtonBinding::timerCallback()
{
    if (changedElsewhere.exchange (false))
        follow();
}

// Called on the thread that changed the value: only the message thread touches the button;
// any other thread (the audio thread, perhaps) only raises the flag, which is lock-free.
void ButtonBinding::parameterValueChanged (int, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        follow();
    else
        changedElsewhere = true;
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

} // namespace tavelo::editor
