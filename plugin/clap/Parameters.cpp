// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/clap/Parameters.h"

#include "plugin/processor/ParameterIds.h"

#include <cstring>

namespace tavelo::clap
{

namespace
{

// The listeners hear of the host's values ten times a second while an editor is open (woken,
// the eye then follows a moving value on its own frames), twice a second while none is, so
// that the plug-in's message thread hardly wakes; a save or a restore tells them first.
constexpr int withEditorIntervalMs = 100;
constexpr int withoutEditorIntervalMs = 500;

void copyText (char* destination, uint32_t capacity, const juce::String& text)
{
    // A buffer of no bytes has no room even for the terminator. Otherwise copyToUTF8 cuts a long
    // text to fit and ends it with a null.
    if (capacity == 0)
        return;
    text.copyToUTF8 (destination, capacity);
}

} // namespace

Parameters::Parameters (juce::AudioProcessor& p)
    : processor (p)
{
    for (auto* parameter : processor.getParameters())
    {
        // The cast gives null for a parameter of another type, which is passed over. The two
        // wanted ones are stored at their CLAP ids, so ranged can index the array directly.
        auto* r = dynamic_cast<processor::FiniteParameter*> (parameter);
        if (r != nullptr && r->paramID == processor::parameter_ids::iris)
            processorParameters[iris] = r;
        if (r != nullptr && r->paramID == processor::parameter_ids::wet)
            processorParameters[wet] = r;
    }
    jassert (processorParameters[iris] != nullptr && processorParameters[wet] != nullptr);
    for (auto& p2 : pending)
        p2.store (false);
    processor.addListener (this);
    startTimer (withoutEditorIntervalMs);
}

Parameters::~Parameters()
{
    processor.removeListener (this);
}

void Parameters::stop()
{
    // Both steps have to come before the processor is destroyed, since a later tick would call
    // getActiveEditor on an object that is gone. The destructor removes the listener again, which
    // does nothing once it is absent.
    stopTimer();
    processor.removeListener (this);
}

processor::FiniteParameter* Parameters::ranged (clap_id id) const
{
    // Null stands for bypass as well as for an unknown id; the callers then handle bypass
    // themselves and refuse the rest.
    return id == iris || id == wet ? processorParameters[id] : nullptr;
}

bool Parameters::getInfo (uint32_t index, clap_param_info_t* info) const
{
    if (index >= count || info == nullptr)
        return false;

    std::memset (info, 0, sizeof (*info));
    // The index doubles as the parameter's id, so the Id values must run from 0 to count - 1
    // without gaps.
    info->id = index;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (auto* parameter = ranged (index))
    {
        const auto& range = parameter->getNormalisableRange();
        info->min_value = range.start;
        info->max_value = range.end;
        // JUCE keeps values between 0 and 1 while the host sees the parameter's own range, so the
        // default is converted. getValue and textToValue do the same.
        info->default_value = parameter->convertFrom0to1 (parameter->getDefaultValue());
        if (index == wet)
            info->flags |= CLAP_PARAM_IS_STEPPED;
        copyText (info->name, CLAP_NAME_SIZE, parameter->getName (CLAP_NAME_SIZE));
        return true;
    }

    info->flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS;
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.0;
    copyText (info->name, CLAP_NAME_SIZE, "Bypass");
    return true;
}

bool Parameters::getValue (clap_id id, double* value) const
{
    if (value == nullptr)
        return false;
    if (auto* parameter = ranged (id))
    {
        *value = parameter->convertFrom0to1 (parameter->getValue());
        return true;
    }
    if (id != bypass)
        return false;
    *value = isBypassed() ? 1.0 : 0.0;
    return true;
}

bool Parameters::valueToText (clap_id id, double value, char* text, uint32_t capacity) const
{
    if (text == nullptr || !std::isfinite (value))
        return false;
    if (auto* parameter = ranged (id))
    {
        // The parameter's own text, as the VST3 and the LV2 show it.
        const auto normalised = parameter->convertTo0to1 ((float)value);
        copyText (text, capacity, parameter->getText (normalised, 1024));
        return true;
    }
    if (id != bypass)
        return false;
    copyText (text, capacity, value >= 0.5 ? "On" : "Off");
    return true;
}

bool Parameters::textToValue (clap_id id, const char* text, double* value) const
{
    if (text == nullptr || value == nullptr)
        return false;
    const auto string = juce::String::fromUTF8 (text);
    if (auto* parameter = ranged (id))
    {
        *value = parameter->convertFrom0to1 (parameter->getValueForText (string));
        return true;
    }
    // For bypass, the word on in either letter case or a number of at least 0.5 switches it on:
    // 0.7 gives 1, while off reads as the number 0 and gives 0.
    if (id != bypass)
        return false;
    *value = string.equalsIgnoreCase ("on") || string.getDoubleValue() >= 0.5 ? 1.0 : 0.0;
    return true;
}

void Parameters::apply (const clap_event_header_t& event)
{
    // The header is taken for the larger value event it begins only once space, type and size
    // agree.
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID || event.type != CLAP_EVENT_PARAM_VALUE ||
        event.size < sizeof (clap_event_param_value_t))
        return;

