// SPDX-License-Identifier: AGPL-3.0-or-later
// Saved state: the exact block the processor writes and what every kind of block does on load.
// Nothing here runs the message loop, so the parameter tree's own timer never writes into the
// tree: the only writer is the flush inside getStateInformation, and the results are exact.

#include "plugin/processor/PluginProcessor.h"
#include "tests/state/StateBlocks.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tavelo::test::state;

namespace
{

// Pins the bytes a processor saves and what loading a block does to its parameters and its tree.
// The tests put XML text together with stateText and params, wrap it with blockOf, pass it to
// loadState, then read valuesOf for the parameters and save again to see the tree. Saving is
// itself a step with an effect, because it flushes changed parameters into the tree: whether a
// test saves between setValues and loadState decides what the load finds there. Round trips use a
// second processor, so nothing but the block can carry the values over.
const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

std::string stateText (const std::string& children, const std::string& root = "TaveloState")
{
    return declaration + "<" + root + ">" + children + "</" + root + ">";
}

// Takes texts, not numbers, so that a test can tell "50" as loaded from "50.0" as written by a
// flush, and can pass "nan" or "loud".
std::string params (const std::string& iris, const std::string& wet)
{
    return R"(<PARAM id="iris" value=")" + iris + R"("/><PARAM id="wet" value=")" + wet + R"("/>)";
}

} // namespace

TEST (SavedState, FreshProcessorSavesTheDefaultBlock)
{
    tavelo::processor::TaveloProcessor processor;
    const auto block = saveState (processor);

    const std::string text = declaration + R"(<TaveloState><PARAM id="iris" value="0.0"/>)" +
                             R"(<PARAM id="wet" value="0.0"/></TaveloState>)";
    // 39 characters of declaration with its space, 13 for the opening root tag, 30 for iris, 29
    // for wet and 14 for the closing tag make 125. The header of 8 bytes and the final zero byte
    // bring the block to 134. Both sizes are asserted, not just expected, since the checks below
    // index the bytes up to 133.
    ASSERT_EQ (text.size(), 125u);
    ASSERT_EQ (block.getSize(), 134u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // The four magic bytes, then the text length 125 as 0x7d in a little-endian 32-bit integer.
    const unsigned char header[] = {0x56, 0x43, 0x32, 0x21, 0x7d, 0x00, 0x00, 0x00};
    EXPECT_EQ (std::memcmp (bytes, header, sizeof (header)), 0);
    EXPECT_EQ (textOf (block), text);
    EXPECT_EQ (bytes[133], 0);
    EXPECT_EQ (blockLayoutFault (block), "");

    tavelo::processor::TaveloProcessor other;
    loadState (other, block);
    EXPECT_EQ (saveState (other), block);
}

// Values are written as the framework writes a double: whole numbers with one decimal, others
// with up to 16 significant digits; each block gives a new instance the same values and bytes.
TEST (SavedState, BlocksForSetValuesAndTheirRoundTrip)
{
    struct Case
    {
        float iris;
        bool wet;
        std::string irisText, wetText;
        // The size of the whole block: 9 bytes more than its text.
        size_t blockSize;
    };
    // The sizes follow from the 134 bytes of the default block, whose two values take three
    // characters each. "50.0" adds one, "100.0" two, and the 17 characters of "12.30000019073486"
    // add 14, giving 148. That long text is the float nearest 12.3 seen as a double.
    const Case cases[] = {
        {50.0f, true, "50.0", "1.0", 135},
        {100.0f, false, "100.0", "0.0", 136},
        {12.3f, true, "12.30000019073486", "1.0", 148},
        {0.0f, true, "0.0", "1.0", 134},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.irisText);
        tavelo::processor::TaveloProcessor processor;
        setValues (processor, c.iris, c.wet);
        const auto block = saveState (processor);
        EXPECT_EQ (textOf (block), stateText (params (c.irisText, c.wetText)));
        EXPECT_EQ (block.getSize(), c.blockSize);
        EXPECT_EQ (blockLayoutFault (block), "");

        tavelo::processor::TaveloProcessor reloaded;
        loadState (reloaded, block);
        // Compared exactly: the written digits must be enough to give back the very same float.
        EXPECT_EQ (valuesOf (reloaded).iris, c.iris);
        EXPECT_EQ (valuesOf (reloaded).wet, c.wet ? 1.0f : 0.0f);
        EXPECT_EQ (saveState (reloaded), block);
    }
}

