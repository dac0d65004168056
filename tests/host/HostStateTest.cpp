#include "ExpectedFigures.h"
#include "HostFixture.h"

#include <gtest/gtest.h>

using namespace tavelo::test;

namespace
{

// JUCE's hosting stores a VST3 plug-in's state as XML holding the component state (what
// IComponent::getState wrote) and the controller state, each in base64.
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
    {
        ADD_FAILURE() << "the host's state holds no component state";
        return {};
    }
    juce::MemoryBlock state;
    state.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    return state;
}

/** Hands `state` to the plug-in as its component state (IComponent::setState), as a host does
    when it reopens a project; the controller is then synchronised from the component. */
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    plugin.setStateInformation (hostState.getData(), (int)hostState.getSize());
}

/** The processor's own framed block for an XML text: "VC2!", the text's length, the text, a zero byte. */
juce::MemoryBlock processorBlock (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int)text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String stateText (const char* iris, const char* wet)
{
    return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TaveloState><PARAM id=\"iris\" value=\"") + iris +
           "\"/><PARAM id=\"wet\" value=\"" + wet + "\"/></TaveloState>";
}

bool startsWith (const juce::MemoryBlock& data, const juce::MemoryBlock& prefix)
{
    return data.getSize() >= prefix.getSize() && std::memcmp (data.getData(), prefix.getData(), prefix.getSize()) == 0;
}

std::string describe (const juce::MemoryBlock& data)
{
    return juce::String::toHexString (data.getData(), (int)data.getSize()).toStdString();
}

const char trailerEnd[] = "JUCEPrivateData";

bool endsWithTrailer (const juce::MemoryBlock& data)
{
    const size_t n = sizeof (trailerEnd) - 1;
    return data.getSize() >= n && std::memcmp (data.begin() + data.getSize() - n, trailerEnd, n) == 0;
}

juce::AudioBuffer<float> noise (int channels, int length, int seed)
{
    juce::AudioBuffer<float> buffer (channels, length);
    juce::Random random (seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}

} // namespace

TEST (HostState, ComponentStateIsTheProcessorBlockThenTheClientTrailer)
{
    auto plugin = loadTavelo (48000, 512);
    ASSERT_NE (plugin, nullptr);

    const auto state = componentState (*plugin);
    const auto expectedBlock = processorBlock (stateText ("0.0", "0.0"));
    ASSERT_EQ (expectedBlock.getSize(), 134u);
    EXPECT_TRUE (startsWith (state, expectedBlock)) << describe (state);
    EXPECT_TRUE (endsWithTrailer (state)) << describe (state);
    EXPECT_GT (state.getSize(), expectedBlock.getSize() + 15);

    // Loading it back and saving again gives the same bytes, as a validator's round trip expects.
    setComponentState (*plugin, state);
    EXPECT_EQ (componentState (*plugin), state);
}

TEST (HostState, BypassSavedWithTheStateComesBack)
{
    auto saved = loadTavelo (48000, 512);
    ASSERT_NE (saved, nullptr);
    saved->prepareToPlay (48000, 512);
    setParameter (*saved, irisParamId, 1.0f);
    setParameter (*saved, wetParamId, 1.0f);
    setParameter (*saved, bypassParamId, 1.0f);
    render (*saved, noise (2, 512, 1), 512);
    const auto bypassedState = componentState (*saved);
    setParameter (*saved, bypassParamId, 0.0f);
    render (*saved, noise (2, 512, 1), 512);
    const auto activeState = componentState (*saved);
    saved->releaseResources();
    ASSERT_TRUE (endsWithTrailer (bypassedState));
    ASSERT_NE (bypassedState, activeState) << "the bypass must be part of the stored state";

    auto loaded = loadTavelo (48000, 512);
    ASSERT_NE (loaded, nullptr);
    setComponentState (*loaded, bypassedState);
    ASSERT_NE (loaded->getBypassParameter(), nullptr);
    EXPECT_EQ (loaded->getBypassParameter()->getValue(), 1.0f);
    EXPECT_EQ (parameterWithId (*loaded, irisParamId)->getValue(), 1.0f);
    EXPECT_EQ (parameterWithId (*loaded, wetParamId)->getValue(), 1.0f);

    // The restored bypass is what the audio does: the input comes through untouched.
    loaded->prepareToPlay (48000, 512);
    const auto input = noise (2, 48000 / 4, 2);
    EXPECT_TRUE (sameSamples (render (*loaded, input, 512), input));
    loaded->releaseResources();

    // A state saved while not bypassed takes the bypass away again.
    setComponentState (*loaded, activeState);
    EXPECT_EQ (loaded->getBypassParameter()->getValue(), 0.0f);
    loaded->prepareToPlay (48000, 512);
    EXPECT_FALSE (sameSamples (render (*loaded, input, 512), input));
    loaded->releaseResources();
}

TEST (HostState, BlockWithoutTrailerReachesTheProcessorWhole)
{
    auto plugin = loadTavelo (48000, 512);
    ASSERT_NE (plugin, nullptr);

    // The processor writes back what it was given; an extra attribute shows that no byte was
    // cut off or added on the way in.
    const auto block = processorBlock (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TaveloState origin=\"elsewhere\"><PARAM id=\"iris\" "
        "value=\"50.0\"/><PARAM id=\"wet\" value=\"1.0\"/></TaveloState>");
    setComponentState (*plugin, block);

    EXPECT_EQ (parameterWithId (*plugin, irisParamId)->getValue(), 0.5f);
    EXPECT_EQ (parameterWithId (*plugin, wetParamId)->getValue(), 1.0f);
    EXPECT_EQ (plugin->getBypassParameter()->getValue(), 0.0f);

    const auto saved = componentState (*plugin);
    EXPECT_TRUE (startsWith (saved, block)) << describe (saved);
    EXPECT_TRUE (endsWithTrailer (saved));
}

TEST (HostState, ParametersSetByTheHostComeBackInANewInstance)
{
    auto saved = loadTavelo (48000, 512);
    ASSERT_NE (saved, nullptr);
    setParameter (*saved, irisParamId, 0.5f);
    setParameter (*saved, wetParamId, 1.0f);
    const auto state = componentState (*saved);
    EXPECT_TRUE (startsWith (state, processorBlock (stateText ("50.0", "1.0")))) << describe (state);
    saved.reset();

    auto loaded = loadTavelo (48000, 512);
    ASSERT_NE (loaded, nullptr);
    setComponentState (*loaded, state);
    EXPECT_EQ (parameterWithId (*loaded, irisParamId)->getValue(), 0.5f);
    EXPECT_EQ (parameterWithId (*loaded, wetParamId)->getValue(), 1.0f);
    EXPECT_EQ (componentState (*loaded), state);

    // The processor has them too: echoes at a quarter of the full level, no direct signal.
    loaded->prepareToPlay (48000, 512);
    juce::AudioBuffer<float> impulse (2, 6000);
    impulse.clear();
    impulse.setSample (0, 100, 1.0f);
    impulse.setSample (1, 100, 1.0f);
    const auto output = render (*loaded, impulse, 512);
    EXPECT_EQ (output.getSample (0, 100), 0.0f);
    EXPECT_EQ (output.getSample (0, 100 + 1392), 0.25f * tavelo::expected::fullTap);
    EXPECT_EQ (output.getSample (1, 100 + 1776), 0.25f * tavelo::expected::fullTap);
    loaded->releaseResources();
}
