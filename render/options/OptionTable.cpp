// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/options/OptionTable.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tavelo::render::options
{

using files::absolutePath;
using files::isUtf8;
using files::lowerExtension;
using files::NamedPath;
using files::toShownName;

namespace
{

// Turns the command line into RenderOptions, or into a one-line reason why it can't be used.
// parseOptions goes through the arguments once, looks each option up in optionTable and calls its
// apply function, which checks the value and stores it in the shared ParseState. Inputs are only
// collected on the way. finish then runs the checks that involve several options and fills in the
// defaults that depend on them, so the order of options on the command line does not matter to
// those checks. Throughout, an empty string means success and the first error ends the parse.
juce::String quoted (const juce::String& text)
{
    return "'" + text + "'";
}

/** A decimal number as a person writes it: digits with an optional sign, point and exponent;
    no hexadecimal, no "inf" or "nan". */
bool parseNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.toStdString();
    size_t at = 0, digits = 0;
    // Moves the shared position past a run of digits and returns how many there were. The cast to
    // unsigned char is needed because std::isdigit is undefined for negative values, which bytes
    // of non-ASCII text can be.
    auto skipDigits = [&]
    {
        const auto start = at;
        while (at < utf8.size() && std::isdigit ((unsigned char)utf8[at]))
            ++at;
        return at - start;
    };

    if (at < utf8.size() && (utf8[at] == '+' || utf8[at] == '-'))
        ++at;
    digits += skipDigits();
    if (at < utf8.size() && utf8[at] == '.')
    {
        ++at;
        digits += skipDigits();
    }
    // Digits are counted on both sides of the point together, so "5." and ".5" pass while "." and
    // "-" do not.
    if (digits == 0)
        return false;
    if (at < utf8.size() && (utf8[at] == 'e' || utf8[at] == 'E'))
    {
        ++at;
        if (at < utf8.size() && (utf8[at] == '+' || utf8[at] == '-'))
            ++at;
        // An exponent mark needs digits after it: "1e" and "1e+" are refused.
        if (skipDigits() == 0)
            return false;
    }
    // Anything left over makes the text invalid: "50%" stops at position 2 of 3.
    if (at != utf8.size())
        return false;

    // strtod sets errno on a range error but does not clear it on success, so an old value has to
    // be removed first. "1e999" has the right form and is refused here.
    errno = 0;
    value = std::strtod (utf8.c_str(), nullptr);
    return errno == 0 && std::isfinite (value);
}

// Accepts a whole decimal number that fills the entire text. value may be changed even when this
// returns false, so callers use it only after true.
bool parseInteger (const juce::String& text, long& value)
{
    const auto utf8 = text.toStdString();
    // strtol would skip leading spaces, and on empty text it would stop at the end and look
    // successful with 0. Both are refused beforehand.
    if (utf8.empty() || !(std::isdigit ((unsigned char)utf8.front()) || utf8.front() == '-' || utf8.front() == '+'))
        return false;

    char* end = nullptr;
    errno = 0;
    value = std::strtol (utf8.c_str(), &end, 10);
    // A lone "-" or "12x" leaves end short of the text's end; a number too large for long sets
    // errno.
    return errno == 0 && end == utf8.c_str() + utf8.size();
}

juce::String applyIris (ParseState& state, const juce::String& value)
{
    double iris = 0.0;
    // The range is checked in double, before narrowing: 100.0000001 is refused here, though as a
    // float it would round to 100.
    if (!parseNumber (value, iris) || iris < 0.0 || iris > 100.0)
        return "--iris takes a number from 0 to 100, not " + quoted (value);
    state.options.iris = (float)iris;
    return {};
}

juce::String applyBlockSize (ParseState& state, const juce::String& value)
{
    long blockSize = 0;
    if (!parseInteger (value, blockSize) || blockSize < 1 || blockSize > largestBlockSize)
        return "--block-size takes a whole number from 1 to " + juce::String (largestBlockSize) + ", not " +
               quoted (value);
    // The cast comes after the range check, so a value too large for int can't wrap round to an
    // acceptable one.
    state.options.blockSize = (int)blockSize;
    return {};
}

juce::String applySampleRate (ParseState& state, const juce::String& value)
{
    long rate = 0;
    if (!parseInteger (value, rate) || rate < (long)lowestSampleRate || rate > (long)highestSampleRate)
        return "--sample-rate takes a whole number of hertz from " + juce::String ((int)lowestSampleRate) + " to " +
               juce::String ((int)highestSampleRate) + ", not " + quoted (value);
    state.options.demoSampleRate = (double)rate;
    // The default rate is also a valid choice, so the value alone can't tell finish whether the
    // option was given.
    state.sampleRateGiven = true;
    return {};
}

juce::String applyOut (ParseState& state, const juce::String& value)
{
    if (value.isEmpty())
        return "--out needs a file name";
    // Keeps finish from making up a default name, also for standard output, where the path stays
    // empty.
    state.outGiven = true;
    if (value == standardInputArgument)
    {
        state.options.outToStandardOutput = true;
        state.options.out = {{}, standardOutputName};
        // When --out is repeated the last one counts, so this undoes an earlier .flac name; the
        // file branch below likewise clears outToStandardOutput.
        state.options.flac = false;
        return {};
    }
    state.options.outToStandardOutput = false;
    const auto file = absolutePath (state.workingDirectory, value.toStdString());
    const auto extension = lowerExtension (file);
    if (extension != ".wav" && extension != ".flac")
        return "--out writes a WAV or FLAC file: give it a name ending in .wav or .flac, not " + quoted (value);
    // The absolute path is for file access; the name keeps what was typed.
    state.options.out = {file, value};
    state.options.flac = extension == ".flac";
    return {};
}

juce::String applyOutDir (ParseState& state, const juce::String& value)
{
    if (value.isEmpty())
        return "--out-dir needs a file name";
    state.options.outDir = {absolutePath (state.workingDirectory, value.toStdString()), value};
    return {};
}

// Shared by --plot and --editor: option is the name used in messages, and picture refers to the
// matching field inside state.options. A refused value leaves that field unchanged.
juce::String applyPicture (const char* option, std::filesystem::path& picture, ParseState& state,
                           const juce::String& value)
{
    if (value.isEmpty())
        return juce::String (option) + " needs a file name";
    const auto file = absolutePath (state.workingDirectory, value.toStdString());
    if (lowerExtension (file) != ".png")
        return juce::String (option) + " writes a PNG picture: give it a name ending in .png, not " + quoted (value);
    picture = file;
    return {};
}

juce::String applyJobs (ParseState& state, const juce::String& value)
{
    long jobs = 0;
    // 0 is refused although it is the field's default, where it stands for one job per core;
    // leaving the option out selects that.
    if (!parseInteger (value, jobs) || jobs < 1 || jobs > mostJobs)
        return "--jobs takes a whole number from 1 to " + juce::String (mostJobs) + ", not " + quoted (value);
    state.options.jobs = (int)jobs;
    state.jobsGiven = true;
    return {};
}

juce::String applyBits (ParseState& state, const juce::String& value)
{
    // Compares the text itself, so "016" and "+16" are refused and getIntValue sees only these
    // three values.
    if (value != "16" && value != "24" && value != "32")
        return "--bits takes 16, 24 or 32, not " + quoted (value);
    state.options.bits = value.getIntValue();
    // Lets finish tell an explicit 32, which FLAC refuses, from the default 32, which it may
    // lower.
    state.bitsGiven = true;
    return {};
}

juce::String applyDither (ParseState& state, const juce::String& value)
{
    if (value != "tpdf" && value != "none")
        return "--dither takes tpdf or none, not " + quoted (value);
    state.options.dither = value == "tpdf";
    return {};
}

// The order here is the order in --help. An entry with a null argument takes no value, and its
// function ignores the empty one it is passed. The lambdas capture nothing, as they must to
// convert to the plain function pointer in OptionSpec. The vector is built during static
// initialisation, so initialisers in other source files must not rely on it.
const std::vector<OptionSpec> optionTable{
    {"--iris", nullptr, "N", "echo level, 0 to 100 (default 0, the plug-in's own default)", applyIris},
    {"--wet", nullptr, nullptr, "remove the direct signal, leaving the echoes only",
     [] (ParseState& state, const juce::String&)
     {
         state.options.wet = true;
         return juce::String();
     }},
    {"--block-size", nullptr, "N", "samples per processing block, 1 to 65536 (default 512)", applyBlockSize},
    {"--sample-rate", nullptr, "HZ", "sample rate of the demo phrase (default 48000)", applySampleRate},
    {"--out", nullptr, "FILE",
     "where the result goes: FILE.wav, or FILE.flac for FLAC; an existing\n"
     "FILE is replaced once the render has succeeded (default: INPUT's name\n"
     "+ \"-tavelo.wav\" in the current folder; for the demo \"tavelo-demo.wav\",\n"
     "unless only --plot or --editor is asked for). - writes a WAV to\n"
     "standard output once the render has succeeded (./- is a file named -)",
     applyOut},
    {"--out-dir", nullptr, "DIR",
     "render every INPUT, and every audio file directly in an INPUT folder\n"
     "(its hidden files and subfolders are left out and counted), into DIR\n"
     "as NAME.wav, whatever the input's format, on every CPU it may use; a\n"
     "file that fails is reported and the others go on. A result that exists\n"
     "already in DIR is never replaced: every one is listed and nothing is\n"
     "rendered",
     applyOutDir},
    {"--overwrite", nullptr, nullptr, "with --out-dir: replace results that exist already in DIR",
     [] (ParseState& state, const juce::String&)
     {
         state.options.overwrite = true;
         state.overwriteGiven = true;
         return juce::String();
     }},
    {"--jobs", nullptr, "N", "with --out-dir: files rendered at once (default: one per CPU it\nmay run on)", applyJobs},
    {"--bits", nullptr, "16|24|32", "16- or 24-bit integers, or 32-bit float (default; FLAC: 24)", applyBits},
    {"--dither", nullptr, "tpdf|none",
     "16- and 24-bit samples are rounded to nearest with triangular\n"
     "dither (tpdf, the default) or without (none); clipped samples are\n"
     "counted and reported",
     applyDither},
    {"--plot", nullptr, "FILE.png", "draw the impulse response of these settings, left and right",
     [] (ParseState& state, const juce::String& value)
     { return applyPicture ("--plot", state.options.plot, state, value); }},
    {"--editor", nullptr, "FILE.png",
     "save a picture of the plug-in's editor at this iris value\n"
     "(needs an X display; xvfb-run gives one)",
     [] (ParseState& state, const juce::String& value)
     { return applyPicture ("--editor", state.options.editor, state, value); }},
    {"--plugin", nullptr, "BUNDLE", "the Tavelo.vst3 bundle to load (default: see below)",
     [] (ParseState& state, const juce::String& value)
     {
         if (value.isEmpty())
             return juce::String ("--plugin needs a file name");
         // juce::File expects an absolute path, so the value is resolved first. This replaces the
         // default bundle set by parseOptions.
         state.options.bundle = juce::File (absolutePath (state.workingDirectory, value.toStdString()).string());
         return juce::String();
     }},
    {"--help", "-h", nullptr, "show this text and exit",
     [] (ParseState& state, const juce::String&)
     {
         state.options.showHelp = true;
         return juce::String();
     }},
    {"--version", nullptr, nullptr, "show the version and exit",
     [] (ParseState& state, const juce::String&)
     {
         state.options.showVersion = true;
         return juce::String();
     }},
};

// Matches the full name or alias exactly, with no abbreviations. The pointer leads into the
// constant table and stays valid while the program runs; nullptr means unknown.
const OptionSpec* findOption (const juce::String& name)
{
    for (const auto& option : optionTable)
        if (name == option.name || (option.alias != nullptr && name == option.alias))
            return &option;
    return nullptr;
}

/** The checks that need the whole command line; an empty string when it is usable. */
juce::String finish (ParseState& state, const std::vector<std::string>& inputArguments)
{
    auto& options = state.options;

    bool readsStandardInput = false;
    for (const auto& argument : inputArguments)
    {
        const bool standardInput = argument == standardInputArgument;
        readsStandardInput = readsStandardInput || standardInput;
        // inputs gets one entry per argument, in the same order. "-" is replaced by the standard
        // input device, even after "--", while "./-" is resolved as an ordinary file. Other inputs
        // keep their raw bytes in the path and use the converted text only as a name.
        options.inputs.push_back (
            standardInput ? NamedPath{standardInputPath, standardInputName}
                          : NamedPath{absolutePath (state.workingDirectory, argument), toShownName (argument)});
    }

    if (!options.inputs.empty() && state.sampleRateGiven)
        return "--sample-rate sets the rate of the demo phrase; an input file plays at its own rate";

    // A non-empty outDir path is what marks a batch. Each branch refuses the options that mean
    // something only in the other.
    if (!options.outDir.path.empty())
    {
        if (options.inputs.empty())
            return "--out-dir needs the files or folders to render";
        if (readsStandardInput)
            return "standard input (-) has no name to render into --out-dir under; give --out instead";
        if (!options.plot.empty() || !options.editor.empty())
            return "--plot and --editor go with one input, not with --out-dir";
        if (state.outGiven)
            return "--out names one result; with --out-dir each file is named after its input";
    }
    else
    {
        // Both lists have the same length, so the first two arguments exist when there is more
        // than one input.
        if (options.inputs.size() > 1)
            return "one input file at most without --out-dir, got " + quoted (toShownName (inputArguments[0])) +
                   " and " + quoted (toShownName (inputArguments[1]));
        if (state.jobsGiven)
            return "--jobs goes with --out-dir: one input renders on one core";
        if (state.overwriteGiven)
            return "--overwrite goes with --out-dir: --out replaces its file once the render succeeds";
        // Without this check the default name below would be taken from the device path, giving
        // "stdin-tavelo.wav".
        if (readsStandardInput && !state.outGiven)
            return "standard input (-) has no name to make the result's from; give --out";
    }

    // Settled here because --bits may come before or after --out. With "--out a.flac" alone the
    // default 32 becomes 24; adding "--bits 32" is an error, and "--bits 16" is kept.
    if (options.flac && options.bits == 32)
    {
        if (state.bitsGiven)
            return "FLAC holds 16- or 24-bit samples: --bits 32 goes with a .wav name";
        options.bits = 24;
    }

    if (!state.outGiven && options.outDir.path.empty())
    {
        // Named after the input's own bytes.
        std::string name;
        // stem drops the folder and only the last extension, so "/music/take.1.flac" gives
        // "take.1-tavelo.wav" in the working directory. An input gets this name even when --plot
        // or --editor is given.
        if (!options.inputs.empty())
            name = options.inputs[0].path.stem().native() + "-tavelo.wav";
        else if (options.plot.empty() && options.editor.empty())
            name = "tavelo-demo.wav";

        // The name is empty only for the demo with --plot or --editor; out then keeps its empty
        // path and no audio is written.
        if (!name.empty())
            options.out = {state.workingDirectory / name, toShownName (name)};
    }

    // Two unset pictures are equal as well, hence the test for empty. The paths are compared as
    // text, without looking at the disk.
    if (!options.plot.empty() && options.plot == options.editor)
        return "--plot and --editor name the same file";

    return {};
}

} // namespace

