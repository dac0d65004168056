/*
 * Joins the delay engine to a host through JUCE's AudioProcessor. Two parameters live in the value
 * tree state; the constructor keeps pointers to their raw values, which are loaded when playback
 * is prepared and again at the start of each block, so the audio code needs no lookup by id. Audio
 * is processed in place in the host's buffer. Saving and restoring go through the same tree, as
 * XML packed into a binary block.
 */
#include "PluginProcessor.h"
#include "PluginEditor.h"

static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{"iris", 1}, "IRIS", juce::NormalisableRange<float> (0.0f, 100.0f, 0.0f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("%")));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"wet", 1}, "WET", false,
                                                            juce::AudioParameterBoolAttributes()));
    return layout;
}

TaveloProcessor::TaveloProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "TaveloState", createParameterLayout())
{
    // An unknown id gives a null pointer here, so these strings must match the ones in
    // createParameterLayout; prepareToPlay and processBlock use both pointers without a check.
    irisValue = apvts.getRawParameterValue ("iris");
    wetValue = apvts.getRawParameterValue ("wet");
}

TaveloProcessor::~TaveloProcessor() = default;

const juce::String TaveloProcessor::getName() const
{
    return "Tavelo";
}

void TaveloProcessor::prepareToPlay (double sampleRate, int)
{
    primeDelay.prepare (sampleRate, irisValue->load(), wetValue->load());
}

void TaveloProcessor::releaseResources() {}

void TaveloProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The targets are read once for the whole block, so a change made during it is heard from the
    // next one. This runs before the early returns, so an empty block still takes up new values.
    primeDelay.retarget (irisValue->load(), wetValue->load());

    // The framework passes a buffer without channels to a host that processes before it has
    // initialised the plug-in; the supported layouts otherwise always give two.
    if (buffer.getNumChannels() < 2)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    // With a mono input the right channel carries no input, so the flag makes the engine feed the
    // left one to both sides.
    primeDelay.processBlock (left, right, numSamples, getTotalNumInputChannels() == 1);
}

double TaveloProcessor::getTailLengthSeconds() const
{
    return 0.107;
}

bool TaveloProcessor::acceptsMidi() const
{
    return false;
}

bool TaveloProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* TaveloProcessor::createEditor()
{
    return new TaveloEditor (*this);
}

bool TaveloProcessor::hasEditor() const
{
    return true;
}

int TaveloProcessor::getNumPrograms()
{
    return 1;
}

int TaveloProcessor::getCurrentProgram()
{
    return 0;
}

void TaveloProcessor::setCurrentProgram (int) {}

const juce::String TaveloProcessor::getProgramName (int)
{
    return {};
}

void TaveloProcessor::changeProgramName (int, const juce::String&) {}

void TaveloProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    auto xml = state.createXml();
    copyXmlToBinary (*xml, destData);
}

void TaveloProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The result is null for data JUCE cannot read as XML. In that case, or if the tag is not the
    // name given to apvts, the present state stays as it was.
    std::unique_ptr<juce::XmlElement> xml (getXmlFromBinary (data, sizeInBytes));
    if (xml == nullptr || !xml->hasTagName ("TaveloState"))
        return;

    apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

bool TaveloProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The engine writes two channels, so the output has to be stereo whatever the input is.
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.getMainInputChannelSet() == juce::AudioChannelSet::mono())
        return true;

    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TaveloProcessor();
}
