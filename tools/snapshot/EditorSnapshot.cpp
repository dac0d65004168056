/*
 * Builds a short-lived editor and returns its picture at scale 1.
 */
#include "EditorSnapshot.h"

namespace tavelo
{

juce::Image snapshotEditor (TaveloProcessor& processor)
{
    TaveloEditor editor (processor);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

} // namespace tavelo
