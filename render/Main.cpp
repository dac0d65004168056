// tavelo-render: renders audio through the Tavelo VST3 plug-in, hosted as a DAW hosts it.
#include "DefaultBundle.h"
#include "DemoPhrase.h"
#include "HostedEditorCapture.h"
#include "HostedTavelo.h"
#include "ImpulsePlot.h"
#include "PendingFile.h"
#include "RenderOptions.h"
#include "SoundFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavelo::render
{

namespace
{

constexpr int usageFailure = 2;
constexpr int renderFailure = 1;
constexpr double progressAfterSeconds = 5.0;

/** Prints whole lines on stderr, one thread at a time, clearing a progress line first. */
class Messages
{
public:
    void print (const juce::String& line)
    {
        const std::scoped_lock lock (mutex);
        if (progressShown)
            std::fputs ("\r\033[K", stderr);
        progressShown = false;
        std::fprintf (stderr, "tavelo-render: %s\n", line.toRawUTF8());
    }

    void progress (const juce::String& line)
    {
        const std::scoped_lock lock (mutex);
        std::fprintf (stderr, "\r\033[K%s", line.toRawUTF8());
        std::fflush (stderr);
        progressShown = true;
    }

    void endProgress()
    {
        const std::scoped_lock lock (mutex);
        if (progressShown)
            std::fputs ("\n", stderr);
        progressShown = false;
    }

private:
    std::mutex mutex;
    bool progressShown = false;
};

Messages messages;

/** A bar on the terminal, redrawn when the whole percentage changes. */
class ProgressBar
{
public:
    explicit ProgressBar (bool shown)
        : enabled (shown)
    {
    }

    ~ProgressBar()
    {
        if (lastPercent >= 0)
            messages.endProgress();
    }

    void update (juce::int64 done, juce::int64 total)
    {
        const auto percent = total > 0 ? (int)(done * 100 / total) : 100;
        if (!enabled || percent == lastPercent)
            return;

        lastPercent = percent;
        constexpr int width = 40;
        const auto filled = percent * width / 100;
        messages.progress ("tavelo-render [" + juce::String::repeatedString ("#", filled) +
                           juce::String::repeatedString (".", width - filled) + "] " +
                           juce::String (percent).paddedLeft (' ', 3) + "%");
    }

private:
    bool enabled;
    int lastPercent = -1;
};

/** Device and inode: the same file however its path is spelled, through symbolic links too. */
std::optional<std::pair<dev_t, ino_t>> identify (const juce::File& file)
{
    struct stat info = {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return std::make_pair (info.st_dev, info.st_ino);
}

bool checkDestination (const juce::File& file, const juce::String& name, juce::String& error)
{
    const auto folder = followLinks (file).getParentDirectory();

    if (!folder.isDirectory())
        error = "cannot write " + name + ": the folder " + folder.getFullPathName() + " does not exist";
    else if (file.isDirectory())
        error = "cannot write " + name + ": it is a folder";
    else if (!folder.hasWriteAccess())
        error = "cannot write " + name + ": no permission to write in " + folder.getFullPathName();

    return error.isEmpty() && mayReplace (file, name, error);
}

bool writeAll (int fd, const void* data, size_t size)
{
    for (auto* bytes = static_cast<const char*> (data); size > 0;)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= (size_t)written;
    }
    return true;
}

bool writePicture (const juce::Image& image, PendingFile& pending, const juce::File& target, juce::String& error)
{
    const auto name = target.getFileName();
    juce::MemoryOutputStream png;
    if (!juce::PNGImageFormat().writeImageToStream (image, png))
    {
        error = "cannot write " + name + ": the picture would not encode";
        return false;
    }

    const auto fd = pending.create (target, name, error);
    if (fd < 0)
        return false;

    errno = 0;
    const bool written = writeAll (fd, png.getData(), png.getDataSize()) && ::fsync (fd) == 0;
    const auto why = errno;
    ::close (fd);
    if (!written)
        error = "cannot write " + name + ": " + describeWriteError (why);
    return written;
}

/** What is rendered: an audio file, or the demo phrase in memory. */
struct Source
{
    std::unique_ptr<SoundFileReader> reader;
    juce::AudioBuffer<float> demo;
    juce::String name;
    double sampleRate = 0.0;
    int numChannels = 0;

    int read (juce::AudioBuffer<float>& block, juce::int64 position)
    {
        if (reader != nullptr)
            return reader->read (block);

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.copyFrom (channel, 0, demo, channel, (int)position, block.getNumSamples());
        return block.getNumSamples();
    }

    juce::int64 expectedLength() const
    {
        return reader != nullptr ? reader->getExpectedFrames() : demo.getNumSamples();
    }
};

bool openFile (const juce::File& file, const juce::String& name, Source& source, juce::String& error)
{
    source.name = name;

    if (file.isDirectory())
    {
        error = "cannot read " + name + ": it is a folder";
        return false;
    }

    if (!file.exists())
    {
        error = "cannot read " + name + ": no such file";
        return false;
    }

    source.reader = SoundFileReader::open (file, name, error);
    if (source.reader == nullptr)
        return false;

    source.sampleRate = source.reader->getSampleRate();
    source.numChannels = source.reader->getNumChannels();

    if (source.numChannels != 1 && source.numChannels != 2)
    {
        error = name + " has " + juce::String (source.numChannels) + " channels: Tavelo takes a mono or stereo input";
        return false;
    }

    if (!(source.sampleRate >= lowestSampleRate && source.sampleRate <= highestSampleRate))
    {
        error = name + " plays at " + juce::String (source.sampleRate) + " Hz: the rates rendered are " +
                juce::String ((int)lowestSampleRate) + " to " + juce::String ((int)highestSampleRate) + " Hz";
        return false;
    }

    return true;
}

juce::String describeLength (juce::int64 frames, double sampleRate)
{
    const auto seconds = (double)frames / sampleRate;
    if (seconds < 60.0)
        return juce::String (seconds, 3) + " s";
    if (seconds < 3600.0)
        return juce::String (seconds / 60.0, 1) + " min";
    return juce::String (seconds / 3600.0, 2) + " h";
}

/** Renders source through tavelo into a pending file for target; the warnings it earns
    (a file shorter than its header says, clipped samples) are added to warnings. */
bool renderInto (HostedTavelo& tavelo, Source& source, const RenderOptions& options, PendingFile& pending,
                 const juce::File& target, const juce::String& name, bool showProgress, juce::int64& framesRead,
                 juce::StringArray& warnings, juce::String& error)
{
    const auto fd = pending.create (target, name, error);
    if (fd < 0)
        return false;

    const auto expected = source.expectedLength();
    auto writer =
        SoundFileWriter::create (fd, name, source.sampleRate, expected < 0 ? -1 : expected + tavelo.getTailSamples(),
                                 {options.flac, options.bits, options.dither}, error);
    if (writer == nullptr)
        return false;

    ProgressBar bar (showProgress && (expected < 0 || expected > progressAfterSeconds * source.sampleRate));
    int writeErrno = 0;

    const auto rendered = tavelo.render (
        expected, [&] (juce::AudioBuffer<float>& block, juce::int64 position) { return source.read (block, position); },
        [&] (const juce::AudioBuffer<float>& block)
        {
            errno = 0;
            if (writer->write (block))
                return true;
            writeErrno = errno;
            return false;
        },
        [&] (juce::int64 done, juce::int64 total) { bar.update (done, total); }, &framesRead);

    if (!rendered)
    {
        error = "cannot write " + name + ": " +
                (writeErrno != 0 ? describeWriteError (writeErrno) : juce::String ("the disk refused the data"));
        return false;
    }

    if (!writer->finish (error))
        return false;

    if (source.reader != nullptr)
    {
        const auto claimed = source.reader->getClaimedFrames();
        if (framesRead == 0)
        {
            error = "cannot read " + source.name + ": it holds no audio" +
                    (claimed > 0 ? " (its header claims " + juce::String (claimed) + " frames)" : juce::String());
            return false;
        }

        if (claimed > framesRead)
            warnings.add ("warning: " + source.name + " is cut short: its header claims " + juce::String (claimed) +
                          " frames (" + describeLength (claimed, source.sampleRate) + ") but it holds " +
                          juce::String (framesRead) + " (" + describeLength (framesRead, source.sampleRate) +
                          "); rendered what it holds");
        if (const auto leftOut = source.reader->finishReading(); leftOut.isNotEmpty())
            warnings.add (leftOut);
    }

    if (const auto clipped = writer->getClippedSamples(); clipped > 0)
        warnings.add ("warning: " + juce::String (clipped) + " samples clipped in " + name + " (peak " +
                      juce::String (juce::Decibels::gainToDecibels (writer->getPeak()), 1) + " dBFS); " +
                      (options.flac ? "a .wav result with --bits 32" : "--bits 32") + " keeps them, or lower --iris");

    return true;
}

int fail (int status, const juce::String& message)
{
    messages.print (message);
    return status;
}

/** Runs functions that worker threads hand over on the thread that calls serve(): the
    plug-in is set up on the message thread, as hosts do, while it processes on the workers. */
class MainThreadCalls
{
public:
    void call (const std::function<void()>& function)
    {
        std::unique_lock lock (mutex);
        Request request{&function};
        queue.push_back (&request);
        wake.notify_all();
        answered.wait (lock, [&] { return request.done; });
    }

    /** Serves calls until finish(); tick runs about five times a second in between. */
    void serve (const std::function<void()>& tick)
    {
        std::unique_lock lock (mutex);
        while (true)
        {
            wake.wait_for (lock, std::chrono::milliseconds (200), [this] { return !queue.empty() || finished; });
            while (!queue.empty())
            {
                auto* request = queue.front();
                queue.pop_front();
                lock.unlock();
                (*request->function)();
                lock.lock();
                request->done = true;
                answered.notify_all();
            }
            if (finished)
                return;
            lock.unlock();
            tick();
            lock.lock();
        }
    }

    void finish()
    {
        const std::scoped_lock lock (mutex);
        finished = true;
        wake.notify_all();
    }

private:
    struct Request
    {
        const std::function<void()>* function;
        bool done = false;
    };

    std::mutex mutex;
    std::condition_variable wake, answered;
    std::deque<Request*> queue;
    bool finished = false;
};

struct Job
{
    juce::File input, output;
    juce::String inputName, outputName;
};

/** The jobs for --out-dir: each input file, and each audio file directly in an input folder. */
bool collectJobs (const RenderOptions& options, std::vector<Job>& jobs, int& skipped, juce::String& error)
{
    std::map<juce::String, juce::String> outputs; // output name -> the input that renders to it
    std::vector<std::pair<dev_t, ino_t>> inputIdentities;

    auto add = [&] (const juce::File& input, const juce::String& inputName)
    {
        Job job{input, {}, inputName, {}};
        job.output = options.outDir.getChildFile (input.getFileNameWithoutExtension() + ".wav");
        job.outputName = options.outDirName.trimCharactersAtEnd ("/") + "/" + job.output.getFileName();
        if (const auto identity = identify (input))
            inputIdentities.push_back (*identity);

        const auto [place, added] = outputs.emplace (job.outputName, inputName);
        if (!added)
        {
            error = place->second + " and " + inputName + " would both render to " + job.outputName;
            return false;
        }
        jobs.push_back (job);
        return true;
    };

    for (int i = 0; i < options.inputs.size(); ++i)
    {
        const auto& input = options.inputs.getReference (i);
        if (!input.isDirectory())
        {
            if (!add (input, options.inputNames[i]))
                return false;
            continue;
        }

        auto files = input.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
        files.sort();
        for (const auto& file : files)
        {
            if (file.isHidden())
                continue;

            juce::String ignored;
            if (!hasAudioFileExtension (file) && SoundFileReader::open (file, {}, ignored) == nullptr)
            {
                ++skipped;
                continue;
            }
            if (!add (file, options.inputNames[i].trimCharactersAtEnd ("/") + "/" + file.getFileName()))
                return false;
        }
    }

    for (const auto& job : jobs)
    {
        const auto identity = identify (job.output);
        if (identity && std::find (inputIdentities.begin(), inputIdentities.end(), *identity) != inputIdentities.end())
        {
            error = "cannot write " + job.outputName + ": it is an input; give another --out-dir";
            return false;
        }
    }

    if (jobs.empty())
        error = "no audio files to render in " + options.inputNames.joinIntoString (", ");
    return error.isEmpty();
}

int runBatch (const RenderOptions& options)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::String error;

    std::vector<Job> jobs;
    int skipped = 0;
    if (!collectJobs (options, jobs, skipped, error))
        return fail (renderFailure, error);

    const auto cores = (int)std::max (1u, std::thread::hardware_concurrency());
    const auto workers = std::min<int> ((int)jobs.size(), options.jobs > 0 ? options.jobs : std::min (cores, mostJobs));

    std::vector<std::unique_ptr<HostedTavelo>> instances;
    for (int i = 0; i < workers; ++i)
    {
        instances.push_back (HostedTavelo::load (options.bundle, 48000.0, options.blockSize, error));
        if (instances.back() == nullptr)
            return fail (renderFailure, error);
    }

    if (!options.outDir.isDirectory() && !options.outDir.createDirectory())
        return fail (renderFailure, "cannot write into " + options.outDirName + ": cannot make the folder");

    MainThreadCalls mainThread;
    std::atomic<size_t> next{0};
    std::atomic<int> running{workers}, done{0}, failed{0};
    std::atomic<juce::int64> audioMilliseconds{0};

    auto work = [&] (HostedTavelo& tavelo)
    {
        for (auto index = next++; index < jobs.size(); index = next++)
        {
            const auto& job = jobs[index];
            Source source;
            PendingFile pending;
            juce::StringArray warnings;
            juce::int64 frames = 0;
            juce::String jobError;

            bool ok = openFile (job.input, job.inputName, source, jobError);
            if (ok)
                mainThread.call (
                    [&] {
                        ok =
                            tavelo.prepare (source.sampleRate, source.numChannels, options.iris, options.wet, jobError);
                    });
            ok = ok &&
                 renderInto (tavelo, source, options, pending, job.output, job.outputName, false, frames, warnings,
                             jobError) &&
                 pending.commit (jobError);

            for (const auto& warning : warnings)
                messages.print (warning);
            if (ok)
                audioMilliseconds += (juce::int64)std::llround (1000.0 * (double)frames / source.sampleRate);
            else
            {
                messages.print (jobError);
                ++failed;
            }
            ++done;
        }

        if (--running == 0)
            mainThread.finish();
    };

    std::vector<std::thread> threads;
    for (auto& instance : instances)
        threads.emplace_back (work, std::ref (*instance));

    const bool onTerminal = isatty (STDERR_FILENO) != 0;
    auto showProgress = [&]
    {
        if (onTerminal)
            messages.progress ("tavelo-render: " + juce::String (done.load()) + " of " + juce::String (jobs.size()) +
                               " files (" + juce::String (workers) + " at once)" +
                               (failed > 0 ? ", " + juce::String (failed.load()) + " failed" : juce::String()));
    };
    showProgress();
    mainThread.serve (showProgress);

    for (auto& thread : threads)
        thread.join();
    showProgress();
    messages.endProgress();

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto audioSeconds = (double)audioMilliseconds.load() / 1000.0;
    const auto rendered = (int)jobs.size() - failed;
    messages.print (
        juce::String (rendered) + " of " + juce::String (jobs.size()) + " files rendered into " + options.outDirName +
        ": " + juce::String (audioSeconds / 3600.0, 3) + " hours of audio in " + juce::String (seconds, 1) + " s, " +
        juce::String (audioSeconds / std::max (seconds, 1.0e-3), 1) + " times real time, " + juce::String (workers) +
        " at once" + (failed > 0 ? "; " + juce::String (failed.load()) + " failed" : juce::String()) +
        (skipped > 0 ? "; " + juce::String (skipped) + " other files (not audio) left out" : juce::String()));

    return failed > 0 ? renderFailure : 0;
}

} // namespace

