// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/lv2/ParameterPorts.h"
#include "plugin/processor/ParameterIds.h"

namespace tavelo::lv2
{

namespace
{

// While an editor is open and values arrive, the listeners hear of them ten times a second:
// its control follows a moving value on its window's frames and needs only a call now and then
// to wake it. A second after the last one, or while none is open, twice a second, so that an
// instance hardly wakes the message thread, at rest or automated (a host that tells the UI of
// its ports reaches the editor at once; a save or a restore tells the listeners first).
constexpr int activeIntervalMs = 100;
constexpr int idleIntervalMs = 500;
constexpr int activeTicksAfterLastValue = 10;

float plainDefault (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

} // namespace

ParameterPorts::ParameterPorts (processor::TaveloProcessor& p)
    : processor (p)
    , parameters{dynamic_cast<processor::FiniteParameter*> (p.apvts.getParameter (processor::parameter_ids::iris)),
                 dynamic_cast<processor::FiniteParameter*> (p.apvts.getParameter (processor::parameter_ids::wet))}
    , ticksSinceLastValue (activeTicksAfterLastValue)
{
    for (std::size_t i = 0; i < numParameters; ++i)
        portValues[i].store (plainDefault (*parameters[i]));
    processor.addListener (this);
    startTimer (idleIntervalMs);
}

ParameterPorts::~ParameterPorts()
{
    // A host may end the instance on a thread of its own while the message thread is in the
    // timer's callback: stop the timer between two messages.
    const juce::MessageManagerLock lock;
    stopTimer();
    processor.removeListener (this);
}

void ParameterPorts::readPort (std::size_t parameter, float value) noexcept
{
    if (std::isnan (value))
        return;

    if (restorePending.load())
    {
        portValues[parameter].store (value, std::memory_order_release);
        return;
    }

    // The parameter first, then the port's value: the editor never sees the port's new value
    // beside the parameter's old one (it would write the old one back).
    if (!juce::exactlyEqual (portValues[parameter].load(), value))
    {
        setFromHost (parameter, value);
        portValues[parameter].store (value, std::memory_order_release);
    }
}

void ParameterPorts::setFromHost (std::size_t parameter, float plainValue) noexcept
{
    auto& target = *parameters[parameter];
    const auto normalised = target.normalisedFor (plainValue);
    if (!juce::approximatelyEqual (normalised, target.getValue()))
    {
        target.setValue (normalised);
        pendingNotifications[parameter].store (true, std::memory_order_release);
    }
}

void ParameterPorts::requestAll() noexcept
{
    for (auto& flag : requested)
        flag.store (true);
}

float ParameterPorts::plainValue (std::size_t parameter) const noexcept
{
    const auto& source = *parameters[parameter];
    return source.plainFor (source.getValue());
}

void ParameterPorts::notifyListeners()
{
    notifyPending();
}

bool ParameterPorts::notifyPending()
{
    const std::scoped_lock lock (notifying);
    bool anyTold = false;
    for (std::size_t i = 0; i < numParameters; ++i)
    {
        if (!pendingNotifications[i].exchange (false))
            continue;
        anyTold = true;
        notifyingThread.store (juce::Thread::getCurrentThreadId());
        parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
        notifyingThread.store (nullptr);
    }
    return anyTold;
}

void ParameterPorts::timerCallback()
{
    ticksSinceLastValue = notifyPending() ? 0 : std::min (ticksSinceLastValue + 1, activeTicksAfterLastValue);

    const bool editorOpen = processor.getActiveEditor() != nullptr;
    const int interval =
        editorOpen && ticksSinceLastValue < activeTicksAfterLastValue ? activeIntervalMs : idleIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}

bool ParameterPorts::isNotifyingHostValue() const noexcept
{
    return notifyingThread.load() == juce::Thread::getCurrentThreadId();
}

void ParameterPorts::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (isNotifyingHostValue())
        return;
    for (std::size_t i = 0; i < numParameters; ++i)
        if (parameters[i]->getParameterIndex() == index)
            changedInside[i].store (true);
}

} // namespace tavelo::lv2
