// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/processor/FiniteParameter.h"

namespace tavelo::processor
{

namespace
{

// Wraps a framework parameter so that hosts see its name, range and text while the value lives in
// the wrapper's own atomic. The constructor copies identity and attributes into the base class and
// caches the range's numbers for the inline conversions. The overrides below forward to the
// wrapped parameter.
juce::AudioProcessorParameterWithIDAttributes attributesOf (const juce::RangedAudioParameter& s)
{
    return juce::AudioProcessorParameterWithIDAttributes()
        .withLabel (s.getLabel())
        .withCategory (s.getCategory())
        .withMeta (s.isMetaParameter())
        .withAutomatable (s.isAutomatable())
        .withInverted (s.isOrientationInverted());
}

} // namespace

// The base class must read shapeToShow before the move empties it, and normalised reads shape
// after the move, so shape has to stay declared before normalised.
FiniteParameter::FiniteParameter (std::unique_ptr<juce::RangedAudioParameter> shapeToShow)
    : RangedAudioParameter (juce::ParameterID{shapeToShow->getParameterID(), shapeToShow->getVersionHint()},
                            shapeToShow->getName (1024), attributesOf (*shapeToShow))
    , shape (std::move (shapeToShow))
    , normalised (shape->getDefaultValue())
{
    const auto& range = shape->getNormalisableRange();
    // plainFor() and normalisedFor() use only the four numbers below, with no skew: over 0 to 100,
    // a normalised 0.25 gives 0 + 100 * 0.25 = 25.
    jassert (juce::exactlyEqual (range.skew, 1.0f));
    start = range.start;
    end = range.end;
    length = range.end - range.start;
    interval = range.interval;
}

const juce::NormalisableRange<float>& FiniteParameter::getNormalisableRange() const
{
    return shape->getNormalisableRange();
}

float FiniteParameter::getDefaultValue() const
{
    return shape->getDefaultValue();
}

juce::String FiniteParameter::getText (float value, int maximumLength) const
{
    return shape->getText (value, maximumLength);
}

float FiniteParameter::getValueForText (const juce::String& text) const
{
    return shape->getValueForText (text);
}

int FiniteParameter::getNumSteps() const
{
    return shape->getNumSteps();
}

bool FiniteParameter::isDiscrete() const
{
    return shape->isDiscrete();
}

bool FiniteParameter::isBoolean() const
{
    return shape->isBoolean();
}

juce::StringArray FiniteParameter::getAllValueStrings() const
{
    return shape->getAllValueStrings();
}

} // namespace tavelo::processor