// Every kind of block, loaded into a processor at iris 25 with wet on: the values it leaves
// and the text the next save writes. A block that does not qualify changes nothing.
TEST (SavedState, LoadRules)
{
    // Both values differ from the starting 25 and 1, so a block that should be refused but is
    // applied, even in part, shows up in the values.
    const auto valid = stateText (params ("50", "0"));
    const auto validBlock = blockOf (valid);
    const auto untouched = stateText (params ("25.0", "1.0"));

    struct Case
    {
        std::string name;
        juce::MemoryBlock block;
        float iris, wet;
        std::string nextText;
    };
    std::vector<Case> cases;
    // Expects the starting values and the text they save as, so a refused block must leave no
    // trace in the parameters or the tree.
    const auto refused = [&] (std::string name, juce::MemoryBlock block) {
        cases.push_back ({std::move (name), std::move (block), 25.0f, 1.0f, untouched});
    };
    // Gives the block a length field that matches its text; cases about a wrong length or header
    // have to build their block themselves.
    const auto loads = [&] (std::string name, const std::string& text, float iris, float wet, std::string nextText) {
        cases.push_back ({std::move (name), blockOf (text), iris, wet, std::move (nextText)});
    };

    refused ("XML without the header", juce::MemoryBlock (valid.data(), valid.size()));
    // Stops at 8 bytes, where the header is complete and announces 122 bytes of text but none
    // follow.
    for (size_t size = 0; size <= 8; ++size)
        refused ("block of " + std::to_string (size) + " bytes", juce::MemoryBlock (validBlock.getData(), size));
    // Four bytes are copied whatever the string holds, so the last entry really overwrites the
    // magic with zeros. As a string it is empty, and the quotes keep its case name readable.
    for (const char* magic : {"VC2?", "vc2!", "!2CV", "\0\0\0\0"})
    {
        auto block = validBlock;
        block.copyFrom (magic, 0, 4);
        refused (std::string ("magic ") + juce::String (magic).quoted().toStdString(), block);
    }
    // The size is cast to int before the minus sign, which would otherwise wrap around as
    // unsigned. The text itself is intact here, so only the length field can cause the refusal.
    for (int length : {0, -1, -(int)valid.size(), INT_MIN})
        refused ("length field " + std::to_string (length), blockOf (valid, length));
    // Drops the zero byte and the last 19 characters of text, so the document breaks off after
    // wet's "value=" while the header still says 122.
    refused ("length larger than the data, document cut short",
             juce::MemoryBlock (validBlock.getData(), validBlock.getSize() - 20));
    // Here the data is whole, but the stated 102 bytes end inside the wet element.
    refused ("length smaller than the text", blockOf (valid, (int)valid.size() - 20));
    for (const char* text : {"not XML at all", R"(<TaveloState><PARAM id="iris" value="50"></TaveloState>)",
                             R"(<TaveloState><PARAM id="iris" value="50/></TaveloState>)",
                             R"(<TaveloState><PARAM id="iris" value="50"/>)", " "})
        refused (std::string ("unparsable: ") + text, blockOf (text));
    // "TaveloStates" and "Tavelo" show that the whole root name must match, not just a common
    // beginning.
    for (const char* root : {"OtherState", "TaveloStates", "Tavelo", "PARAM"})
        refused (std::string ("root ") + root, blockOf (stateText (params ("50", "0"), root)));

    // Too large a length field alone is no reason to refuse: the text ends with the data and the
    // document is complete.
    cases.push_back (
        {"length larger than the data, whole document", blockOf (valid, (int)valid.size() + 1000), 50.0f, 0.0f, valid});
    // The root name matches in any case, and its spelling is kept in the next save.
    loads ("root tag in lower case", stateText (params ("40", "1"), "tavelostate"), 40.0f, 1.0f,
           stateText (params ("40", "1"), "tavelostate"));
    loads ("root tag in upper case, no declaration", "<TAVELOSTATE>" + params ("40", "0") + "</TAVELOSTATE>", 40.0f,
           0.0f, stateText (params ("40", "0"), "TAVELOSTATE"));
    // The missing node is appended after the loaded ones. Its value comes from a flush and reads
    // "1.0", while the loaded "30" keeps its own text.
    loads ("only iris: wet keeps its value, which the next save holds", stateText (R"(<PARAM id="iris" value="30"/>)"),
           30.0f, 1.0f, stateText (R"(<PARAM id="iris" value="30"/><PARAM id="wet" value="1.0"/>)"));
    loads ("only wet", stateText (R"(<PARAM id="wet" value="0"/>)"), 25.0f, 0.0f,
           stateText (R"(<PARAM id="wet" value="0"/><PARAM id="iris" value="25.0"/>)"));
    loads ("no parameters", stateText (""), 25.0f, 1.0f,
           stateText (R"(<PARAM id="iris" value="25.0"/><PARAM id="wet" value="1.0"/>)"));
    // Iris moves from 25 to the clamped 100, which differs from the text, so "100.0" is written.
    // Wet 0.7 snaps to 1, the value it already had, so nothing is flushed and "0.7" stays. In the
    // next case 0.4 turns wet off, a change, and becomes "0.0".
    loads ("iris 150, wet 0.7", stateText (params ("150", "0.7")), 100.0f, 1.0f, stateText (params ("100.0", "0.7")));
    loads ("iris -20, wet 0.4", stateText (params ("-20", "0.4")), 0.0f, 0.0f, stateText (params ("0.0", "0.0")));
    loads ("wet 0.49999 is off", stateText (params ("25", "0.49999")), 25.0f, 0.0f, stateText (params ("25", "0.0")));
    // Wet starts on, so 0.5 alone would change nothing and its text would stay. The first wet node
    // turns it off, the second turns it on again, and that change makes the flush write "1.0",
    // into the later node only.
    loads ("wet 0.5 is on",
           stateText (R"(<PARAM id="iris" value="25"/><PARAM id="wet" value="0"/><PARAM id="wet" value="0.5"/>)"),
           25.0f, 1.0f,
           stateText (R"(<PARAM id="iris" value="25"/><PARAM id="wet" value="0"/><PARAM id="wet" value="1.0"/>)"));
    loads ("iris inf, wet -inf", stateText (params ("inf", "-inf")), 100.0f, 0.0f, stateText (params ("100.0", "0.0")));
    // An infinity is written back clamped, even where the parameter's value does not change.
    loads ("iris 1e999, wet 1e999", stateText (params ("1e999", "1e999")), 100.0f, 1.0f,
           stateText (params ("100.0", "1.0")));
    loads ("iris -inf", stateText (params ("-inf", "1")), 0.0f, 1.0f, stateText (params ("0.0", "1")));
    // The value changes from 25 to 0, but "-0" equals 0 as a number, so the text is not rewritten.
    loads ("iris -0", stateText (params ("-0", "1")), 0.0f, 1.0f, stateText (params ("-0", "1")));
    loads ("iris not a number: the default", stateText (params ("nan", "1")), 0.0f, 1.0f,
           stateText (R"(<PARAM id="iris" value="0.0"/><PARAM id="wet" value="1"/>)"));
    loads ("wet not a number: the default", stateText (params ("50", "-NaN")), 50.0f, 0.0f,
           stateText (R"(<PARAM id="iris" value="50"/><PARAM id="wet" value="0.0"/>)"));
    // Unlike "nan", which is replaced by the default's text, these texts read as 0 and match the
    // new value, so they stay.
    loads ("text that is no number reads as 0, and stays as loaded", stateText (params ("loud", "yes")), 0.0f, 0.0f,
           stateText (params ("loud", "yes")));
    loads ("PARAM without value: the defaults", stateText (R"(<PARAM id="iris"/><PARAM id="wet"/>)"), 0.0f, 0.0f,
           stateText (params ("0.0", "0.0")));
    // The nodes are applied in order, iris going from 25 to 10 to 20, and both iris nodes remain
    // in the tree.
    loads ("duplicate ids: the later wins",
           stateText (R"(<PARAM id="iris" value="10"/><PARAM id="wet" value="0"/><PARAM id="iris" value="20"/>)"),
           20.0f, 0.0f,
           stateText (R"(<PARAM id="iris" value="10"/><PARAM id="wet" value="0"/><PARAM id="iris" value="20"/>)"));
    loads ("a node of any type carrying a parameter's id",
           stateText (R"(<Knob id="iris" value="60"/><PARAM id="wet" value="1"/>)"), 60.0f, 1.0f,
           stateText (R"(<Knob id="iris" value="60"/><PARAM id="wet" value="1"/>)"));
    const auto extras =
        stateText (R"(<PARAM id="iris" value="40" unit="%"/><PARAM id="wet" value="1" note="a &amp; b"/>)"
                   R"(<Extra kind="future"><Inner depth="3"/></Extra>)");
    loads ("extra attributes and children come back unchanged", extras, 40.0f, 1.0f, extras);
    // The near misses are kept as foreign nodes, and proper nodes for both parameters are appended
    // with the current values.
    loads ("ids match exactly", stateText (R"(<PARAM id="IRIS" value="60"/><PARAM id="wet " value="0"/>)"), 25.0f, 1.0f,
           stateText (R"(<PARAM id="IRIS" value="60"/><PARAM id="wet " value="0"/>)"
                      R"(<PARAM id="iris" value="25.0"/><PARAM id="wet" value="1.0"/>)"));
    // The processing instruction stands last, directly before a tag; with character data after it
    // the block would be refused.
    loads ("comments, text and CDATA are dropped",
           "<!-- preset --><TaveloState>text<![CDATA[<raw>]]>" + params ("60", "1") + "<?pi x?></TaveloState>", 60.0f,
           1.0f, stateText (params ("60", "1")));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tavelo::processor::TaveloProcessor processor;
        setValues (processor, 25.0f, true);
        // Besides checking the start, this save flushes 25 and 1 into the tree, so no change is
        // pending when the block arrives.
        ASSERT_EQ (textOf (saveState (processor)), untouched);

        // A loaded value goes through the parameter's 0..1 mapping: 30 comes back as 30.000002.
        loadState (processor, c.block);
        EXPECT_FLOAT_EQ (valuesOf (processor).iris, c.iris);
        EXPECT_EQ (valuesOf (processor).wet, c.wet);
        const auto next = saveState (processor);
        EXPECT_EQ (textOf (next), c.nextText);
        EXPECT_EQ (blockLayoutFault (next), "");
    }
}

