/*
 * Reads the command line into render options and builds the help text. Parsing goes in two stages:
 * a loop takes the arguments from left to right and checks each value by itself, then the rules
 * that involve several options are applied, since options may come in any order. Defaults that
 * depend on other options, such as the output name and the FLAC bit depth, are filled in during
 * the second stage. The first problem found ends the parsing with a message.
 */
#include "RenderOptions.h"

#include "SoundFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tavelo::render
{

namespace
{

// Accepts the text only if strtod uses all of it, so "12x" fails. The test of the first character
// keeps out what strtod would otherwise let through: leading spaces and words such as "nan" and
// "inf". The value may have been changed even when the result is false.
bool parseNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.toStdString();
    if (utf8.empty() || !(std::isdigit ((unsigned char)utf8.front()) || utf8.front() == '-' || utf8.front() == '+' ||
                          utf8.front() == '.'))
        return false;

    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old error would
    // make a good number fail.
    errno = 0;
    value = std::strtod (utf8.c_str(), &end);
    // "+inf" and "-nan" get past the test of the first character, and isfinite stops them here. A
    // lone "-" converts nothing and leaves end at the start, so the length comparison refuses it.
    return errno == 0 && end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

// Works as parseNumber does, but in base 10 only: "010" is 10, while "0x10" and "48000.0" stop
// early and are refused. A number too large for long sets errno and is refused as well.
bool parseInteger (const juce::String& text, long& value)
{
    const auto utf8 = text.toStdString();
    if (utf8.empty() || !(std::isdigit ((unsigned char)utf8.front()) || utf8.front() == '-' || utf8.front() == '+'))
        return false;

    char* end = nullptr;
    errno = 0;
    value = std::strtol (utf8.c_str(), &end, 10);
    return errno == 0 && end == utf8.c_str() + utf8.size();
}

juce::String quoted (const juce::String& text)
{
    return "'" + text + "'";
}

} // namespace

// Paths are resolved against workingDirectory, but whether they exist is not checked here. When an
// option is repeated, the last value counts. The caller must look at error before using the
// options.
ParsedOptions parseOptions (const juce::StringArray& args, const juce::File& workingDirectory,
                            const juce::File& defaultBundle)
{
    ParsedOptions parsed;
    auto& options = parsed.options;
    options.bundle = defaultBundle;

    // Returns a copy of parsed that still holds the options read so far, next to the message.
    auto fail = [&parsed] (const juce::String& message)
    {
        parsed.error = message;
        return parsed;
    };

    // The options alone cannot tell a default from the same value typed by the user, and some
    // rules below depend on that difference, so it is kept in these flags.
    bool sampleRateGiven = false, outGiven = false, bitsGiven = false, optionsEnded = false;
    juce::StringArray inputArguments;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // A lone "-" counts as an input name, and so does everything after "--", which lets a file
        // whose name starts with a dash be given.
        if (optionsEnded || !arg.startsWith ("-") || arg == "-")
        {
            inputArguments.add (arg);
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Only the first "=" separates, so "--out=a=b.wav" gives the name "--out" and the value
        // "a=b.wav". Without "=" the name is the whole argument and the value is empty.
        auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        const bool hasInlineValue = arg.containsChar ('=');
        juce::String value = arg.fromFirstOccurrenceOf ("=", false, false);

        if (name == "--help" || name == "-h" || name == "--wet")
        {
            if (hasInlineValue)
                return fail (name + " takes no value");

            if (name == "--wet")
                options.wet = true;
            else
                options.showHelp = true;

            continue;
        }

        // An option that takes a value needs an entry here and a branch below. With the entry
        // alone, its value would fall through to the last branch and be taken as the plug-in
        // bundle.
        static const juce::StringArray valued{"--iris",    "--block-size", "--sample-rate", "--out",
                                              "--out-dir", "--plot",       "--editor",      "--bits",
                                              "--plugin",  "--jobs",       "--dither"};
        // Comes before the value is fetched, so a mistyped option at the end is reported as
        // unknown and not as lacking a value.
        if (!valued.contains (name))
            return fail ("unknown option " + quoted (name) + " (see --help)");

        if (!hasInlineValue)
        {
            // Only a double dash is refused, so "--iris -5" still reaches the range check and gets
            // the more exact message. A value that does begin with "--" can be given in the "="
            // form.
            if (i + 1 >= args.size() || args[i + 1].startsWith ("--"))
                return fail (name + " needs a value");

            // Moves i past the value, so that the loop does not read it again as an input or an
            // option.
            value = args[++i];
        }

        if (name == "--iris")
        {
            double iris = 0.0;
            if (!parseNumber (value, iris) || iris < 0.0 || iris > 100.0)
                return fail ("--iris takes a number from 0 to 100, not " + quoted (value));

            options.iris = (float)iris;
        }
        else if (name == "--block-size")
        {
            long blockSize = 0;
            // The range is checked while the number is still a long; narrowing it to int first
            // could turn a huge number into one that looks valid.
            if (!parseInteger (value, blockSize) || blockSize < 1 || blockSize > largestBlockSize)
                return fail ("--block-size takes a whole number from 1 to " + juce::String (largestBlockSize) +
                             ", not " + quoted (value));

            options.blockSize = (int)blockSize;
        }
        else if (name == "--sample-rate")
        {
            long rate = 0;
            if (!parseInteger (value, rate) || rate < (long)lowestSampleRate || rate > (long)highestSampleRate)
                return fail ("--sample-rate takes a whole number of hertz from " +
                             juce::String ((int)lowestSampleRate) + " to " + juce::String ((int)highestSampleRate) +
                             ", not " + quoted (value));

            options.demoSampleRate = (double)rate;
            sampleRateGiven = true;
        }
        else if (name == "--bits")
        {
            // Compared as text, so "024" and "+16" are refused and getIntValue below meets only
            // these three spellings.
            if (value != "16" && value != "24" && value != "32")
                return fail ("--bits takes 16, 24 or 32, not " + quoted (value));

            options.bits = value.getIntValue();
            bitsGiven = true;
        }
        else if (name == "--jobs")
        {
            long jobs = 0;
            if (!parseInteger (value, jobs) || jobs < 1 || jobs > mostJobs)
                return fail ("--jobs takes a whole number from 1 to " + juce::String (mostJobs) + ", not " +
                             quoted (value));

            options.jobs = (int)jobs;
        }
        else if (name == "--dither")
        {
            if (value != "tpdf" && value != "none")
                return fail ("--dither takes tpdf or none, not " + quoted (value));

            options.dither = value == "tpdf";
        }
        else if (value.isEmpty())
        {
            // An empty name would resolve to the working directory itself. The number and choice
            // options above do not get here with an empty value, because their own checks refuse
            // it.
            return fail (name + " needs a file name");
        }
        else
        {
            // An absolute path is kept as it is; a relative one is placed under the working
            // directory.
            const auto file = workingDirectory.getChildFile (value);

            if (name == "--out")
            {
                if (!file.hasFileExtension ("wav;flac"))
                    return fail ("--out writes a WAV or FLAC file: give it a name ending in .wav or .flac, not " +
                                 quoted (value));

                options.out = file;
                options.outName = value;
                // Set again at each --out, so "--out a.flac --out b.wav" ends as WAV.
                options.flac = file.hasFileExtension ("flac");
                outGiven = true;
            }
            else if (name == "--out-dir")
            {
                options.outDir = file;
                options.outDirName = value;
            }
            else if (name == "--plot" || name == "--editor")
            {
                if (!file.hasFileExtension ("png"))
                    return fail (name + " writes a PNG picture: give it a name ending in .png, not " + quoted (value));

                (name == "--plot" ? options.plot : options.editor) = file;
            }
            else
            {
                // What remains of the list of valued options is --plugin, which replaces the
                // default bundle set at the start.
                options.bundle = file;
            }
        }
    }

    // Help skips the rules on combinations below, but a bad argument anywhere on the line has
    // already failed in the loop.
    if (options.showHelp)
        return parsed;

    // The two lists run in parallel: inputNames[i] is inputs[i] as the user typed it, for use in
    // messages, so both must grow together.
    for (const auto& argument : inputArguments)
    {
        options.inputs.add (workingDirectory.getChildFile (argument));
        options.inputNames.add (argument);
    }

    // Goes by the flag and not the rate, so naming the default rate along with an input is refused
    // too.
    if (!options.inputs.isEmpty() && sampleRateGiven)
        return fail ("--sample-rate sets the rate of the demo phrase; an input file plays at its own rate");

    if (options.outDir != juce::File())
    {
        if (options.inputs.isEmpty())
            return fail ("--out-dir needs the files or folders to render");
        if (options.plot != juce::File() || options.editor != juce::File())
            return fail ("--plot and --editor go with one input, not with --out-dir");
        if (outGiven)
            return fail ("--out names one result; with --out-dir each file is named after its input");
    }
    else if (options.inputs.size() > 1)
    {
        return fail ("one input file at most without --out-dir, got " + quoted (inputArguments[0]) + " and " +
                     quoted (inputArguments[1]));
    }

    // 32 bits is refused for FLAC only when the user asked for it; otherwise the depth drops to
    // 24. So "--out a.flac" gives 24 bits, "--out a.flac --bits 16" keeps 16, and adding "--bits
    // 32" fails.
    if (options.flac && options.bits == 32)
    {
        if (bitsGiven)
            return fail ("FLAC holds 16- or 24-bit samples: --bits 32 goes with a .wav name");
        options.bits = 24;
    }

    // The name comes from the input but the folder does not: music/song.flac gives song-tavelo.wav
    // in the working directory. An input gets an output even when --plot or --editor is present.
    // Without an input, either of those leaves out empty, so no demo file is named.
    if (!outGiven && options.outDir == juce::File())
    {
        if (!options.inputs.isEmpty())
            options.outName = options.inputs[0].getFileNameWithoutExtension() + "-tavelo.wav";
        else if (options.plot == juce::File() && options.editor == juce::File())
            options.outName = "tavelo-demo.wav";

        if (options.outName.isNotEmpty())
            options.out = workingDirectory.getChildFile (options.outName);
    }

    // Two options left out are both empty and so compare equal, hence the first test. The sound
    // file needs no such check, as its name ends in .wav or .flac and these end in .png.
    if (options.plot != juce::File() && options.plot == options.editor)
        return fail ("--plot and --editor name the same file");

    return parsed;
}

// The limits on sample rate and block size come from the constants that parseOptions checks
// against, so they stay in step. Defaults such as 512 and 48000 and the iris range are plain text
// and must be changed here by hand.
juce::String getHelpText (const juce::File& defaultBundle)
{
    // Neighbouring literals are joined before any + applies, so each + must keep a juce::String on
    // one side; two bare literals cannot be added.
    return "Usage: tavelo-render [options] [INPUT]\n"
           "       tavelo-render [options] --out-dir DIR INPUT... (files or folders)\n"
           "\n"
           "Renders INPUT through the Tavelo VST3 plug-in, loaded and driven as a DAW does, and\n"
           "writes the stereo result, with the 107 ms echo tail, as a WAV or FLAC file. INPUT is\n"
           "an audio file, mono or stereo, at any sample rate from " +
           juce::String ((int)lowestSampleRate) + " to " + juce::String ((int)highestSampleRate) +
           " Hz, in any format\n"
           "below; the format is told from the content, not the name. Without INPUT it renders a\n"
           "built-in demo: a short synthesised percussive phrase.\n"
           "\n"
           "Options:\n"
           "  --iris N           echo level, 0 to 100 (default 0, the plug-in's own default)\n"
           "  --wet              remove the direct signal, leaving the echoes only\n"
           "  --block-size N     samples per processing block, 1 to " +
           juce::String (largestBlockSize) +
           " (default 512)\n"
           "  --sample-rate HZ   sample rate of the demo phrase (default 48000)\n"
           "  --out FILE         where the result goes: FILE.wav, or FILE.flac for FLAC (default:\n"
           "                     INPUT's name + \"-tavelo.wav\" in the current folder; for the demo\n"
           "                     \"tavelo-demo.wav\", unless only --plot or --editor is asked for)\n"
           "  --out-dir DIR      render every INPUT, and every audio file in an INPUT folder, into\n"
           "                     DIR under its own name (.wav, or .flac for a FLAC input), on all\n"
           "                     cores; a file that fails is reported and the others go on\n"
           "  --jobs N           with --out-dir: files rendered at once (default: one per core)\n"
           "  --bits 16|24|32    16- or 24-bit integers, or 32-bit float (default; FLAC: 24)\n"
           "  --dither tpdf|none 16- and 24-bit samples are rounded to nearest with triangular\n"
           "                     dither (tpdf, the default) or without (none); clipped samples are\n"
           "                     counted and reported\n"
           "  --plot FILE.png    draw the impulse response of these settings, left and right\n"
           "  --editor FILE.png  save a picture of the plug-in's editor at this iris value\n"
           "                     (needs an X display; xvfb-run gives one)\n"
           "  --plugin BUNDLE    the Tavelo.vst3 bundle to load (default: the one installed beside\n"
           "                     this program, else the one its build made: " +
           defaultBundle.getFullPathName() +
           ")\n"
           "  --help             show this text\n"
           "\n"
           "Formats read (as libsndfile " +
           juce::String (sf_version_string()) + " reports them):\n" + describeReadableFormats() +
           "\n"
           "Nothing is written unless everything succeeds: each file is written under a hidden\n"
           "temporary name and renamed into place at the end; Ctrl-C or a TERM signal removes it\n"
           "and leaves an existing output as it was (exit status 130 or 143). A result never\n"
           "replaces its own input. Errors are one line on stderr and a non-zero exit status.\n";
}

} // namespace tavelo::render
