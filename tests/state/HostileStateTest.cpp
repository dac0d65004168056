// SPDX-License-Identifier: AGPL-3.0-or-later
// Hostile presets: blocks built to crash, hang or corrupt the XML reader. Each is either refused,
// leaving the processor exactly as it was, or loaded with both parameters in range; either way
// the processor goes on saving well-formed blocks.

#include "plugin/processor/PluginProcessor.h"
#include "tests/state/StateBlocks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavelo::test::state;

namespace
{

std::string repeat (const std::string& s, size_t times)
{
    std::string result;
    result.reserve (s.size() * times);
    for (size_t i = 0; i < times; ++i)
        result += s;
    return result;
}

// The root holding `levels` nested elements, then iris 50 and wet off.
std::string nested (size_t levels, const std::string& open = "<a>", const std::string& close = "</a>")
{
    return "<TaveloState>" + repeat (open, levels) + repeat (close, levels) +
           R"(<PARAM id="iris" value="50"/><PARAM id="wet" value="0"/></TaveloState>)";
}

struct Outcome
{
    bool accepted;
    Values values;
    juce::MemoryBlock saved;
};

// Loads the block into a processor at iris 25 with wet on.
Outcome load (const juce::MemoryBlock& block)
{
    tavelo::processor::TaveloProcessor processor;
    setValues (processor, 25.0f, true);
    const auto before = saveState (processor);
    const auto tree = processor.apvts.state;

    loadState (processor, block);
    Outcome outcome{processor.apvts.state != tree, valuesOf (processor), saveState (processor)};

    EXPECT_EQ (blockLayoutFault (outcome.saved), "");
    EXPECT_TRUE (std::isfinite (outcome.values.iris) && outcome.values.iris >= 0.0f && outcome.values.iris <= 100.0f);
    EXPECT_TRUE (juce::exactlyEqual (outcome.values.wet, 0.0f) || juce::exactlyEqual (outcome.values.wet, 1.0f));
    if (!outcome.accepted)
    {
        EXPECT_EQ (outcome.saved, before) << "a refused block changed the tree";
        EXPECT_EQ (outcome.values.iris, 25.0f);
        EXPECT_EQ (outcome.values.wet, 1.0f);
    }
    return outcome;
}

Outcome load (const std::string& text)
{
    return load (blockOf (text));
}

} // namespace

