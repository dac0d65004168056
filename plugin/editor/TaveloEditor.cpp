// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/editor/TaveloEditor.h"

#include "plugin/editor/EditorPictures.h"
#include "plugin/processor/ParameterIds.h"

namespace tavelo::editor
{

namespace
{

// The editor's window and where its controls sit, in pixels.
constexpr int editorWidth = 720;
constexpr int editorHeight = 480;
const juce::Rectangle<int> irisControlBounds{105, 140, 510, 255};
const juce::Rectangle<int> wetButtonBounds{632, 22, 66, 30};

// The WET switch's colours, ARGB.
constexpr juce::uint32 wetOffColour = 0xffd9cfb8;
constexpr juce::uint32 wetOnColour = 0xffdf985e;
constexpr juce::uint32 wetTextColour = 0xff000000;

// How long the pointer rests on a control before its tooltip shows.
constexpr int tooltipDelayMs = 500;

} // namespace

TaveloEditor::TaveloEditor (processor::TaveloProcessor& p)
    : AudioProcessorEditor (p)
    , irisControl (*p.apvts.getParameter (processor::parameter_ids::iris), p.getValueDelivery())
    , wetButton ("WET")
    , wetBinding (*p.apvts.getParameter (processor::parameter_ids::wet), wetButton, p.getValueDelivery())
{
    backgroundImage = EditorPictures::getInstance()->get (EditorPictures::background);

    addAndMakeVisible (irisControl);
    addAndMakeVisible (wetButton);

    wetButton.setClickingTogglesState (true);
    wetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (wetOffColour));
    wetButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (wetOnColour));
    wetButton.setColour (juce::TextButton::textColourOffId, juce::Colour (wetTextColour));
    wetButton.setColour (juce::TextButton::textColourOnId, juce::Colour (wetTextColour));

    setSize (editorWidth, editorHeight);
    // It paints every pixel, its picture over black: the window's own black under it is not
    // drawn first.
    setOpaque (true);

    // Hears the mouse entering and leaving the children too.
    addMouseListener (this, true);
}

TaveloEditor::~TaveloEditor()
{
    removeMouseListener (this);
}

// JUCE's tooltip window looks for the component under the mouse several times a second for as
// long as it exists: it exists only while the mouse is over the editor.
void TaveloEditor::mouseEnter (const juce::MouseEvent&)
{
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
}

void TaveloEditor::mouseExit (const juce::MouseEvent& e)
{
    if (!getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()))
        tooltipWindow = nullptr;
}

void TaveloEditor::paint (juce::Graphics& g)
{
    // The picture as large as fits, centred, resampled once for the size and the pixel grid.
    const auto area = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                          .appliedTo (backgroundImage.getBounds().toFloat(), getLocalBounds().toFloat());
    backgroundCache.update (backgroundImage, area, PixelGrid::of (*this, g));
    // Beside a picture that does not fill the editor (another proportion), black.
    if (!area.contains (getLocalBounds().toFloat()))
        g.fillAll (juce::Colours::black);
    backgroundCache.draw (g);
}

void TaveloEditor::resized()
{
    irisControl.setBounds (irisControlBounds);
    wetButton.setBounds (wetButtonBounds);
}

} // namespace tavelo::editor
