// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace tavelo::processor
{

/** A parameter that holds the normalised value it is given exactly, and ignores a NaN or an
    infinity: a host's automation may send them, and neither the gains nor a saved state may
    ever see one, so it keeps its last finite value. It shows itself to hosts as the framework's
    parameter it is made from does (range, steps, text), but is not one: the get(), conversion
    and operator= of juce::AudioParameterFloat and Bool read a copy of their own, which no
    override can keep up to date. */
class FiniteParameter final : public juce::RangedAudioParameter
{
public:
    /** shapeToShow's range must be linear, with no mapping functions of its own. */
    explicit FiniteParameter (std::unique_ptr<juce::RangedAudioParameter> shapeToShow);

    float getValue() const override { return normalised.load (std::memory_order_relaxed); }
    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            normalised.store (juce::jlimit (0.0f, 1.0f, newValue), std::memory_order_relaxed);
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override;
    float getDefaultValue() const override;
    juce::String getText (float value, int length) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::StringArray getAllValueStrings() const override;

    /** The same floats as convertFrom0to1() and convertTo0to1(), inline for the audio thread:
        there the framework's calls through the range cost more than a block's ramp. */
    float plainFor (float normalisedValue) const noexcept
    {
        return snapped (start + length * clamped (normalisedValue));
    }
    float normalisedFor (float plainValue) const noexcept { return clamped ((snapped (plainValue) - start) / length); }

private:
    static float clamped (float v) noexcept { return juce::jlimit (0.0f, 1.0f, v); }
    float snapped (float v) const noexcept
    {
        if (interval > 0.0f)
            v = start + interval * std::floor ((v - start) / interval + 0.5f);
        return (v <= start || end <= start) ? start : (v >= end ? end : v);
    }

    std::unique_ptr<juce::RangedAudioParameter> shape;
    std::atomic<float> normalised;
    float start, end, length, interval;
};

} // namespace tavelo::processor
