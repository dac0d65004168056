// SPDX-License-Identifier: AGPL-3.0-or-later
// The CLAP plug-in's state: the processor's own block, byte for byte, through streams of any
// chunk size; what the processor refuses refused, and hostile streams survived.

#include "plugin/processor/PluginProcessor.h"
#include "tests/support/clap/ClapHost.h"

#include <gtest/gtest.h>

namespace tavelo::test::clap
{
namespace
{

constexpr clap_id iris = 0, wet = 1;

std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return {p, p + block.getSize()};
}

/** A stored block as the processor frames it: "VC2!", the length, the text, a zero byte. */
std::vector<uint8_t> framed (const std::string& text)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.write ("VC2!", 4);
        out.writeInt ((int)text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
    }
    return bytesOf (block);
}

/** What the processor itself saves with these values. */
std::vector<uint8_t> processorState (float irisValue, bool wetOn)
{
    tavelo::processor::TaveloProcessor processor;
    processor.apvts.getParameter ("iris")->setValueNotifyingHost (irisValue / 100.0f);
    processor.apvts.getParameter ("wet")->setValueNotifyingHost (wetOn ? 1.0f : 0.0f);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return bytesOf (block);
}

struct Fixture
{
    Module module;
    Host host;
    Instance instance{module, host};
};

TEST (ClapState, SavesTheProcessorsBlockAndLoadsItByteForByte)
{
    struct Case
    {
        float iris;
        bool wet;
        size_t chunk;
    };
    for (const auto& c : {Case{0.0f, false, 1 << 20}, Case{50.0f, true, 1}, Case{12.25f, false, 7}})
    {
        SCOPED_TRACE ("iris " + std::to_string (c.iris) + ", chunks of " + std::to_string (c.chunk));
        Fixture a;
        ASSERT_TRUE (a.instance.isValid());
        a.instance.flush ({{0, iris, c.iris}, {0, wet, c.wet ? 1.0 : 0.0}});
        std::vector<uint8_t> saved;
        ASSERT_TRUE (a.instance.save (saved, c.chunk));
        EXPECT_EQ (saved, processorState (c.iris, c.wet));

        // Values set inside a block are saved too.
        Fixture b;
        ASSERT_TRUE (b.instance.activate (48000.0, 64));
        b.instance.run ({std::vector<float> (64), std::vector<float> (64)}, 64,
                        {{{10, iris, c.iris}, {20, wet, c.wet ? 1.0 : 0.0}}});
        std::vector<uint8_t> fromBlock;
        ASSERT_TRUE (b.instance.save (fromBlock));
        EXPECT_EQ (fromBlock, saved);

        Fixture loaded;
        ASSERT_TRUE (loaded.instance.load (saved, c.chunk));
        EXPECT_EQ (loaded.instance.value (iris), (double)c.iris);
        EXPECT_EQ (loaded.instance.value (wet), c.wet ? 1.0 : 0.0);
        EXPECT_EQ (loaded.host.valueRescans.load(), 1);
        std::vector<uint8_t> again;
        ASSERT_TRUE (loaded.instance.save (again));
        EXPECT_EQ (again, saved);
        // The host learns the values by rescanning; none comes back as an edit.
        loaded.instance.flush ({});
        EXPECT_TRUE (loaded.instance.sent.empty());
    }
}

// Every load the processor refuses, and every stream that fails, is refused: false, the
// values as they were, no rescan, and the instance still saves its own block.
TEST (ClapState, RefusedLoadsChangeNothing)
{
    const std::string good = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                             "\n<TaveloState><PARAM id=\"iris\" value=\"80.0\"/></TaveloState>";
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        long failAfter = -1;
        bool endless = false;
    };
    auto truncated = framed (good);
    truncated.resize (truncated.size() / 2);
    std::vector<uint8_t> noise (4096);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (uint8_t)(i * 2654435761u >> 13);
    const Case cases[] = {
        {"empty", {}},
        {"noise", noise},
        {"truncated", truncated},
        {"another tag", framed ("<OtherState><PARAM id=\"iris\" value=\"80.0\"/></OtherState>")},
        {"a document type", framed ("<!DOCTYPE x [<!ENTITY a \"b\">]><TaveloState/>")},
        {"invalid UTF-8", framed ("<TaveloState><PARAM id=\"iris\" value=\"8\xff\"/></TaveloState>")},
        {"a repeated attribute", framed ("<TaveloState><PARAM id=\"iris\" id=\"wet\" value=\"80\"/></TaveloState>")},
        {"an exponent too long", framed ("<TaveloState><PARAM id=\"iris\" value=\"1e9999999999\"/></TaveloState>")},
        {"a stream error at once", framed (good), 0},
        {"a stream error midway", framed (good), 20},
        {"a stream that never ends", {}, -1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        ASSERT_TRUE (f.instance.isValid());
        f.instance.flush ({{0, iris, 25.0}, {0, wet, 1.0}});
        EXPECT_FALSE (f.instance.load (c.bytes, 1 << 20, c.failAfter, c.endless));
        EXPECT_EQ (f.instance.value (iris), 25.0);
        EXPECT_EQ (f.instance.value (wet), 1.0);
        EXPECT_EQ (f.host.valueRescans.load(), 0);
        std::vector<uint8_t> saved;
        ASSERT_TRUE (f.instance.save (saved));
        EXPECT_EQ (saved, processorState (25.0f, true));
    }

    // The good block loads, in one piece or byte by byte.
    for (const size_t chunk : {size_t (1), size_t (1) << 20})
    {
        Fixture f;
        EXPECT_TRUE (f.instance.load (framed (good), chunk));
        EXPECT_EQ (f.instance.value (iris), 80.0);
    }
}

// A stream that takes nothing, or fails, makes the save fail rather than pass short.
TEST (ClapState, ASaveIntoAFailingStreamFails)
{
    Fixture f;
    clap_ostream_t stream{};
    stream.write = [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t { return -1; };
    EXPECT_FALSE (f.instance.state->save (f.instance.plugin, &stream));
    stream.write = [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t { return 0; };
    EXPECT_FALSE (f.instance.state->save (f.instance.plugin, &stream));
}

} // namespace
} // namespace tavelo::test::clap
