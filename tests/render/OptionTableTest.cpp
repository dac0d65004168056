// SPDX-License-Identifier: AGPL-3.0-or-later
// The option table on its own: command lines in, options or the one-line refusal out, with
// no program started.
#include "render/options/OptionTable.h"

#include <gtest/gtest.h>

namespace
{

using namespace tavelo::render::options;
using tavelo::render::files::isUtf8;
using tavelo::render::files::toShownName;

// Feeds argument lists to parseOptions and checks either the options that come back or the text of
// the refusal. One table of cases covers accepted lines and another refused ones, and a third test
// walks the option table itself against the help text. The last test covers names whose bytes are
// not UTF-8, both as paths and as shown in messages. Expected paths are built from the two
// constants here, which the tests do not create on disk.
const std::filesystem::path workingDirectory ("/work/place");
const juce::File defaultBundle ("/opt/Tavelo.vst3");

// Fixes the folder and the bundle, so a result depends on the arguments alone.
ParsedOptions parse (const std::vector<std::string>& args)
{
    return parseOptions (args, workingDirectory, defaultBundle);
}

// Makes a command line printable for a failure trace; toShownName escapes bytes that are not
// UTF-8.
juce::String joined (const std::vector<std::string>& args)
{
    juce::StringArray text;
    for (const auto& arg : args)
        text.add (toShownName (arg));
    return text.joinIntoString (" ");
}

// One command line that must parse, with a predicate over the options it gives.
struct AcceptedCase
{
    std::vector<std::string> args;
    const char* what;
    // A plain function pointer, so the lambdas in the table may not capture. They can still use
    // workingDirectory and defaultBundle, which are at namespace scope.
    bool (*holds) (const RenderOptions&);
};

TEST (OptionTable, AcceptedCommandLinesGiveTheirOptions)
{
    // The iris values compared with == (37.5, 100 and 0.5) are exact in a float, so no tolerance
    // is needed. A new row should keep to such values or compare within a margin.
    const AcceptedCase cases[] = {
        {{},
         "the demo into tavelo-demo.wav with the defaults",
         [] (const RenderOptions& o)
         {
             return o.inputs.empty() && o.out.path == workingDirectory / "tavelo-demo.wav" &&
                    o.bundle == defaultBundle && o.iris == 0.0f && !o.wet && o.blockSize == 512 && o.bits == 32 &&
                    o.dither && o.jobs == 0 && !o.overwrite;
         }},
        {{"in.wav"},
         "the input's name + -tavelo.wav in the working folder",
         [] (const RenderOptions& o)
         {
             return o.inputs[0].path == workingDirectory / "in.wav" && o.inputs[0].name == "in.wav" &&
                    o.out.name == "in-tavelo.wav" && o.out.path == workingDirectory / "in-tavelo.wav";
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
         [] (const RenderOptions& o) { return o.flac && o.bits == 24 && o.out.name == "x.flac"; }},
        {{"in.wav", "--out", "x.flac", "--bits", "16", "--dither", "none"},
         "16-bit FLAC without dither",
         [] (const RenderOptions& o) { return o.flac && o.bits == 16 && !o.dither; }},
        {{"--out-dir", "out", "--jobs", "4", "--overwrite", "a", "b"},
         "a batch",
         [] (const RenderOptions& o)
         {
             return o.outDir.path == workingDirectory / "out" && o.jobs == 4 && o.overwrite && o.inputs.size() == 2 &&
                    o.out.path.empty();
         }},
        {{"-", "--out", "x.wav"},
         "- is standard input",
         [] (const RenderOptions& o)
         { return o.inputs[0].path == "/dev/stdin" && o.inputs[0].name == "standard input"; }},
        {{"--", "--odd.wav"},
         "-- ends the options",
         [] (const RenderOptions& o) { return o.inputs[0].name == "--odd.wav"; }},
        {{"--plot", "p.png"},
         "a plot alone writes no audio",
         [] (const RenderOptions& o) { return o.out.path.empty() && o.plot == workingDirectory / "p.png"; }},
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
        // Must stop here on a refusal: several predicates read inputs[0], which would be out of
        // bounds if parsing had left no inputs.
        ASSERT_EQ (parsed.error, "");
        EXPECT_TRUE (c.holds (parsed.options));
    }
}

TEST (OptionTable, RefusedCommandLinesSayWhy)
{
    struct RefusedCase
    {
        std::vector<std::string> args;
        const char* expected;
    };
    // A following option is not taken as a value, so "--iris --wet" lacks one, while "-0.5" is
    // taken and then refused for its range. The number cases also pin that hexadecimal, infinity
    // and an unfinished exponent are refused, not read in part: "1e" must not pass as 1.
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
        SCOPED_TRACE (joined (c.args));
        const auto parsed = parse (c.args);
        // Only the beginning is compared, so a message may go on after the expected text. An
        // accepted line fails here too, since its empty error starts with none of these.
        EXPECT_TRUE (parsed.error.startsWith (c.expected)) << parsed.error;
        EXPECT_FALSE (parsed.error.containsChar ('\n'));
    }
}

TEST (OptionTable, HelpShowsEveryRowOfTheTable)
{
    const auto help = getHelpText();
    // Walks the real table, so a row added there is checked here without a new case.
    for (const auto& option : getOptionTable())
    {
        SCOPED_TRACE (option.name);
        juce::String shown = option.name;
        if (option.argument != nullptr)
            shown << " " << option.argument;
        // The name must follow an indent or a comma and a space, as it would after a short form. A
        // mere mention within another option's description, after a single space, does not count.
        EXPECT_TRUE (help.contains ("  " + shown) || help.contains (", " + shown));
        // Checked line by line, so the help text may indent the lines of a longer description.
        for (const auto& line : juce::StringArray::fromLines (option.help))
            EXPECT_TRUE (help.contains (line)) << line;

        // Each row is applied by its own name, and a row that takes no value refuses one.
        if (option.argument == nullptr)
            EXPECT_EQ (parse ({std::string (option.name) + "=x"}).error,
                       juce::String (option.name) + " takes no value");
        else
            EXPECT_EQ (parse ({option.name}).error, juce::String (option.name) + " needs a value");
    }
    // Uses the constant itself, so help text that states another limit fails.
    EXPECT_TRUE (help.contains (juce::String (largestBlockSize)));
    EXPECT_TRUE (help.contains ("Exit status:"));
    // Only the beginning is fixed; what follows may change with the version.
    EXPECT_TRUE (getVersionText().startsWith ("tavelo-render "));
}

TEST (OptionTable, NamesThatAreNotUtf8AreKeptAsBytes)
{
    // An input keeps its bytes, and the result is named after them; a name given to an
    // option is refused.
    const auto parsed = parseOptions ({"caf\xe9.wav"}, workingDirectory, defaultBundle);
    ASSERT_EQ (parsed.error, "");
    // The native form holds the raw bytes, so this shows that the path still has the single byte
    // e9. The name checked next is for display, where that byte has become the four characters
    // \xe9.
    EXPECT_EQ (parsed.options.inputs[0].path.native(), "/work/place/caf\xe9.wav");
    EXPECT_EQ (parsed.options.inputs[0].name, "caf\\xe9.wav");
    EXPECT_EQ (parsed.options.out.path.native(), "/work/place/caf\xe9-tavelo.wav");
    EXPECT_EQ (parsed.options.out.name, "caf\\xe9-tavelo.wav");

    // Gives the value both as its own argument and after an equals sign. The input is not UTF-8
    // either, yet the refusal must name --out, which shows that the input was not what was
    // refused.
    for (const std::vector<std::string> args : {std::vector<std::string>{"caf\xe9.wav", "--out", "r\xe9sultat.wav"},
                                                std::vector<std::string>{"caf\xe9.wav", "--out=r\xe9sultat.wav"}})
    {
        const auto refused = parseOptions (args, workingDirectory, defaultBundle);
        EXPECT_TRUE (refused.error.startsWith ("--out takes a name in UTF-8, not 'r\\xe9sultat.wav'")) << refused.error;
    }

    struct ShownCase
    {
        std::string bytes;
        const char* shown;
        bool utf8;
    };
    // A hex escape runs on for as long as hex digits follow, so the character after each one here
    // is a point, a letter such as n, another escape or the end. In the last row e2 opens a
    // three-byte sequence but only 82 follows, so both bytes are escaped and "cut" stays as it is.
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
        // The expected text goes through fromUTF8 because the accented row holds bytes beyond
        // ASCII, which the String constructor for plain char text does not take.
        EXPECT_EQ (toShownName (c.bytes), juce::String::fromUTF8 (c.shown));
    }
}

} // namespace
