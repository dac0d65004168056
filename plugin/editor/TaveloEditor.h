#pragma once

#include "editor/ButtonBinding.h"
#include "editor/IrisControl.h"
#include "editor/ScaledPicture.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The effect's fixed 720 x 480 editor: the painted background, the eye and the WET switch. */
class TaveloEditor : public juce::AudioProcessorEditor
{
public:
    explicit TaveloEditor (TaveloProcessor&);
    ~TaveloEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Image backgroundImage;
    ScaledPicture backgroundCache;
    IrisControl irisControl;
    juce::TextButton wetButton;
    ButtonBinding wetBinding;
    juce::TooltipWindow tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaveloEditor)
};