const std::vector<OptionSpec>& getOptionTable()
{
    return optionTable;
}

// An option given twice takes its last value, except that a refused value ends the parse at once.
ParsedOptions parseOptions (const std::vector<std::string>& args, const std::filesystem::path& workingDirectory,
                            const juce::File& defaultBundle)
{
    ParseState state;
    state.workingDirectory = workingDirectory;
    state.options.bundle = defaultBundle;

    ParsedOptions parsed;
    // Returns a copy holding the message; its options are still the defaults, as they are copied
    // from state only at the very end.
    auto fail = [&parsed] (const juce::String& message)
    {
        parsed.error = message;
        return parsed;
    };

    bool optionsEnded = false;
    std::vector<std::string> inputArguments;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& bytes = args[i];
        const auto arg = toShownName (bytes);

        // A lone "-" is an input, not an option. After "--" every argument is an input, whatever
        // it begins with.
        if (optionsEnded || !arg.startsWith ("-") || bytes == standardInputArgument)
        {
            inputArguments.push_back (bytes);
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Splits at the first "=" only: "--out=a=b.wav" gives the name "--out" and the value
        // "a=b.wav". Without "=" the name is the whole argument and the value is empty.
        const auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        const bool hasInlineValue = arg.containsChar ('=');
        auto value = arg.fromFirstOccurrenceOf ("=", false, false);
        bool valueIsUtf8 = isUtf8 (bytes);

        const auto* option = findOption (name);
        if (option == nullptr)
            return fail ("unknown option " + quoted (name) + " (see --help)");

        if (option->argument == nullptr)
        {
            if (hasInlineValue)
                return fail (name + " takes no value");
        }
        else if (!hasInlineValue)
        {
            // A following "--word" counts as a missing value, but a single dash is let through:
            // "--out -" works, and "--iris -5" gets the range message from applyIris. The form
            // with "=" can pass a value that begins with "--".
            if (i + 1 >= args.size() || toShownName (args[i + 1]).startsWith ("--"))
                return fail (name + " needs a value");
            // The increment consumes the value, so the loop does not read it again as an argument.
            // The encoding is now judged on that argument instead of the option's own.
            valueIsUtf8 = isUtf8 (args[++i]);
            value = toShownName (args[i]);
        }

        if (option->argument != nullptr && !valueIsUtf8)
            return fail (name + " takes a name in UTF-8, not " + quoted (value) +
                         "; a name in another encoding can be an input only");

        if (const auto error = option->apply (state, value); error.isNotEmpty())
            return fail (error);
    }

    // Asking for help or the version skips the final checks, so "--help --jobs 4" succeeds; an
    // unknown option or a bad value still fails in the loop above. The inputs list stays empty in
    // that case.
    if (!state.options.showHelp && !state.options.showVersion)
        if (const auto error = finish (state, inputArguments); error.isNotEmpty())
            return fail (error);

    parsed.options = state.options;
    return parsed;
}

} // namespace tavelo::render::options
