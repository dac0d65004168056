// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/editor/TaveloEditor.h"

namespace tavelo::tools::snapshot
{

/** The editor as it would appear for the processor's current parameters: a real
    tavelo::editor::TaveloEditor, painted with all its children by JUCE's software renderer, at a display
    scale (2 gives a 1440 x 960 picture of the 720 x 480 editor). */
juce::Image paintEditorOffscreen (tavelo::processor::TaveloProcessor& processor, float scale = 1.0f);

} // namespace tavelo::tools::snapshot
