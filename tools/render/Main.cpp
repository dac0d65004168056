// tavelo-render: renders audio through the Tavelo VST3 plug-in, hosted as a DAW hosts it.
#include "DemoPhrase.h"
#include "HostedEditorCapture.h"
#include "HostedTavelo.h"
#include "ImpulsePlot.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <unistd.h>

namespace tavelo::render
{

namespace
{

constexpr int usageFailure = 2;
constexpr int renderFailure = 1;
constexpr double progressAfterSeconds = 5.0;

/** Files written under hidden temporary names beside their targets; commit() renames
    them all into place, and whatever is not committed is deleted. */
class PendingFiles
{
public:
    // The returned path is the hidden one to write to. The array owns the temporary, so it lasts
    // as long as this object, whichever way run() returns.
    juce::File add (const juce::File& target)
    {
        return files.add (new juce::TemporaryFile (target, juce::TemporaryFile::useHiddenFile))->getFile();
    }

    // Renames one by one in the order added and stops at the first failure; files already moved
    // stay in place. Streams to them should be closed by then.
    bool commit (juce::String& error)
    {
        for (auto* file : files)
        {
            if (!file->overwriteTargetFileWithTemporary())
            {
                error = "cannot move the finished file into place at " + file->getTargetFile().getFullPathName();
                return false;
            }
        }
        return true;
    }

private:
    juce::OwnedArray<juce::TemporaryFile> files;
};

/** A bar on the terminal, redrawn when the whole percentage changes. */
class ProgressBar
{
public:
    explicit ProgressBar (bool shown)
        : enabled (shown)
    {
    }

    // Ends the bar's line, but only if a bar was drawn: lastPercent stays at -1 otherwise.
    ~ProgressBar()
    {
        if (lastPercent >= 0)
            std::fputs ("\n", stderr);
    }

    void update (juce::int64 done, juce::int64 total)
    {
        // An empty input counts as finished rather than dividing by zero; the product is formed in
        // 64 bits, so long files do not overflow it.
        const auto percent = total > 0 ? (int)(done * 100 / total) : 100;
        if (!enabled || percent == lastPercent)
            return;

        lastPercent = percent;
        constexpr int width = 40;
        const auto filled = percent * width / 100;
        // The carriage return draws over the previous bar, which works because the length is
        // constant: 55 percent gives 22 marks and 18 dots.
        std::fprintf (stderr, "\rtavelo-render [%s%s] %3d%%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                      juce::String::repeatedString (".", width - filled).toRawUTF8(), percent);
        std::fflush (stderr);
    }

private:
    bool enabled;
    int lastPercent = -1;
};

// Success is read off the error text, so it has to be empty on entry. The folder is tested first
// because the other answers mean little without it.
bool checkDestination (const juce::File& file, juce::String& error)
{
    const auto folder = file.getParentDirectory();

    if (!folder.isDirectory())
        error =
            "cannot write " + file.getFullPathName() + ": the folder " + folder.getFullPathName() + " does not exist";
    else if (file.isDirectory())
        error = "cannot write " + file.getFullPathName() + ": it is a folder";
    else if (!folder.hasWriteAccess())
        error = "cannot write " + file.getFullPathName() + ": no permission to write in " + folder.getFullPathName();

    return error.isEmpty();
}

// FileOutputStream appends to a file that exists, so the path should be a new one, as
// PendingFiles::add() hands out.
bool writePicture (const juce::Image& image, const juce::File& file, juce::String& error)
{
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    const auto written = stream.openedOk() && png.writeImageToStream (image, stream);
    // Flushing before the status is read brings out errors from data still in the buffer.
    stream.flush();

    if (!written || !stream.getStatus().wasOk())
    {
        error = "cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
        return false;
    }
    return true;
}

/** The input: a file's reader, or the demo phrase in memory. */
struct Input
{
    // Null for the demo phrase; read() chooses its source by this.
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    juce::String name;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 length = 0;

    bool read (juce::AudioBuffer<float>& block, juce::int64 position)
    {
        if (reader != nullptr)
            return reader->read (&block, 0, block.getNumSamples(), position, true, true);

        // Nothing pads the demo past its end, so the block must lie wholly inside it and have no
        // more channels than it.
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, demo, channel, (int)position, block.getNumSamples());
        return true;
    }
};

bool openInput (const RenderOptions& options, Input& input, juce::String& error)
{
    if (options.input == juce::File())
    {
        input.demo = makeDemoPhrase (options.demoSampleRate);
        input.name = "the demo phrase";
        input.sampleRate = options.demoSampleRate;
        input.numChannels = input.demo.getNumChannels();
        input.length = input.demo.getNumSamples();
        return true;
    }

    const auto& file = options.input;
    input.name = file.getFullPathName();

    if (file.isDirectory())
    {
        error = "cannot read " + input.name + ": it is a folder";
        return false;
    }

    if (!file.existsAsFile())
    {
        error = "cannot read " + input.name + ": no such file";
        return false;
    }

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    input.reader.reset (formats.createReaderFor (file));

    if (input.reader == nullptr)
    {
        error = "cannot read " + input.name + ": not a WAV or AIFF file this program reads" +
                " (FLAC and Ogg Vorbis are not built in)";
        return false;
    }

    input.sampleRate = input.reader->sampleRate;
    input.numChannels = (int)input.reader->numChannels;
    input.length = std::max<juce::int64> (0, input.reader->lengthInSamples);

    if (input.numChannels != 1 && input.numChannels != 2)
    {
        error =
            input.name + " has " + juce::String (input.numChannels) + " channels: Tavelo takes a mono or stereo input";
        return false;
    }

    // Written as a negated range so that a rate that is not a number is refused as well.
    if (!(input.sampleRate >= lowestSampleRate && input.sampleRate <= highestSampleRate))
    {
        error = input.name + " plays at " + juce::String (input.sampleRate) + " Hz: the rates rendered are " +
                juce::String ((int)lowestSampleRate) + " to " + juce::String ((int)highestSampleRate) + " Hz";
        return false;
    }

    return true;
}

// Streams the input through the plug-in into a two-channel WAV at the input's rate. The callbacks
// hand over input, take output and report progress; the first also notes a read failure, so the
// message can tell it from a write failure.
bool renderAudio (HostedTavelo& tavelo, Input& input, const RenderOptions& options, const juce::File& file,
                  juce::String& error)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
    {
        error = "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return false;
    }

