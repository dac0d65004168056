// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/host/HostFixture.h"
#include "tests/support/common/ExpectedFigures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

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
    EXPECT_EQ (output.getSample (0, 100 + 1392), 0.25f * tavelo::test::expected::fullTap);
    EXPECT_EQ (output.getSample (1, 100 + 1776), 0.25f * tavelo::test::expected::fullTap);
    loaded->releaseResources();
}

namespace
{

/** A component state as a host may hold it: the processor's block, then a trailer that
    frames `tree` the way the client frames its own (eight zero bytes, the tree, the tree's
    size, "JUCEPrivateData"). */
juce::MemoryBlock withTrailer (const juce::MemoryBlock& block, const juce::MemoryBlock& tree)
{
    juce::MemoryOutputStream out;
    out.write (block.getData(), block.getSize());
    out.writeInt64 (0);
    out.write (tree.getData(), tree.getSize());
    out.writeInt64 ((juce::int64)tree.getSize());
    out << trailerEnd;
    return out.getMemoryBlock();
}

/** The bytes a value tree writes of itself, with `extra` appended. */
juce::MemoryBlock treeBytes (const juce::ValueTree& tree, const juce::MemoryBlock& extra = {})
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    out.write (extra.getData(), extra.getSize());
    return out.getMemoryBlock();
}

juce::ValueTree bypassTree (const juce::var& bypass)
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", bypass, nullptr);
    return tree;
}

/** Raw bytes written with JUCE's stream helpers. */
juce::MemoryBlock bytes (const std::function<void (juce::MemoryOutputStream&)>& write)
{
    juce::MemoryOutputStream out;
    write (out);
    return out.getMemoryBlock();
}

/** Every value the host sees, the bypass included, and the component state it would save. */
struct Snapshot
{
    float iris, wet, bypass;
    juce::MemoryBlock state;

    static Snapshot of (juce::AudioPluginInstance& plugin)
    {
        return {parameterWithId (plugin, irisParamId)->getValue(), parameterWithId (plugin, wetParamId)->getValue(),
                plugin.getBypassParameter()->getValue(), componentState (plugin)};
    }

    bool operator== (const Snapshot& o) const
    {
        return juce::exactlyEqual (iris, o.iris) && juce::exactlyEqual (wet, o.wet) &&
               juce::exactlyEqual (bypass, o.bypass) && state == o.state;
    }
};

std::ostream& operator<< (std::ostream& os, const Snapshot& s)
{
    return os << "iris " << s.iris << ", wet " << s.wet << ", bypass " << s.bypass << ", state " << describe (s.state);
}

} // namespace

// States of 23 to 30 bytes end in the trailer's name but are too short for its framing (the
// name, the size before it and the eight bytes before the tree): whatever size they record,
// nothing is read outside them and nothing changes.
TEST (HostState, StatesShorterThanTheTrailersFramingChangeNothing)
{
    auto plugin = loadTavelo (48000, 512);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, irisParamId, 0.3f);
    setParameter (*plugin, wetParamId, 1.0f);
    setParameter (*plugin, bypassParamId, 1.0f);
    const auto before = Snapshot::of (*plugin);

    for (int size = 23; size <= 30; ++size)
        for (const juce::uint64 recorded : {0ull, 1ull, 7ull, 8ull, 15ull, 1ull << 20, 1ull << 40, ~0ull})
        {
            SCOPED_TRACE ("size " + std::to_string (size) + ", recorded trailer size " + std::to_string (recorded));
            const auto state = bytes (
                [&] (auto& out)
                {
                    for (int i = 0; i < size - 23; ++i)
                        out.writeByte ('x');
                    out.writeInt64 ((juce::int64)recorded);
                    out << trailerEnd;
                });
            ASSERT_EQ (state.getSize(), (size_t)size);
            setComponentState (*plugin, state);
            EXPECT_EQ (Snapshot::of (*plugin), before);
        }
}

