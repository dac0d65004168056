// SPDX-License-Identifier: AGPL-3.0-or-later
// The option table on its own: command lines in, options or the one-line refusal out, with
// no program started.
#include "options/OptionTable.h"

#include <gtest/gtest.h>

namespace
{

using namespace tavelo::render;

const juce::File workingDirectory ("/work/place");
const juce::File defaultBundle ("/opt/Tavelo.vst3");

ParsedOptions parse (const juce::StringArray& args)
{
    return parseOptions (args, workingDirectory, defaultBundle);
}

struct AcceptedCase
{
    juce::StringArray args;
    const char* what;
    bool (*holds) (const RenderOptions&);
};

TEST (OptionTable, AcceptedCommandLinesGiveTheirOptions)
{
    const AcceptedCase cases[] = {
        {{},
         "the demo into tavelo-demo.wav with the defaults",
         [] (const RenderOptions& o)
         {
             return o.inputs.isEmpty() && o.out == workingDirectory.getChildFile ("tavelo-demo.wav") &&
                    o.bundle == defaultBundle && o.iris == 0.0f && !o.wet && o.blockSize == 512 && o.bits == 32 &&
                    o.dither && o.jobs == 0 && !o.overwrite;
         }},
        {{"in.wav"},
         "the input's name + -tavelo.wav in the working folder",
         [] (const RenderOptions& o)
         {
             return o.inputs[0] == workingDirectory.getChildFile ("in.wav") && o.inputNames[0] == "in.wav" &&
                    o.outName == "in-tavelo.wav" && o.out == workingDirectory.getChildFile ("in-tavelo.wav");
         }},
        {{"--iris", "37.5", "--wet", "in.wav"},
         "iris and wet",
         [] (const RenderOptions& o) { return o.iris == 37.5f && o.wet; }},
        {{"--iris=1e2", "in.wav"},
         "an exponent, an inline value",
         [] (const RenderOptions& o) { return o.iris == 100.0f; }},
        {{"--iris", ".5", "in.wav"}, "a leading point", [] (const RenderOptions& o) { return o.iris == 0.5f; }},
        {{"in.wav", "--out", "x.flac"},
         "FLAC is 24-bit unless told",
         [] (const RenderOptions& o) { return o.flac && o.bits == 24 && o.outName == "x.flac"; }},
        {{"in.wav", "--out", "x.flac", "--bits", "16", "--dither", "none"},
         "16-bit FLAC without dither",
         [] (const RenderOptions& o) { return o.flac && o.bits == 16 && !o.dither; }},
        {{"--out-dir", "out", "--jobs", "4", "--overwrite", "a", "b"},
         "a batch",
         [] (const RenderOptions& o)
         {
             return o.outDir == workingDirectory.getChildFile ("out") && o.jobs == 4 && o.overwrite &&
                    o.inputs.size() == 2 && o.out == juce::File();
         }},
        {{"-", "--out", "x.wav"},
         "- is standard input",
         [] (const RenderOptions& o)
         { return o.inputs[0] == juce::File ("/dev/stdin") && o.inputNames[0] == "standard input"; }},
        {{"--", "--odd.wav"},
         "-- ends the options",
         [] (const RenderOptions& o) { return o.inputNames[0] == "--odd.wav"; }},
        {{"--plot", "p.png"},
         "a plot alone writes no audio",
         [] (const RenderOptions& o)
         { return o.out == juce::File() && o.plot == workingDirectory.getChildFile ("p.png"); }},
        {{"--plugin", "/else/Tavelo.vst3", "--sample-rate", "96000", "--block-size", "64"},
         "bundle, rate, block",
         [] (const RenderOptions& o)
         { return o.bundle == juce::File ("/else/Tavelo.vst3") && o.demoSampleRate == 96000.0 && o.blockSize == 64; }},
        {{"-h"}, "-h is --help", [] (const RenderOptions& o) { return o.showHelp; }},
        {{"--version", "a.wav", "b.wav"},
         "--version whatever else is asked",
         [] (const RenderOptions& o) { return o.showVersion; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto parsed = parse (c.args);
        ASSERT_EQ (parsed.error, "");
        EXPECT_TRUE (c.holds (parsed.options));
    }
}

TEST (OptionTable, RefusedCommandLinesSayWhy)
{
    struct RefusedCase
    {
        juce::StringArray args;
        const char* expected;
    };
    const RefusedCase cases[] = {
        {{"--frobnicate"}, "unknown option '--frobnicate' (see --help)"},
        {{"--iris"}, "--iris needs a value"},
        {{"--iris", "--wet"}, "--iris needs a value"},
        {{"--iris", "0x10"}, "--iris takes a number from 0 to 100, not '0x10'"},
        {{"--iris", "inf"}, "--iris takes a number from 0 to 100, not 'inf'"},
        {{"--iris", "1e"}, "--iris takes a number from 0 to 100, not '1e'"},
        {{"--iris", "-0.5"}, "--iris takes a number from 0 to 100, not '-0.5'"},
        {{"--block-size", "0x10"}, "--block-size takes a whole number from 1 to 65536, not '0x10'"},
        {{"--wet=yes"}, "--wet takes no value"},
        {{"--out="}, "--out needs a file name"},
        {{"--plugin="}, "--plugin needs a file name"},
        {{"--jobs", "4", "in.wav"}, "--jobs goes with --out-dir"},
        {{"--overwrite", "in.wav"}, "--overwrite goes with --out-dir"},
        {{"-"}, "standard input (-) has no name to make the result's from; give --out"},
        {{"--out-dir", "out", "-"}, "standard input (-) has no name to render into --out-dir"},
        {{"--bits", "32", "--out", "x.flac"}, "FLAC holds 16- or 24-bit samples"},
        {{"a.wav", "b.wav"}, "one input file at most without --out-dir, got 'a.wav' and 'b.wav'"},
        {{"--plot", "same.png", "--editor", "same.png"}, "--plot and --editor name the same file"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto parsed = parse (c.args);
        EXPECT_TRUE (parsed.error.startsWith (c.expected)) << parsed.error;
        EXPECT_FALSE (parsed.error.containsChar ('\n'));
    }
}

TEST (OptionTable, HelpShowsEveryRowOfTheTable)
{
    const auto help = getHelpText();
    for (const auto& option : getOptionTable())
    {
        SCOPED_TRACE (option.name);
        juce::String shown = option.name;
        if (option.argument != nullptr)
            shown << " " << option.argument;
        EXPECT_TRUE (help.contains ("  " + shown) || help.contains (", " + shown));
        for (const auto& line : juce::StringArray::fromLines (option.help))
            EXPECT_TRUE (help.contains (line)) << line;

        // Each row is applied by its own name, and a row that takes no value refuses one.
        if (option.argument == nullptr)
            EXPECT_EQ (parse ({juce::String (option.name) + "=x"}).error,
                       juce::String (option.name) + " takes no value");
        else
            EXPECT_EQ (parse ({option.name}).error, juce::String (option.name) + " needs a value");
    }
    EXPECT_TRUE (help.contains (juce::String (largestBlockSize)));
    EXPECT_TRUE (help.contains ("Exit status:"));
    EXPECT_TRUE (getVersionText().startsWith ("tavelo-render "));
}

TEST (OptionTable, NamesThatAreNotUtf8AreKeptAsBytes)
{
    // An input keeps its bytes, and the result is named after them; a name given to an
    // option is refused.
    const ArgumentBytes bytes{{"caf\\xe9.wav", "caf\xe9.wav"}, {"r\\xe9sultat.wav", "r\xe9sultat.wav"}};
    const auto parsed = parseOptions ({"caf\\xe9.wav"}, workingDirectory, defaultBundle, bytes);
    ASSERT_EQ (parsed.error, "");
    EXPECT_EQ (parsed.options.inputBytes[0], "/work/place/caf\xe9.wav");
    EXPECT_EQ (parsed.options.inputNames[0], "caf\\xe9.wav");
    EXPECT_EQ (parsed.options.outBytes, "/work/place/caf\xe9-tavelo.wav");
    EXPECT_EQ (parsed.options.outName, "caf\\xe9-tavelo.wav");

    const auto refused =
        parseOptions ({"caf\\xe9.wav", "--out", "r\\xe9sultat.wav"}, workingDirectory, defaultBundle, bytes);
    EXPECT_TRUE (refused.error.startsWith ("--out takes a name in UTF-8, not 'r\\xe9sultat.wav'")) << refused.error;

    struct ShownCase
    {
        std::string bytes;
        const char* shown;
        bool utf8;
    };
    const ShownCase shownCases[] = {
        {"plain.wav", "plain.wav", true},
        {"caf\xc3\xa9.wav", "caf\xc3\xa9.wav", true},
        {"caf\xe9.wav", "caf\\xe9.wav", false},
        {"\xc0\xae", "\\xc0\\xae", false},          // an overlong form
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", false}, // a surrogate
        {"\xf8n", "\\xf8n", false},
        {"cut\xe2\x82", "cut\\xe2\\x82", false},
    };
    for (const auto& c : shownCases)
    {
        SCOPED_TRACE (c.shown);
        EXPECT_EQ (isUtf8 (c.bytes), c.utf8);
        EXPECT_EQ (toShownName (c.bytes), juce::String::fromUTF8 (c.shown));
    }
    EXPECT_EQ (stemOf ("/a/b.c/caf\xe9.flac"), "caf\xe9");
    EXPECT_EQ (stemOf (".hidden"), ".hidden");
}

} // namespace
