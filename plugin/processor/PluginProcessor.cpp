#include "processor/PluginProcessor.h"

#include "editor/EditorPictures.h"
#include "editor/TaveloEditor.h"
#include "processor/ParameterIds.h"
#include "processor/StateGuard.h"
#include "tavelo/Identity.h"

namespace
{

/** A parameter that holds the normalised value it is given exactly, and ignores a NaN or an
    infinity: a host's automation may send them, and neither the gains nor a saved state may
    ever see one, so it keeps its last finite value. It keeps the value itself, so the base's
    get() and operator= (which read the base's own copy) are not used on it. */
template <typename Base>
class FiniteParameter final : public Base
{
public:
    template <typename... Args>
    explicit FiniteParameter (Args&&... args)
        : Base (std::forward<Args> (args)...)
        , normalised (static_cast<const juce::AudioProcessorParameter&> (*this).getDefaultValue())
    {
    }

    float getValue() const override { return normalised.load (std::memory_order_relaxed); }

    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            normalised.store (juce::jlimit (0.0f, 1.0f, newValue), std::memory_order_relaxed);
    }

private:
    std::atomic<float> normalised;
};

/** The plain value, as the parameter tree keeps it: lock-free, the parameters being FiniteParameters. */
float plainValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<FiniteParameter<juce::AudioParameterFloat>> (
        juce::ParameterID{tavelo::ParameterIds::iris, tavelo::ParameterIds::versionHint}, "IRIS",
        juce::NormalisableRange<float> (0.0f, 100.0f, 0.0f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel ("%")));
    layout.add (std::make_unique<FiniteParameter<juce::AudioParameterBool>> (
        juce::ParameterID{tavelo::ParameterIds::wet, tavelo::ParameterIds::versionHint}, "WET", false,
        juce::AudioParameterBoolAttributes()));
    return layout;
}

} // namespace

TaveloProcessor::TaveloProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, tavelo::ParameterIds::stateType, createParameterLayout())
{
    irisParameter = apvts.getParameter (tavelo::ParameterIds::iris);
    wetParameter = apvts.getParameter (tavelo::ParameterIds::wet);
    // Nothing observes the tree: the parameters are read directly and the state is saved
    // through copyState(), which writes their values first.
    apvts.writeValuesToTreeOnlyWhenCopied();
    // The editor's pictures decode in the background from now on, once in the process.
    EditorPictures::prepare();
}

TaveloProcessor::~TaveloProcessor() = default;

const juce::String TaveloProcessor::getName() const
{
    return tavelo::identity::productName;
}

void TaveloProcessor::prepareToPlay (double sampleRate, int)
{
    primeDelay.prepare (sampleRate, plainValueOf (*irisParameter), plainValueOf (*wetParameter));
}

void TaveloProcessor::releaseResources() {}

void TaveloProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    primeDelay.retarget (plainValueOf (*irisParameter), plainValueOf (*wetParameter));

    // The framework passes a buffer without channels to a host that processes before it has
    // initialised the plug-in; the supported layouts otherwise always give two.
    if (buffer.getNumChannels() < 2)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    primeDelay.processBlock (left, right, numSamples, getTotalNumInputChannels() == 1);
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
    if (!tavelo::isSafeStateBlock (data, sizeInBytes))
        return;

    std::unique_ptr<juce::XmlElement> xml (getXmlFromBinary (data, sizeInBytes));
    if (xml == nullptr || !xml->hasTagName (tavelo::ParameterIds::stateType))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    if (!tavelo::propertiesAreFewAndDistinct (state))
        return;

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

            if (!tavelo::hasExponentsTheReaderCanHold (value->toString()))
                return;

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
}

bool TaveloProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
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