// The trailer holds one small tree with the bypass: read within its bounds. A trailer that
// holds anything else, however large the counts it announces, is refused at once; the
// processor's block before it still loads, and the bypass stays as it was.
TEST (HostState, TrailersThatHoldAnythingButASmallBypassTreeLeaveTheBypassAlone)
{
    const auto block = processorBlock (stateText ("50.0", "1.0"));
    const auto largestCount = [] (juce::MemoryOutputStream& out) { out.writeCompressedInt (0x7fffffff); };

    const struct
    {
        const char* name;
        juce::MemoryBlock tree;
    } trailers[] = {
        {"2^31 - 1 properties announced", bytes (
                                              [&] (auto& out)
                                              {
                                                  out.writeString ("JUCEPrivateData");
                                                  largestCount (out);
                                              })},
        {"2^31 - 1 children announced",
         [&]
         {
             // The tree as written, its child count (the last byte, 0) replaced.
             auto tree = treeBytes (bypassTree (false));
             tree.setSize (tree.getSize() - 1);
             juce::MemoryOutputStream out;
             out.write (tree.getData(), tree.getSize());
             largestCount (out);
             return out.getMemoryBlock();
         }()},
        {"an array of 2^31 - 1 values announced", bytes (
                                                      [&] (auto& out)
                                                      {
                                                          out.writeString ("JUCEPrivateData");
                                                          out.writeCompressedInt (1);
                                                          out.writeString ("Bypass");
                                                          out.writeCompressedInt (6);
                                                          out.writeByte (7); // an array
                                                          largestCount (out);
                                                      })},
        {"a string value", treeBytes (bypassTree ("yes"))},
        {"binary data", treeBytes (bypassTree (juce::MemoryBlock (16, true)))},
        {"a child",
         []
         {
             auto tree = bypassTree (false);
             tree.appendChild (juce::ValueTree ("Child"), nullptr);
             return treeBytes (tree);
         }()},
        {"bytes after the tree", treeBytes (bypassTree (false), juce::MemoryBlock (4, true))},
        {"a tree cut short",
         []
         {
             auto tree = treeBytes (bypassTree (false));
             tree.setSize (tree.getSize() - 3);
             return tree;
         }()},
        {"a value longer than the tree", bytes (
                                             [] (auto& out)
                                             {
                                                 out.writeString ("JUCEPrivateData");
                                                 out.writeCompressedInt (1);
                                                 out.writeString ("Bypass");
                                                 out.writeCompressedInt (1000);
                                                 out.writeByte (3);
                                             })},
        {"a tree larger than any the client writes",
         treeBytes (
             []
             {
                 auto tree = bypassTree (false);
                 tree.setProperty ("Padding", juce::String::repeatedString ("x", 2000), nullptr);
                 return tree;
             }())},
    };

    for (const auto& trailer : trailers)
    {
        SCOPED_TRACE (trailer.name);
        auto plugin = loadTavelo (48000, 512);
        ASSERT_NE (plugin, nullptr);
        setParameter (*plugin, bypassParamId, 1.0f);
        setComponentState (*plugin, withTrailer (block, trailer.tree));
        EXPECT_EQ (plugin->getBypassParameter()->getValue(), 1.0f);
        EXPECT_EQ (parameterWithId (*plugin, irisParamId)->getValue(), 0.5f);
        EXPECT_EQ (parameterWithId (*plugin, wetParamId)->getValue(), 1.0f);
    }
}

// Trailers in the client's own form still set the bypass, whichever way the value is stored.
TEST (HostState, BypassTreesInTheClientsFormSetTheBypass)
{
    const auto block = processorBlock (stateText ("50.0", "1.0"));
    const struct
    {
        juce::var stored;
        float bypass;
    } cases[] = {{true, 1.0f}, {false, 0.0f}, {1, 1.0f}, {0, 0.0f}, {(juce::int64)1 << 40, 1.0f},
                 {0.5, 1.0f},  {0.0, 0.0f}};

    for (const auto& c : cases)
        for (const float before : {0.0f, 1.0f})
        {
            SCOPED_TRACE (c.stored.toString().toStdString() + ", bypass before " + std::to_string (before));
            auto plugin = loadTavelo (48000, 512);
            ASSERT_NE (plugin, nullptr);
            setParameter (*plugin, bypassParamId, before);
            setComponentState (*plugin, withTrailer (block, treeBytes (bypassTree (c.stored))));
            EXPECT_EQ (plugin->getBypassParameter()->getValue(), c.bypass);
            EXPECT_EQ (parameterWithId (*plugin, irisParamId)->getValue(), 0.5f);
        }

    // A tree without the bypass property means no bypass.
    auto plugin = loadTavelo (48000, 512);
    ASSERT_NE (plugin, nullptr);
    setParameter (*plugin, bypassParamId, 1.0f);
    setComponentState (*plugin, withTrailer (block, treeBytes (juce::ValueTree ("JUCEPrivateData"))));
    EXPECT_EQ (plugin->getBypassParameter()->getValue(), 0.0f);
}

// A validator's state test, in random order: set every parameter to a random value (a
// switch between its steps too), save, set other random values, restore, read back. Each
// parameter then reads exactly the value the state holds, a switch 0 or 1.
TEST (HostState, RestoredStateReadsBackExactlyWhateverValuesCameBefore)
{
    auto plugin = loadTavelo (48000, 512);
    ASSERT_NE (plugin, nullptr);
    std::mt19937 random (14);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto setRandomValues = [&]
    {
        setParameter (*plugin, irisParamId, unit (random));
        // Now and then exactly a step, mostly between the steps.
        const auto r = unit (random);
        setParameter (*plugin, wetParamId, r < 0.1f ? 0.0f : r > 0.9f ? 1.0f : unit (random));
    };

    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        setRandomValues();
        const auto saved = componentState (*plugin);
        // What the state holds: plain values, read back as the parameters' normalised values.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int)saved.getSize());
        ASSERT_NE (xml, nullptr);
        const auto plainValue = [&] (const char* id)
        { return (float)xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value", -1.0); };
        const float iris = juce::NormalisableRange<float> (0.0f, 100.0f).convertTo0to1 (plainValue ("iris"));
        const float wet = plainValue ("wet");
        ASSERT_TRUE (wet == 0.0f || wet == 1.0f) << wet;

        setRandomValues();
        setComponentState (*plugin, saved);
        EXPECT_EQ (parameterWithId (*plugin, irisParamId)->getValue(), iris);
        EXPECT_EQ (parameterWithId (*plugin, wetParamId)->getValue(), wet);
        EXPECT_EQ (componentState (*plugin), saved);
    }
}
