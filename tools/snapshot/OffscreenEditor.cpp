// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tools/snapshot/OffscreenEditor.h"

namespace tavelo::tools::snapshot
{

// Builds the editor for this one call and destroys it on return, so only the finished image is
// left.
juce::Image paintEditorOffscreen (tavelo::processor::TaveloProcessor& processor, float scale)
{
    tavelo::editor::TaveloEditor editor (processor);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}

} // namespace tavelo::tools::snapshot