    juce::WavAudioFormat wav;
    // The writer takes over the stream only if it is created. Releasing the unique_ptr before that
    // would leak the stream on failure; not releasing it afterwards would delete it twice.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), input.sampleRate, 2, options.bits, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (options.bits) + "-bit WAV file at " +
                juce::String (input.sampleRate) + " Hz";
        return false;
    }
    stream.release(); // the writer owns it now

    bool readFailed = false;
    // Both must hold: standard error is a terminal, so logs stay free of bars, and the input lasts
    // longer than five seconds, which is 240000 samples at 48 kHz.
    ProgressBar bar (isatty (STDERR_FILENO) && input.length > progressAfterSeconds * input.sampleRate);

    const auto rendered = tavelo.render (
        input.length,
        [&] (juce::AudioBuffer<float>& block, juce::int64 position)
        {
            readFailed = !input.read (block, position);
            return !readFailed;
        },
        [&] (const juce::AudioBuffer<float>& block)
        { return writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()); },
        [&] (juce::int64 done, juce::int64 total) { bar.update (done, total); });

    // The flush runs only after a successful render and brings out write errors that were still
    // pending.
    if (!rendered || !writer->flush())
    {
        error = readFailed ? "cannot read " + input.name + ": the file ends early or is damaged"
                           : "cannot write " + file.getFullPathName() + ": the disk refused the data";
        return false;
    }

    return true;
}

// Returns the status it is given so that a caller can report and leave in one statement.
int fail (int status, const juce::String& message)
{
    std::fprintf (stderr, "tavelo-render: %s\n", message.toRawUTF8());
    return status;
}

} // namespace

// Goes from cheap checks to slow work: options, destinations, input, display, then the plug-in, so
// mistakes show before any rendering. The input is opened before the plug-in because its rate and
// channel count set the plug-in up. Returns the exit status: 0 for success, 1 for a failed render
// or 2 for bad options.
int run (const juce::StringArray& args)
{
    const juce::File defaultBundle (TAVELO_DEFAULT_BUNDLE);
    const auto parsed = parseOptions (args, juce::File::getCurrentWorkingDirectory(), defaultBundle);
    if (parsed.error.isNotEmpty())
        return fail (usageFailure, parsed.error);

    const auto& options = parsed.options;
    if (options.showHelp)
    {
        std::fputs (getHelpText (defaultBundle).toRawUTF8(), stdout);
        return 0;
    }

    juce::String error;
    for (const auto& target : {options.out, options.plot, options.editor})
        if (target != juce::File() && !checkDestination (target, error))
            return fail (renderFailure, error);

    Input input;
    if (!openInput (options, input, error))
        return fail (renderFailure, error);

    if (options.editor != juce::File() && !hasDisplay())
        return fail (renderFailure, "--editor needs an X display and none is open (xvfb-run -a gives one)");

    auto tavelo = HostedTavelo::load (options.bundle, input.sampleRate, options.blockSize, error);
    if (tavelo == nullptr || !tavelo->prepare (input.numChannels, options.iris, options.wet, error))
        return fail (renderFailure, error);

    // From here on each early return destroys this object and deletes the unfinished files.
    PendingFiles pending;

    if (options.out != juce::File() && !renderAudio (*tavelo, input, options, pending.add (options.out), error))
        return fail (renderFailure, error);

    // The plot is measured on the same plug-in instance as the audio and after it, so it shares
    // the iris and wet values given to prepare().
    if (options.plot != juce::File())
    {
        const auto response = measureImpulseResponse (*tavelo);
        const auto image = drawImpulsePlot (response, {input.sampleRate, options.iris, options.wet});
        if (!writePicture (image, pending.add (options.plot), error))
            return fail (renderFailure, error);
    }

    if (options.editor != juce::File())
    {
        const auto image = captureHostedEditor (tavelo->getInstance(), error);
        if (!image.isValid() || !writePicture (image, pending.add (options.editor), error))
            return fail (renderFailure, error);
    }

    // Nothing gets its final name until the requested outputs have all been written, so a failed
    // plot leaves an existing WAV untouched.
    if (!pending.commit (error))
        return fail (renderFailure, error);

    return 0;
}

} // namespace tavelo::render

/** A JUCE application, so that JUCE sets up X the way a host needs it (thread support, and
    error handlers that do not end the process), which it does for applications only. */
class RenderApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "tavelo-render"; }
    const juce::String getApplicationVersion() override { return TAVELO_VERSION; }
    // Several renders may run side by side.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // The whole job runs here, before the message loop starts, and its status becomes the
        // process's exit code; quit() then ends the loop.
        setApplicationReturnValue (tavelo::render::run (getCommandLineParameterArray()));
        quit();
    }

    void shutdown() override {}
};

START_JUCE_APPLICATION (RenderApplication)
