#include "editor/TaveloEditor.h"

#include "BinaryData.h"
#include "processor/ParameterIds.h"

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

} // namespace

TaveloEditor::TaveloEditor (TaveloProcessor& p)
    : AudioProcessorEditor (p)
    , irisControl (*p.apvts.getParameter (tavelo::ParameterIds::iris))
    , wetButton ("WET")
    , wetBinding (*p.apvts.getParameter (tavelo::ParameterIds::wet), wetButton)
    , tooltipWindow (this, 500)
{
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::background_png, BinaryData::background_pngSize);

    addAndMakeVisible (irisControl);
    addAndMakeVisible (wetButton);

    wetButton.setClickingTogglesState (true);
    wetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (wetOffColour));
    wetButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (wetOnColour));
    wetButton.setColour (juce::TextButton::textColourOffId, juce::Colour (wetTextColour));
    wetButton.setColour (juce::TextButton::textColourOnId, juce::Colour (wetTextColour));

    setSize (editorWidth, editorHeight);
}

TaveloEditor::~TaveloEditor() = default;

void TaveloEditor::paint (juce::Graphics& g)
{
    // The picture as large as fits, centred, resampled once for the size and the scale.
    const auto area = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                          .appliedTo (backgroundImage.getBounds().toFloat(), getLocalBounds().toFloat());
    backgroundCache.update (backgroundImage, area, g.getInternalContext().getPhysicalPixelScaleFactor());
    backgroundCache.draw (g);
}

void TaveloEditor::resized()
{
    irisControl.setBounds (irisControlBounds);
    wetButton.setBounds (wetButtonBounds);
}
