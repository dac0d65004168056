#pragma once

#include "PluginProcessor.h"

/** The effect's editor window. */
class TaveloEditor : public juce::GenericAudioProcessorEditor
{
public:
    explicit TaveloEditor (TaveloProcessor& p)
        : GenericAudioProcessorEditor (p)
    {
    }
};
