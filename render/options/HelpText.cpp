// SPDX-License-Identifier: AGPL-3.0-or-later
// The text of --help and --version, made from the option table so that every option is in it;
// help2man makes the manual page from them.
#include "render/files/SoundFiles.h"
#include "render/options/OptionTable.h"
#include "tavelo/Identity.h"

namespace tavelo::render::options
{

using files::describeReadableFormats;

namespace
{

// Builds the text of --help and --version as plain strings, without printing anything. getHelpText
// joins fixed prose with three parts worked out at run time: the sample rate limits, the options
// laid out in two columns by describeOptions, and the formats reported by libsndfile. The options
// come from the same table the parser searches, so a new entry there shows up here by itself. The
// rest of the prose, the exit statuses included, is literal text and has to be changed by hand
// along with the behaviour it describes.
constexpr int helpColumn = 21;

// Puts the option and its argument on the left and the help from column 21 on. The table's order
// is kept and the text ends with a line break, so the caller adds just one more for a blank line.
juce::String describeOptions()
{
    juce::String text;
    for (const auto& option : getOptionTable())
    {
        juce::String left = "  ";
        if (option.alias != nullptr)
            left << option.alias << ", ";
        left << option.name;
        if (option.argument != nullptr)
            left << " " << option.argument;

        const auto lines = juce::StringArray::fromLines (option.help);
        // A left part of 21 characters or more would leave no space before the help, so it gets a
        // line of its own. "  --dither tpdf|none" has 20 characters and still fits, with one space
        // of padding.
        if (left.length() >= helpColumn)
            text << left << "\n" << juce::String::repeatedString (" ", helpColumn);
        else
            text << left.paddedRight (' ', helpColumn);

        // The first help line continues the line begun above, and later ones are indented to the
        // same column. The line break comes from this loop, so a table entry needs at least one
        // line of help.
        for (int i = 0; i < lines.size(); ++i)
            text << (i > 0 ? juce::String::repeatedString (" ", helpColumn) : juce::String()) << lines[i] << "\n";
    }
    return text;
}

} // namespace

juce::String getHelpText()
{
    // The limits are cast to int so that they read 1000 and 768000, without a decimal point.
    return "Usage: tavelo-render [options] [INPUT]\n"
           "   or: tavelo-render [options] --out-dir DIR INPUT... (files or folders)\n"
           "\n"
           "Renders INPUT through the Tavelo VST3 plug-in, loaded and driven as a DAW does, and\n"
           "writes the stereo result, with the 107 ms echo tail, as a WAV or FLAC file. INPUT is\n"
           "an audio file, mono or stereo, at any sample rate from " +
           juce::String ((int)lowestSampleRate) + " to " + juce::String ((int)highestSampleRate) +
           " Hz, in any format\n"
           "below; the format is told from the content, not the name. An INPUT of - reads\n"
           "standard input (give --out for the result; ./- is a file named -).\n"
           "Without INPUT it renders a built-in demo: a short synthesised percussive phrase.\n"
           "\n"
           "Options:\n" +
           describeOptions() +
           "\n"
           "Without --plugin it loads the Tavelo.vst3 installed with it, found from where the\n"
           "program itself is (never from the working folder): from PREFIX/bin the one in\n"
           "PREFIX/lib/vst3 (the Debian package, a system install), from ~/.local/bin the one in\n"
           "~/.vst3 (a user install), from the bin folder of an unpacked tarball the one beside that\n"
           "folder, in its build folder the one its build made; anywhere else none. It refuses\n"
           "one that someone else could have put there (in a folder of another user, or one\n"
           "everyone may write in).\n"
           "\n"
           "Formats read (as " +
           juce::String (sf_version_string()).replace ("libsndfile-", "libsndfile ") + " reports them):\n" +
           describeReadableFormats() +
           "\n"
           "Nothing is written unless everything succeeds: each file is written under a hidden\n"
           "temporary name and renamed into place at the end; Ctrl-C or a TERM signal removes it\n"
           "and leaves an existing output as it was. A result never replaces its own input.\n"
           "Errors are one line each on stderr.\n"
           "\n"
           "Exit status:\n"
           "  0    everything asked for was written\n"
           "  1    a file could not be read, rendered or written; in a batch, some file failed\n"
           "       (the others are written) or results exist already (none is written)\n"
           "  2    the command line is wrong\n"
           "  130  stopped by Ctrl-C (SIGINT)\n"
           "  141  what reads standard output (--out -) stopped reading (SIGPIPE)\n"
           "  143  stopped by SIGTERM\n";
}

juce::String getVersionText()
{
    return juce::String ("tavelo-render ") + identity::version + "\n";
}

} // namespace tavelo::render::options
