#include "OffscreenEditor.h"

namespace tavelo
{

juce::Image paintEditorOffscreen (TaveloProcessor& processor)
{
    TaveloEditor editor (processor);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

} // namespace tavelo
