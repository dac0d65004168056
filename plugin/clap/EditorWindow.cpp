// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/clap/EditorWindow.h"

namespace tavelo::clap
{

EditorWindow::EditorWindow (juce::AudioProcessor& p)
    : processor (p)
    , editor (processor.createEditorIfNeeded())
{
    setOpaque (true);
    if (editor != nullptr)
    {
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
    }
}

EditorWindow::~EditorWindow()
{
    if (editor != nullptr)
    {
        // JUCE needs the processor to forget its active editor before that editor is deleted;
        // otherwise getActiveEditor would go on returning a dead pointer.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }
    removeFromDesktop();
}

bool EditorWindow::setScale (double newScale)
{
    if (editor == nullptr || !std::isfinite (newScale) || newScale < 0.25 || newScale > 8.0)
        return false;
    scale = (float)newScale;
    editor->setScaleFactor (scale);
    // The scale is a transform on the editor, whose own bounds stay unscaled. getLocalArea maps
    // them into this component: 400 by 300 at a scale of 1.5 becomes 600 by 450.
    const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
    setSize (bounds.getWidth(), bounds.getHeight());
    return true;
}

juce::Rectangle<int> EditorWindow::getSizeInPixels() const
{
    return getLocalBounds();
}

bool EditorWindow::setParent (unsigned long x11Window)
{
    if (editor == nullptr || x11Window == 0)
        return false;
    setVisible (false);
    // The old native window goes first, so a repeated call makes a new one under the given parent.
    // It stays hidden until show.
    removeFromDesktop();
    addToDesktop (0, reinterpret_cast<void*> (x11Window));
    return isOnDesktop();
}

bool EditorWindow::show()
{
    if (!isOnDesktop())
        return false;
    setVisible (true);
    return true;
}

bool EditorWindow::hide()
{
    setVisible (false);
    return true;
}

void EditorWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

} // namespace tavelo::clap
