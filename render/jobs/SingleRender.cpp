// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/jobs/SingleRender.h"

#include "render/console/Console.h"
#include "render/console/ProgressBar.h"
#include "render/files/FileHelpers.h"
#include "render/files/PendingFile.h"
#include "render/hosting/HostedEditorCapture.h"
#include "render/hosting/HostedTavelo.h"
#include "render/hosting/ImpulsePlot.h"
#include "render/jobs/RenderSource.h"
#include "render/options/ExitStatus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavelo::render::jobs
{

using console::console;
using console::ProgressBar;
using files::checkDestination;
using files::createUnnamedFile;
using files::describeWriteError;
using files::identify;
using files::identifyDescriptor;
using files::NamedPath;
using files::PendingFile;
using files::readAll;
using files::shownFileName;
using files::SoundFileWriter;
using files::writeAll;
using files::writePicture;
using hosting::captureHostedEditor;
using hosting::drawImpulsePlot;
using hosting::hasDisplay;
using hosting::HostedTavelo;
using hosting::measureImpulseResponse;
using options::exitRenderFailed;
using options::exitSuccess;
using options::RenderOptions;
using options::standardOutputName;

namespace
{

// Renders a source through the plug-in into a sound file, for a single command or for one job of a
// batch. The single command checks its destinations first, then opens the source and prepares one
// instance, which serves the audio, the plot and the editor picture in turn. Results wait in
// pending files or in an unnamed file until all of them are made, and only then are they committed
// or sent. Warnings are collected on the way and printed at the end.
constexpr double progressAfterSeconds = 5.0;

/** An open file descriptor, closed when it goes. */
struct Descriptor
{
    // -1 stands for no descriptor. The struct owns what it holds, so it must not be copied: both
    // copies would close the same number.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

// The advice depends on the cause. Lowering --iris is suggested only when the input is not itself
// the reason, and a FLAC result needs a change to .wav as well, not just more bits.
juce::String describeClipping (const SoundFileWriter& writer, const RenderSource& source, const RenderOptions& options,
                               const juce::String& name)
{
    // With the direct sound in, an input beyond full scale clips whatever the echo level.
    const bool inputClips = !options.wet && source.getPeak() > 1.0f;
    // Peaks are given relative to full scale: a peak of 2.0 reads 6.0 dBFS.
    return "warning: " + juce::String (writer.getClippedSamples()) + " samples clipped in " + name + " (peak " +
           juce::String (juce::Decibels::gainToDecibels (writer.getPeak()), 1) + " dBFS); " +
           (options.flac ? "a .wav result with --bits 32" : "--bits 32") + " keeps them" +
           (inputClips ? juce::String ("; the input itself goes beyond full scale (peak ") +
                             juce::String (juce::Decibels::gainToDecibels (source.getPeak()), 1) + " dBFS)"
                       : juce::String (", or lower --iris"));
}

int fail (const juce::String& message)
{
    console().print (message);
    return exitRenderFailed;
}

/** Copies the whole file fd to standard output. A reader that has gone ends the program
    as SIGPIPE does (status 141), also when the signal is ignored. */
bool copyToStandardOutput (int fd, juce::String& error)
{
    char buffer[1 << 16];
    // The offset is passed explicitly because fd shares its file position with the duplicate that
    // was written through. A file of 150000 bytes goes out as 65536, 65536 and 18928 bytes, and
    // the read that returns 0 ends the loop.
    for (juce::int64 at = 0;;)
    {
        const auto got = readAll (fd, buffer, sizeof (buffer), at);
        if (got == 0)
            return true;
        if (!writeAll (STDOUT_FILENO, buffer, got))
        {
            if (errno == EPIPE)
                std::_Exit (128 + SIGPIPE);
            error = "cannot write " + juce::String (standardOutputName) + ": " + describeWriteError (errno);
            return false;
        }
        at += (juce::int64)got;
    }
}

} // namespace

bool renderInto (HostedTavelo& tavelo, RenderSource& source, const RenderOptions& options, PendingFile& pending,
                 const NamedPath& target, bool showProgress, juce::int64& framesRead, juce::StringArray& warnings,
                 juce::String& error)
{
    // Only creates the file. The caller keeps pending and must commit it once this function has
    // returned true.
    const auto fd = pending.create (target.path, target.name, error);
    if (fd < 0)
        return false;

    return renderToDescriptor (tavelo, source, options, fd, target.name, showProgress, framesRead, warnings, error);
}

bool renderToDescriptor (HostedTavelo& tavelo, RenderSource& source, const RenderOptions& options, int fd,
                         const juce::String& name, bool showProgress, juce::int64& framesRead,
                         juce::StringArray& warnings, juce::String& error)
{
    // The result is longer than the input by the tail. An unknown input length stays -1 and is
    // passed on as unknown.
    const auto expected = source.expectedLength();
    auto writer = SoundFileWriter::create (fd, name, source.getSampleRate(),
                                           expected < 0 ? -1 : expected + tavelo.getTailSamples(),
                                           {options.flac, options.bits, options.dither}, error);
    if (writer == nullptr)
        return false;

    // Short work gets no bar: at 48000 Hz it appears above 240000 frames. An input of unknown
    // length gets one, since it may be long.
    ProgressBar bar (showProgress && (expected < 0 || expected > progressAfterSeconds * source.getSampleRate()));
    int writeErrno = 0;

    const auto rendered = tavelo.render (
        expected, [&] (juce::AudioBuffer<float>& block, juce::int64 position) { return source.read (block, position); },
        [&] (const juce::AudioBuffer<float>& block)
        {
            // Cleared first, so that a value of 0 after a failed write means that no system error
            // was given. The value is saved at once because later calls may change errno before
            // the message is made.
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

    // Finishing can still fail, and then the result counts as not written.
    if (!writer->finish (error))
        return false;

    // The demo has no reader and no header to compare with, so these checks concern files only.
    if (auto* reader = source.getReader())
    {
        const auto claimed = reader->getClaimedFrames();
        // An input without a frame is an error even though a result has been written by now.
        // Returning false keeps the caller from committing it.
        if (framesRead == 0)
        {
            error = "cannot read " + source.getName() + ": it holds no audio" +
                    (claimed > 0 ? " (its header claims " + juce::String (claimed) + " frames)" : juce::String());
            return false;
        }

        // A header that claims 96000 frames at 48000 Hz over 48000 real ones is reported as 2.000
        // s against 1.000 s. The render still succeeds with what was there.
        if (claimed > framesRead)
            warnings.add ("warning: " + source.getName() + " is cut short: its header claims " +
                          juce::String (claimed) + " frames (" + describeLength (claimed, source.getSampleRate()) +
                          ") but it holds " + juce::String (framesRead) + " (" +
                          describeLength (framesRead, source.getSampleRate()) + "); rendered what it holds");
        if (const auto leftOut = reader->finishReading(); leftOut.isNotEmpty())
            warnings.add (leftOut);
    }

    if (writer->getClippedSamples() > 0)
        warnings.add (describeClipping (*writer, source, options, name));

    return true;
}

int runSingleRender (const RenderOptions& options)
{
    juce::String error;
    // An empty path means that this result was not asked for, and the loops below skip it.
    const NamedPath targets[] = {
        options.out, {options.plot, shownFileName (options.plot)}, {options.editor, shownFileName (options.editor)}};

    for (const auto& target : targets)
        if (!target.path.empty() && !checkDestination (target.path, target.name, error))
            return fail (error);
    if (options.outToStandardOutput && isatty (STDOUT_FILENO) != 0)
        return fail ("--out - writes a WAV to standard output, which is a terminal: pipe it into a program "
                     "or redirect it into a file");

    // Refused before anything is read or written: a render over its own input would read
    // the file it is replacing.
    if (!options.inputs.empty())
        if (const auto input = identify (options.inputs[0].path))
        {
            // input holds a value here, so a target for which identify finds none compares as
            // different.
            for (const auto& target : targets)
                if (!target.path.empty() && identify (target.path) == input)
                    return fail ("cannot write " + target.name + ": it is the input " + options.inputs[0].name +
                                 "; give another --out");
            // Covers a shell redirection onto the input file, where no target path would show the
            // conflict.
            if (options.outToStandardOutput && identifyDescriptor (STDOUT_FILENO) == input)
                return fail ("cannot write standard output: it is the input " + options.inputs[0].name);
        }

    RenderSource source;
    if (options.inputs.empty())
        source.openDemo (options.demoSampleRate);
    else if (!source.openFile (options.inputs[0], error))
        return fail (error);

    // Asked before the plug-in is loaded, so that a long render does not end in this failure.
    if (!options.editor.empty() && !hasDisplay())
        return fail ("--editor needs an X display and none is open (xvfb-run -a gives one)");

    auto tavelo = HostedTavelo::load (options.bundle, source.getSampleRate(), options.blockSize, error);
    if (tavelo == nullptr ||
        !tavelo->prepare (source.getSampleRate(), source.getNumChannels(), options.iris, options.wet, error))
        return fail (error);

    // Declared outside the blocks below so that all three live until the commits at the end.
    PendingFile audio, plot, editor;
    juce::StringArray warnings;

    if (!options.out.path.empty())
    {
        juce::int64 frames = 0;
        if (!renderInto (*tavelo, source, options, audio, options.out, isatty (STDERR_FILENO) != 0, frames, warnings,
                         error))
            return fail (error);
    }

    // To standard output: rendered into a file of no name first, so that only a whole
    // result is sent.
    Descriptor unnamed;
    if (options.outToStandardOutput)
    {
        juce::int64 frames = 0;
        const auto fd = createUnnamedFile (error);
        if (fd < 0)
            return fail ("cannot write " + juce::String (standardOutputName) + ": " + error);
        // Handed over at once, so each return from here on closes the file.
        unnamed.fd = fd;
        // The writer gets a duplicate, so the original stays open for the copy at the end whatever
        // happens to the writer's descriptor.
        if (!renderToDescriptor (*tavelo, source, options, ::dup (fd), options.out.name, isatty (STDERR_FILENO) != 0,
                                 frames, warnings, error))
            return fail (error);
    }

    if (!options.plot.empty())
    {
        // Uses the instance that has just rendered the audio; the measurement restarts it first.
        const auto response = measureImpulseResponse (*tavelo);
        const auto image = drawImpulsePlot (response, {source.getSampleRate(), options.iris, options.wet});
        if (!writePicture (image, plot, options.plot, error))
            return fail (error);
    }

    if (!options.editor.empty())
    {
        const auto image = captureHostedEditor (tavelo->getInstance(), error);
        if (!image.isValid() || !writePicture (image, editor, options.editor, error))
            return fail (error);
    }

    // Nothing is committed until every result exists, so a failed plot leaves the audio
    // uncommitted too. The loop also reaches files that were never created, so commit must accept
    // those.
    for (auto* pending : {&audio, &plot, &editor})
        if (!pending->commit (error))
            return fail (error);
    // Comes after the commits because bytes sent to standard output cannot be taken back.
    if (options.outToStandardOutput && !copyToStandardOutput (unnamed.fd, error))
        return fail (error);

    // Reached only on success; after a failure the error is printed alone.
    for (const auto& warning : warnings)
        console().print (warning);

    return exitSuccess;
}

} // namespace tavelo::render::jobs