// The reader recurses once per level (and takes time growing with the square of the depth);
// a block nested deeper than 256 levels is refused before it is read, however its markup tries
// to look shallower. The limit is on depth, not size.
TEST (HostileState, DeepNesting)
{
    struct Case
    {
        std::string name, text;
        bool accepted;
    };
    const Case cases[] = {
        {"256 levels with the root", nested (255), true},
        {"257 levels", nested (256), false},
        {"10^5 levels", nested (100'000), false},
        {"10^6 levels", nested (1'000'000), false},
        {"10^5 levels never closed", "<TaveloState>" + repeat ("<a>", 100'000), false},
        {"10^5 levels of tags with attributes", nested (100'000, R"(<a x="1" y='2'>)"), false},
        {"closers hidden in attribute values", nested (100'000, R"(<a x="/>" y="</a>">)", ""), false},
        {"closers hidden in comments", nested (100'000, "<a><!--</a>-->", ""), false},
        {"closers hidden in CDATA", nested (100'000, "<a><![CDATA[</a>]]>", ""), false},
        {"closers hidden in processing instructions", nested (100'000, "<a><?x </a> ?>", ""), false},
        {"levels hidden in an entity name", "<TaveloState>&" + repeat ("<a>", 100'000) + ";</TaveloState>", false},
        {"levels after a tag the scan cannot follow", "<TaveloState>< b>" + repeat ("<a>", 100'000), false},
        {"levels after an unquoted value", "<TaveloState x=1>" + repeat ("<a>", 100'000), false},
        {"10^5 siblings", "<TaveloState>" + repeat ("<a/>", 100'000) + R"(<PARAM id="iris" value="50"/></TaveloState>)",
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = load (c.text);
        EXPECT_EQ (outcome.accepted, c.accepted);
        if (c.accepted)
        {
            EXPECT_FLOAT_EQ (outcome.values.iris, 50.0f);
        }
    }

    // What is accepted comes back whole, the innermost element written as an empty-element tag.
    EXPECT_EQ (textOf (load (nested (255)).saved),
               R"(<?xml version="1.0" encoding="UTF-8"?> <TaveloState>)" + repeat ("<a>", 254) + "<a/>" +
                   repeat ("</a>", 254) + R"(<PARAM id="iris" value="50"/><PARAM id="wet" value="0"/></TaveloState>)");
}

// Entity definitions expand without bound (one that names itself recursed until the stack ran
// out): a block with a DTD is refused. The effect never writes one.
TEST (HostileState, DocumentTypeDefinitionsAreRefused)
{
    const char* cases[] = {
        R"(<!DOCTYPE TaveloState [<!ENTITY a "&xa;">]><TaveloState><PARAM id="iris" value="&a;"/></TaveloState>)",
        R"(<!DOCTYPE TaveloState [<!ENTITY v "40">]><TaveloState><PARAM id="iris" value="&v;"/></TaveloState>)",
        R"(<?xml version="1.0"?><!DOCTYPE TaveloState><TaveloState><PARAM id="iris" value="40"/></TaveloState>)",
    };
    for (const auto* text : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (load (text).accepted);
    }

    // Undeclared entities stay plain text.
    const auto outcome = load (R"(<TaveloState><PARAM id="iris" value="40" x="&v;"/></TaveloState>)");
    EXPECT_TRUE (outcome.accepted);
    EXPECT_FLOAT_EQ (outcome.values.iris, 40.0f);
}

// Inside an element, the reader passes a processing instruction and then cannot step over the
// character data after it: it went round for ever. Such a block is refused; a processing
// instruction followed by markup still loads.
TEST (HostileState, ProcessingInstructionBeforeCharacterData)
{
    const char* refusedCases[] = {
        "<TaveloState><?x?>a</TaveloState>",
        R"(<TaveloState><PARAM id="iris" value="40"/><?x?> <!-- c --> &amp;</TaveloState>)",
        "<TaveloState><?x y?><?z?>\x01",
        "<TaveloState><PARAM id=iris><?x?>a</PARAM></TaveloState>",
    };
    for (const auto* text : refusedCases)
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (load (text).accepted);
    }

    const auto outcome =
        load (R"(<?pi?><TaveloState><?x?> <!-- c --><?y?><PARAM id="iris" value="40"/><?z?></TaveloState>)");
    EXPECT_TRUE (outcome.accepted);
    EXPECT_FLOAT_EQ (outcome.values.iris, 40.0f);
    EXPECT_FALSE (load (R"(<TaveloState><PARAM id="iris" value="40"/><?x?>)").accepted) << "unfinished";

    // A long run of them is checked in one pass.
    EXPECT_TRUE (load ("<TaveloState>" + repeat ("<?x?><!---->", 500'000) + "<PARAM/></TaveloState>").accepted);
}

// An attribute given twice became two properties of one node: the parameters read the first,
// a save wrote the last, so the saved block restored other values. Such a block is refused.
TEST (HostileState, RepeatedAttributesAreRefused)
{
    // The value tree reads "base64:name" in its own encoding as binary data named "name".
    const auto binary = juce::MemoryBlock ("x", 1).toBase64Encoding().toStdString();
    const std::string cases[] = {
        R"(<PARAM id="iris" value="50"/><PARAM id="wet" id="iris" value="1"/>)",
        R"(<PARAM id="iris" value="50" value="60"/>)",
        R"(<PARAM id="iris" value="50" base64:value=")" + binary + R"("/>)",
        R"(<PARAM id="iris" value="50"/><Extra a="1" b="2" a="3"/>)",
    };
    for (const auto& children : cases)
    {
        SCOPED_TRACE (children);
        EXPECT_FALSE (load (std::string ("<TaveloState>") + children + "</TaveloState>").accepted);
    }
}

// Saving a node takes time growing with the square of its attribute count (10^5 attributes,
// a 1 MB block, took a minute on every save): more than 64 on one element are refused.
TEST (HostileState, ManyAttributesOnOneElement)
{
    const auto element = [] (size_t count)
    {
        std::string text = R"(<TaveloState><PARAM id="iris" value="40")";
        for (size_t i = 2; i < count; ++i)
            text += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        return text + "/></TaveloState>";
    };

    const auto outcome = load (element (64));
    EXPECT_TRUE (outcome.accepted);
    EXPECT_FLOAT_EQ (outcome.values.iris, 40.0f);
    EXPECT_NE (textOf (outcome.saved).find (R"( a63="63"/>)"), std::string::npos);

    EXPECT_FALSE (load (element (65)).accepted);
    EXPECT_FALSE (load (element (10'000)).accepted);
}

// The reader steps over a multi-byte sequence by its first byte alone, so a cut-short sequence
// carried it past the end of the text: the text must be UTF-8, or the block is refused.
TEST (HostileState, InvalidUtf8IsRefused)
{
    const std::pair<const char*, std::string> cases[] = {
        {"4-byte lead at the very end", "\xf1"},
        {"3-byte lead before the closing quote", "\xe2\"/></TaveloState>"},
        {"lone continuation byte", "\x80"},
        {"overlong slash", "\xc0\xaf"},
        {"surrogate", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"byte FF", "\xff"},
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (load (R"(<TaveloState><PARAM id="iris" value="40" label=")" + bytes).accepted);
        EXPECT_FALSE (
            load (R"(<TaveloState><PARAM id="iris" value="40" label=")" + bytes + R"("/></TaveloState>)").accepted);
    }

    // Real UTF-8 loads, and is saved back as character references.
    const auto outcome =
        load ("<TaveloState><PARAM id=\"iris\" value=\"40\" label=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"/>"
              "<PARAM id=\"wet\" value=\"1\"/></TaveloState>");
    EXPECT_TRUE (outcome.accepted);
    EXPECT_FLOAT_EQ (outcome.values.iris, 40.0f);
    EXPECT_EQ (textOf (outcome.saved), R"(<?xml version="1.0" encoding="UTF-8"?> <TaveloState>)"
                                       R"(<PARAM id="iris" value="40" label="&#233;&#8364;&#128512;"/>)"
                                       R"(<PARAM id="wet" value="1"/></TaveloState>)");
}

// The reader stops at the first zero byte, wherever the length field says the text ends.
TEST (HostileState, ZeroBytesInsideTheText)
{
    const std::string document =
        R"(<TaveloState><PARAM id="iris" value="40"/><PARAM id="wet" value="0"/></TaveloState>)";

    auto whole = load (document + std::string ("\0<junk \xff", 8));
    EXPECT_TRUE (whole.accepted);
    EXPECT_FLOAT_EQ (whole.values.iris, 40.0f);

    EXPECT_FALSE (load (document.substr (0, 30) + std::string ("\0", 1) + document.substr (30)).accepted);
    EXPECT_FALSE (load (std::string ("\0", 1) + document).accepted);

    // A "&#x" reference cut short by the zero byte made the reader step over it and read on.
    for (const char* cut : {"&#x4", "&#X", "&#x41424344"})
    {
        SCOPED_TRACE (cut);
        const std::string text = R"(<TaveloState><PARAM id="iris" value="40" x=")" + std::string (cut);
        EXPECT_FALSE (load (text + std::string ("\0", 1) + R"(;"/></TaveloState>)").accepted);
        EXPECT_FALSE (load (text).accepted);
    }
}

// The reader reads the text of "&<...;" as markup of its own; a "&#x" reference at the end of
// that piece made it step over the piece's end.
TEST (HostileState, HexReferenceEndingAPieceReadOnItsOwn)
{
    for (const char* text : {R"(<TaveloState>&<a>&#x41;</a></TaveloState>)",
                             R"(<TaveloState><PARAM id="iris" value="40"/>&<a x="&#X4;"/></TaveloState>)"})
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (load (text).accepted);
    }
}

// 50 MB blocks: one document carrying a 50 MB attribute loads and is saved back whole; 50 MB
// of a document that never ends is refused.
TEST (HostileState, FiftyMegabyteBlocks)
{
    const std::string big (50'000'000, 'x'); // NOLINT(bugprone-string-constructor): meant

    const auto loaded = load (R"(<TaveloState><PARAM id="iris" value="40" x=")" + big + R"("/></TaveloState>)");
    EXPECT_TRUE (loaded.accepted);
    EXPECT_FLOAT_EQ (loaded.values.iris, 40.0f);
    EXPECT_GT (loaded.saved.getSize(), big.size());

    EXPECT_FALSE (load ("<TaveloState>" + big).accepted);
    EXPECT_FALSE (load (R"(<TaveloState><PARAM id="iris" value="40" x=")" + big).accepted);
}

// The framework's number reader gathers the digits of an exponent in an int, which overflowed
// (undefined behaviour) past nine of them: a parameter value with such an exponent makes the
// block refused. Nine digits still read as an infinity or as zero, and other attributes are
// not read as numbers at all.
TEST (HostileState, ExponentsTooLongForTheNumberReader)
{
    const auto document = [] (const std::string& value, const std::string& extra = "")
    {
        return R"(<TaveloState><PARAM id="iris" value=")" + value + R"(")" + extra +
               R"(/><PARAM id="wet" value="0"/></TaveloState>)";
    };

    for (const char* value : {"1e9999999999", "1e-000000000012345678901", "5E+99999999999999999999"})
    {
        SCOPED_TRACE (value);
        EXPECT_FALSE (load (document (value)).accepted);
    }

    EXPECT_FLOAT_EQ (load (document ("1e999999999")).values.iris, 100.0f);
    EXPECT_FLOAT_EQ (load (document ("1e-999999999")).values.iris, 0.0f);
    EXPECT_TRUE (load (document ("40", R"( x="1e99999999999999")")).accepted);
}

// Value texts that read as no number, or as an infinity, leave both parameters in range.
TEST (HostileState, ValueTextsStayInRange)
{
    for (const char* value : {"nan", "NaN", "-nan", "nan(1)", "inf", "-inf", "INF", "1e999", "-1e999", "1e-999", "-0",
                              "0x1p3", "", " ", "4e1x", "99999999999999999999999"})
    {
        SCOPED_TRACE (value);
        const auto outcome = load (std::string (R"(<TaveloState><PARAM id="iris" value=")") + value +
                                   R"("/><PARAM id="wet" value=")" + value + R"("/></TaveloState>)");
        EXPECT_TRUE (outcome.accepted);

        tavelo::processor::TaveloProcessor reloaded;
        loadState (reloaded, outcome.saved);
        EXPECT_FLOAT_EQ (valuesOf (reloaded).iris, outcome.values.iris);
        EXPECT_EQ (valuesOf (reloaded).wet, outcome.values.wet);
    }
}