    const auto& change = reinterpret_cast<const clap_event_param_value_t&> (event);
    // NaN compares false with 0.5 and would switch bypass off, so values that are not finite are
    // dropped before use.
    if (!std::isfinite (change.value))
        return;

    if (change.param_id == bypass)
    {
        bypassed.store (change.value >= 0.5, std::memory_order_relaxed);
        return;
    }
    auto* parameter = ranged (change.param_id);
    if (parameter == nullptr)
        return;

    // The switch is stepped: a value between its steps is the nearer one.
    const auto normalised =
        change.param_id == wet ? (change.value >= 0.5 ? 1.0f : 0.0f) : parameter->normalisedFor ((float)change.value);
    if (juce::exactlyEqual (parameter->getValue(), normalised))
        return;
    // The parameter only stores the value here: no listener is told on the audio thread.
    parameter->setValue (normalised);
    // The flag is raised after the value is stored, so that notifyListeners, on seeing the flag,
    // also sees the value. Several changes before the next tick leave one flag, and the listeners
    // hear the latest value once.
    pending[change.param_id].store (true, std::memory_order_release);
}

void Parameters::notifyListeners()
{
    // The host already has these values. The scope makes queue drop the echo that the processor's
    // listener callback would otherwise send back.
    const FromHost scope (*this);
    for (clap_id id : {iris, wet})
        if (pending[id].exchange (false, std::memory_order_acq_rel))
            processorParameters[id]->sendValueChangedMessageToListeners (processorParameters[id]->getValue());
}

void Parameters::timerCallback()
{
    notifyListeners();
    const auto interval = processor.getActiveEditor() != nullptr ? withEditorIntervalMs : withoutEditorIntervalMs;
    // startTimer restarts the countdown, so it is called only when the rate has to change.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void Parameters::queue (uint16_t type, int index, double value)
{
    if (fromHost || index < 0 || index >= (int)processorParameters.size())
        return;
    const auto scope = fifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return; // the host has not taken the last 256; it will read the parameter's value
    queued[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = {type, (clap_id)index, value};
    if (onQueued)
        onQueued();
}

void Parameters::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    // The processor's index is used as the CLAP id too, so the processor must hold iris first and
    // wet second. The value arrives between 0 and 1 and is queued in the parameter's own range.
    if (index >= 0 && index < (int)processorParameters.size())
        queue (CLAP_EVENT_PARAM_VALUE, index, processorParameters[(size_t)index]->convertFrom0to1 (newValue));
}

void Parameters::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    queue (CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0.0);
}

void Parameters::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    queue (CLAP_EVENT_PARAM_GESTURE_END, index, 0.0);
}

void Parameters::sendToHost (const clap_output_events_t& out)
{
    // Most blocks have nothing to send: the FIFO's read, which stores its position, is skipped.
    const auto ready = fifo.getNumReady();
    if (ready == 0)
        return;
    // The read is finished when scope ends, after both sends, so the writer cannot reuse a slot
    // that is still being sent. Items that wrap round the array's end come as two blocks, sent in
    // order.
    const auto scope = fifo.read (ready);
    const auto send = [&out, this] (int start, int size)
    {
        for (int i = start; i < start + size; ++i)
        {
            const auto& item = queued[(size_t)i];
            if (item.type == CLAP_EVENT_PARAM_VALUE)
            {
                clap_event_param_value_t event{};
                event.header = {sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                event.param_id = item.id;
                // In CLAP, -1 matches every note, port, channel and key, so the value is for the
                // parameter as a whole.
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = item.value;
                out.try_push (&out, &event.header);
            }
            else
            {
                clap_event_param_gesture_t event{};
                event.header = {sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, item.type, 0};
                event.param_id = item.id;
                out.try_push (&out, &event.header);
            }
        }
    };
    send (scope.startIndex1, scope.blockSize1);
    send (scope.startIndex2, scope.blockSize2);
}

} // namespace tavelo::clap
