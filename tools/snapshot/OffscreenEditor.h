#pragma once

#include "PluginEditor.h"

namespace tavelo
{

/** The editor as it would appear for the processor's current parameters: a real
    TaveloEditor, painted with all its children by JUCE's software renderer. */
juce::Image paintEditorOffscreen (TaveloProcessor& processor);

} // namespace tavelo