// From a fresh processor, a block naming only iris leaves wet at its default, and the next save
// writes wet's node with its id alone.
TEST (SavedState, UntouchedParameterMissingFromTheBlockIsSavedWithItsIdAlone)
{
    tavelo::processor::TaveloProcessor processor;
    loadState (processor, blockOf (stateText (R"(<PARAM id="iris" value="30"/>)")));
    EXPECT_FLOAT_EQ (valuesOf (processor).iris, 30.0f);
    EXPECT_EQ (valuesOf (processor).wet, 0.0f);
    // Such a node without a value loads as the default, as the "PARAM without value" case of
    // LoadRules shows.
    EXPECT_EQ (textOf (saveState (processor)), stateText (R"(<PARAM id="iris" value="30"/><PARAM id="wet"/>)"));
}

// A change not yet written into the tree when the block arrives is written by the load itself.
TEST (SavedState, PendingChangeOfAParameterMissingFromTheBlockIsWrittenAtOnce)
{
    tavelo::processor::TaveloProcessor processor;
    setValues (processor, 0.0f, true);
    // Puts wet "1.0" into the tree. The next setValues turns wet off in the parameter alone, so
    // the load meets a tree that lags behind and must not bring the old value back.
    saveState (processor);
    setValues (processor, 0.0f, false);

    loadState (processor, blockOf (stateText (R"(<PARAM id="iris" value="30"/>)")));
    EXPECT_EQ (valuesOf (processor).wet, 0.0f);
    EXPECT_EQ (textOf (saveState (processor)),
               stateText (R"(<PARAM id="iris" value="30"/><PARAM id="wet" value="0.0"/>)"));
}

