/*
 * Paints a temporary editor at the caller's scale and returns the image.
 */
#include "OffscreenEditor.h"

namespace tavelo
{

juce::Image paintEditorOffscreen (TaveloProcessor& processor, float scale)
{
    TaveloEditor editor (processor);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}

} // namespace tavelo
