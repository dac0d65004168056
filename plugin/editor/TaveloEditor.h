// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/editor/ButtonBinding.h"
#include "plugin/editor/IrisControl.h"
#include "plugin/editor/ScaledPicture.h"
#include "plugin/processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace tavelo::editor
{

/** The effect's fixed 720 x 480 editor: the painted background, the eye and the WET switch. */
class TaveloEditor : public juce::AudioProcessorEditor
{
public:
    explicit TaveloEditor (processor::TaveloProcessor&);
    ~TaveloEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    juce::Image backgroundImage;
    // Over black, as every window the editor is shown in: copied, not blended.
    ScaledPicture backgroundCache{true};
    IrisControl irisControl;
    juce::TextButton wetButton;
    /* Declared after wetButton, which its constructor takes, so it is built later and destroyed
       first. */
    ButtonBinding wetBinding;
    /* Null until the mouse enters; moving onto a child keeps it, as the pointer is still within
       the editor's bounds. */
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaveloEditor)
};

} // namespace tavelo::editor
