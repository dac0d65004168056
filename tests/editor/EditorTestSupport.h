// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "BinaryData.h"
#include "plugin/editor/TaveloEditor.h"
#include "tests/support/common/MessageLoop.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace tavelo::test
{

/** What the host hears about one parameter: gesture begins and ends, and written values. */
struct HostCall
{
    enum Kind
    {
        begin,
        set,
        end
    };

    Kind kind;
    float value = 0.0f;

    bool operator== (const HostCall& other) const
    {
        return kind == other.kind && (kind != set || std::equal_to<float>() (value, other.value));
    }
};

inline HostCall Begin()
{
    return {HostCall::begin};
}

inline HostCall Set (float v)
{
    return {HostCall::set, v};
}

inline HostCall End()
{
    return {HostCall::end};
}

inline std::ostream& operator<< (std::ostream& os, const HostCall& c)
{
    if (c.kind == HostCall::begin)
        return os << "begin";
    if (c.kind == HostCall::end)
        return os << "end";
    return os << "set " << juce::String (c.value, 9).toStdString();
}

/** Listens to the processor the way the VST3 client does, and records what it hears about
    one parameter, in order. */
class HostRecorder : private juce::AudioProcessorListener
{
public:
    HostRecorder (juce::AudioProcessor& p, int index)
        : processor (p)
        , parameterIndex (index)
    {
        processor.addListener (this);
    }

    ~HostRecorder() override { processor.removeListener (this); }

    std::vector<HostCall> calls;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        if (index == parameterIndex)
            calls.push_back (Set (newValue));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
            calls.push_back (Begin());
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == parameterIndex)
            calls.push_back (End());
    }

    juce::AudioProcessor& processor;
    int parameterIndex;
};

const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);

/** Builds mouse events on the control from the desktop's main mouse source, as the
    framework does when it dispatches them. */
struct Mouse
{
    juce::Component& target;

    juce::MouseEvent at (float y, juce::ModifierKeys mods, int clicks = 1) const
    {
        const juce::Point<float> position{200.0f, y};
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, clicks,
                                 false);
    }
};

inline juce::MouseWheelDetails wheel (float deltaY, bool reversed = false)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = reversed;
    details.isSmooth = false;
    details.isInertial = false;
    return details;
}

/** The parameter keeps its plain value (0..100); this is the normalised value it reads back
    after being given v. */
inline float stored (float v)
{
    const juce::NormalisableRange<float> range (0.0f, 100.0f);
    return range.convertTo0to1 (range.convertFrom0to1 (v));
}

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* c = dynamic_cast<ComponentType*> (child))
            return c;
    return nullptr;
}

} // namespace tavelo::test