// What a processor saves after any accepted block gives a new instance the same values, even
// when the block left out a parameter that was away from its default.
TEST (SavedState, SavedAfterAPartialBlockRestoresBothValues)
{
    for (const auto& children :
         {std::string (R"(<PARAM id="iris" value="30"/>)"), std::string (R"(<PARAM id="wet" value="0"/>)"),
          std::string ("<Other/>"), std::string (R"(<PARAM id="iris" value="nan"/>)")})
    {
        SCOPED_TRACE (children);
        tavelo::processor::TaveloProcessor processor;
        // Both values are away from their default of 0, so one lost on the way would come back as
        // 0 and be noticed. There is no save before the load, which leaves both changes pending.
        setValues (processor, 12.3f, true);
        loadState (processor, blockOf (stateText (children)));

        tavelo::processor::TaveloProcessor reloaded;
        loadState (reloaded, saveState (processor));
        EXPECT_EQ (valuesOf (reloaded).iris, valuesOf (processor).iris);
        EXPECT_EQ (valuesOf (reloaded).wet, valuesOf (processor).wet);
    }
}

// A load tells the parameters' listeners, as any other change does: the host and the editor
// hear of the new values.
TEST (SavedState, LoadNotifiesParameterListeners)
{
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        std::vector<std::pair<int, float>> changes;
        // Receives the value on the 0..1 scale, not the plain one: iris 75 arrives as 0.75.
        void parameterValueChanged (int index, float value) override { changes.emplace_back (index, value); }
        void parameterGestureChanged (int, bool) override {}
    };

    tavelo::processor::TaveloProcessor processor;
    Recorder recorder;
    for (auto* parameter : processor.getParameters())
        parameter->addListener (&recorder);

    loadState (processor, blockOf (stateText (params ("75", "1"))));
    // One report per parameter, iris at index 0 before wet at index 1; a passing intermediate
    // value would add an entry and fail the comparison.
    const std::vector<std::pair<int, float>> expected = {{0, 0.75f}, {1, 1.0f}};
    EXPECT_EQ (recorder.changes, expected);

    recorder.changes.clear();
    loadState (processor, blockOf (stateText (params ("75", "1"))));
    EXPECT_TRUE (recorder.changes.empty()) << "loading the same values again reports nothing";

    // The recorder is declared after the processor and so destroyed before it; without this the
    // parameters would be left holding pointers to a dead listener.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (&recorder);
}
