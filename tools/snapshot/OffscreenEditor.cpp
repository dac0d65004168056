// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OffscreenEditor.h"

namespace tavelo
{

juce::Image paintEditorOffscreen (TaveloProcessor& processor, float scale)
{
    TaveloEditor editor (processor);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}

} // namespace tavelo