int run (const juce::StringArray& args)
{
    const auto defaultBundle = findDefaultBundle (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                                                  juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                  juce::String (TAVELO_DEFAULT_BUNDLE));
    const auto parsed = parseOptions (args, juce::File::getCurrentWorkingDirectory(), defaultBundle);
    if (parsed.error.isNotEmpty())
        return fail (usageFailure, parsed.error);

    const auto& options = parsed.options;
    if (options.showHelp)
    {
        std::fputs (getHelpText (defaultBundle).toRawUTF8(), stdout);
        return 0;
    }

    installStopHandlers();

    if (options.outDir != juce::File())
        return runBatch (options);

    juce::String error;
    const struct
    {
        juce::File file;
        juce::String name;
    } targets[] = {{options.out, options.outName},
                   {options.plot, options.plot.getFileName()},
                   {options.editor, options.editor.getFileName()}};

    for (const auto& target : targets)
        if (target.file != juce::File() && !checkDestination (target.file, target.name, error))
            return fail (renderFailure, error);

    // Refused before anything is read or written: a render over its own input would read
    // the file it is replacing.
    if (!options.inputs.isEmpty())
        if (const auto input = identify (options.inputs[0]))
            for (const auto& target : targets)
                if (target.file != juce::File() && identify (target.file) == input)
                    return fail (renderFailure, "cannot write " + target.name + ": it is the input " +
                                                    options.inputNames[0] + "; give another --out");

    Source source;
    if (options.inputs.isEmpty())
    {
        source.demo = makeDemoPhrase (options.demoSampleRate);
        source.name = "the demo phrase";
        source.sampleRate = options.demoSampleRate;
        source.numChannels = source.demo.getNumChannels();
    }
    else if (!openFile (options.inputs[0], options.inputNames[0], source, error))
    {
        return fail (renderFailure, error);
    }

    if (options.editor != juce::File() && !hasDisplay())
        return fail (renderFailure, "--editor needs an X display and none is open (xvfb-run -a gives one)");

    auto tavelo = HostedTavelo::load (options.bundle, source.sampleRate, options.blockSize, error);
    if (tavelo == nullptr || !tavelo->prepare (source.sampleRate, source.numChannels, options.iris, options.wet, error))
        return fail (renderFailure, error);

    PendingFile audio, plot, editor;
    juce::StringArray warnings;

    if (options.out != juce::File())
    {
        juce::int64 frames = 0;
        if (!renderInto (*tavelo, source, options, audio, options.out, options.outName, isatty (STDERR_FILENO) != 0,
                         frames, warnings, error))
            return fail (renderFailure, error);
    }

    if (options.plot != juce::File())
    {
        const auto response = measureImpulseResponse (*tavelo);
        const auto image = drawImpulsePlot (response, {source.sampleRate, options.iris, options.wet});
        if (!writePicture (image, plot, options.plot, error))
            return fail (renderFailure, error);
    }

    if (options.editor != juce::File())
    {
        const auto image = captureHostedEditor (tavelo->getInstance(), error);
        if (!image.isValid() || !writePicture (image, editor, options.editor, error))
            return fail (renderFailure, error);
    }

    for (auto* pending : {&audio, &plot, &editor})
        if (!pending->commit (error))
            return fail (renderFailure, error);

    for (const auto& warning : warnings)
        messages.print (warning);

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
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (tavelo::render::run (getCommandLineParameterArray()));
        quit();
    }

    void shutdown() override {}
};

START_JUCE_APPLICATION (RenderApplication)
