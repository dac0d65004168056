// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/processor/PluginProcessor.h"

#include "plugin/editor/EditorPictures.h"
#include "plugin/editor/TaveloEditor.h"
#include "plugin/processor/FiniteParameter.h"
#include "plugin/processor/NoDenormals.h"
#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/StateGuard.h"
#include "tavelo/Identity.h"

namespace tavelo::processor
{

namespace
{

/** The plain value, as the parameter tree keeps it: lock-free, the parameters being FiniteParameters. */
float plainValueOf (const FiniteParameter& parameter)
{
    return parameter.plainFor (parameter.getValue());
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<FiniteParameter> (
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{parameter_ids::iris, parameter_ids::versionHint},
                                                     "IRIS", juce::NormalisableRange<float> (0.0f, 100.0f, 0.0f, 1.0f),
                                                     0.0f, juce::AudioParameterFloatAttributes().withLabel ("%"))));
    layout.add (std::make_unique<FiniteParameter> (
        std::make_unique<juce::AudioParameterBool> (juce::ParameterID{parameter_ids::wet, parameter_ids::versionHint},
                                                    "WET", false, juce::AudioParameterBoolAttributes())));
    return layout;
}

} // namespace

TaveloProcessor::TaveloProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, parameter_ids::stateType, createParameterLayout())
{
    irisParameter = dynamic_cast<FiniteParameter*> (apvts.getParameter (parameter_ids::iris));
    wetParameter = dynamic_cast<FiniteParameter*> (apvts.getParameter (parameter_ids::wet));
    // Nothing observes the tree: the parameters are read directly and the state is saved
    // through copyState(), which writes their values first.
    apvts.writeValuesToTreeOnlyWhenCopied();
    // The editor's pictures decode in the background from now on, once in the process.
    editor::EditorPictures::prepare();
}

TaveloProcessor::~TaveloProcessor() = default;

const juce::String TaveloProcessor::getName() const
{
    return tavelo::identity::productName;
}

void TaveloProcessor::prepareToPlay (double sampleRate, int)
{
    primeDelay.prepare (sampleRate, plainValueOf (*irisParameter), plainValueOf (*wetParameter));
    retargetedIris = retargetedWet = std::numeric_limits<float>::quiet_NaN();
    startPending = true;
}

void TaveloProcessor::followParameters()
{
    if (!startPending)
    {
        retargetFromParameters();
        return;
    }
    startPending = false;
    primeDelay.snapTo (plainValueOf (*irisParameter), plainValueOf (*wetParameter));
    retargetedIris = retargetedWet = std::numeric_limits<float>::quiet_NaN();
}

void TaveloProcessor::retargetFromParameters()
{
    // Each plain value converted only when its parameter moved: the conversion is most of the
    // cost of a block in which the host moves one control.
    const auto iris = irisParameter->getValue();
    const auto wet = wetParameter->getValue();
    const bool irisMoved = !juce::exactlyEqual (iris, retargetedIris);
    const bool wetMoved = !juce::exactlyEqual (wet, retargetedWet);
    if (!irisMoved && !wetMoved)
        return;
    if (irisMoved)
        irisPlain = irisParameter->plainFor (retargetedIris = iris);
    if (wetMoved)
        wetPlain = wetParameter->plainFor (retargetedWet = wet);
    primeDelay.retarget (irisPlain, wetPlain);
}

void TaveloProcessor::releaseResources() {}

void TaveloProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The framework passes a buffer without channels to a host that processes before it has
    // initialised the plug-in; the supported layouts otherwise always give two.
    if (buffer.getNumChannels() < 2)
    {
        followParameters();
        return;
    }

    processInPlace (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(),
                    getTotalNumInputChannels() == 1);
}

void TaveloProcessor::processInPlace (float* left, float* right, int numSamples, bool monoInput)
{
    const NoDenormals noDenormals;

    followParameters();
    if (numSamples > 0)
        primeDelay.processBlock (left, right, numSamples, monoInput);
}

double TaveloProcessor::getTailLengthSeconds() const
{
    return tavelo::PrimeDelay::tailSeconds;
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
    return new editor::TaveloEditor (*this);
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
    restoreState (data, sizeInBytes);
}

bool TaveloProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (!isSafeStateBlock (data, sizeInBytes))
        return false;

    std::unique_ptr<juce::XmlElement> xml (getXmlFromBinary (data, sizeInBytes));
    if (xml == nullptr || !xml->hasTagName (parameter_ids::stateType))
        return false;

    auto state = juce::ValueTree::fromXml (*xml);
    if (!propertiesAreFewAndDistinct (state))
        return false;

    // The normalised value each parameter the block names must read back after the load.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> loaded;

    for (auto* parameter : getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        bool named = false;
        float plain = ranged.convertFrom0to1 (ranged.getDefaultValue());

        for (auto child : state)
        {
            if (child.getProperty ("id").toString() != ranged.paramID)
                continue;

            // The framework lets the later of two nodes with the same id win.
            named = true;
            plain = ranged.convertFrom0to1 (ranged.getDefaultValue());
            const auto* value = child.getPropertyPointer ("value");
            if (value == nullptr)
                continue;

            if (!hasExponentsTheReaderCanHold (value->toString()))
                return false;

            // A value that reads as no number at all counts as a missing one: the default. An
            // infinity is clamped into the range like any other value out of it, and written
            // back so, so that no later save holds it.
            const auto number = (float)*value;
            if (std::isnan (number))
                child.removeProperty ("value", nullptr);
            else if (std::isinf (number))
                child.setProperty ("value", plain = ranged.convertFrom0to1 (ranged.convertTo0to1 (number)), nullptr);
            else
                plain = number;
        }

        if (named)
            loaded.emplace_back (&ranged, ranged.convertTo0to1 (plain));

        // A parameter the block does not name keeps its value (the node the framework would
        // append for it, holding only its id, resets it to the default). The node holds the
        // value unless it is the default, so that the next save restores it too.
        if (!named)
        {
            juce::ValueTree node ("PARAM");
            node.setProperty ("id", ranged.paramID, nullptr);
            const auto current = apvts.getRawParameterValue (ranged.paramID)->load();
            if (!juce::exactlyEqual (current, ranged.convertFrom0to1 (ranged.getDefaultValue())))
                node.setProperty ("value", current, nullptr);
            state.appendChild (node, nullptr);
        }
    }

    apvts.replaceState (state);

    // The framework leaves a parameter alone when its plain value already matches the loaded
    // one, so a switch given a value between its steps (0.46 reads as off) would keep it. Every
    // parameter the block names reads back exactly the normalised value it holds.
    for (const auto& [parameter, normalised] : loaded)
        if (!juce::exactlyEqual (parameter->getValue(), normalised))
            parameter->setValueNotifyingHost (normalised);
    return true;
}

bool TaveloProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.getMainInputChannelSet() == juce::AudioChannelSet::mono())
        return true;

    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

} // namespace tavelo::processor

// The framework's clients look the plug-in up by this global name.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tavelo::processor::TaveloProcessor();
}
