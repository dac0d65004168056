// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/jobs/Batch.h"

#include <sched.h>

#include "render/console/Console.h"
#include "render/files/FileHelpers.h"
#include "render/files/PendingFile.h"
#include "render/hosting/HostedTavelo.h"
#include "render/jobs/JobCollection.h"
#include "render/jobs/MainThreadCalls.h"
#include "render/jobs/RenderSource.h"
#include "render/jobs/SingleRender.h"
#include "render/options/ExitStatus.h"

#include <atomic>
#include <thread>
#include <unistd.h>

namespace tavelo::render::jobs
{

using console::console;
using files::isFolder;
using files::PendingFile;
using hosting::HostedTavelo;
using options::exitRenderFailed;
using options::exitSuccess;
using options::mostJobs;
using options::RenderOptions;

namespace
{

/** The CPUs this process may run on (taskset, a container's CPU set), not every core. */
int usableCpus()
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    // The call fails when the system's CPU mask does not fit into cpu_set_t. The thread library's
    // count then stands in, and since that may be 0 when unknown, it is raised to 1.
    if (::sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        return std::max (1, CPU_COUNT (&allowed));
    return (int)std::max (1u, std::thread::hardware_concurrency());
}

} // namespace

namespace
{

// Returns the status so that a caller can report and leave in one statement.
int fail (const juce::String& message)
{
    console().print (message);
    return exitRenderFailed;
}

} // namespace

// Everything that can stop the whole batch is settled first on the calling thread: the job list,
// clashes, the plug-in instances, the folder. After that the workers take jobs from a shared
// counter while this thread serves their set-up calls, and a failure concerns one file only.
int runBatch (const RenderOptions& options)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::String error;

    JobList list;
    if (!collectJobs (options, list, error))
        return fail (error);

    // Every clash named before anything is rendered, so the user can choose all at once.
    if (!list.clashes.isEmpty())
    {
        for (const auto& clash : list.clashes)
            console().print ("cannot write " + clash + ": it exists already");
        return fail (juce::String (list.clashes.size()) + " of " + juce::String (list.jobs.size()) +
                     " results exist already in " + options.outDir.name +
                     "; nothing rendered (--overwrite replaces them)");
    }

    const auto& jobs = list.jobs;
    const auto cores = usableCpus();
    // Never more workers than files: 3 files on 8 CPUs start 3. A --jobs value replaces the CPU
    // count and is not held to mostJobs here. The result is at least 1, as collectJobs refuses an
    // empty list; without a worker nobody would call finish() and serve() would not return.
    const auto workers = std::min<int> ((int)jobs.size(), options.jobs > 0 ? options.jobs : std::min (cores, mostJobs));

    std::vector<std::unique_ptr<HostedTavelo>> instances;
    for (int i = 0; i < workers; ++i)
    {
        // The rate is only a starting value, since each job prepares its instance again at the
        // rate of its file.
        instances.push_back (HostedTavelo::load (options.bundle, 48000.0, options.blockSize, error));
        if (instances.back() == nullptr)
            return fail (error);
    }

    std::error_code failedToMake;
    // create_directories returns false for a folder that is there already, so that case is tested
    // first.
    if (!isFolder (options.outDir.path) && !std::filesystem::create_directories (options.outDir.path, failedToMake))
        return fail ("cannot write into " + options.outDir.name + ": cannot make the folder");

    // The workers hold references to these locals, so each thread must be joined before this
    // function returns.
    MainThreadCalls mainThread;
    std::atomic<size_t> next{0};
    std::atomic<int> running{workers}, done{0}, failed{0};
    std::atomic<juce::int64> audioMilliseconds{0};

    auto work = [&] (HostedTavelo& tavelo)
    {
        // The atomic increment hands out each index once. With 3 jobs and 2 workers next ends at
        // 5, because each worker takes one index past the end before it stops.
        for (auto index = next++; index < jobs.size(); index = next++)
        {
            const auto& job = jobs[index];
            RenderSource source;
            PendingFile pending;
            juce::StringArray warnings;
            juce::int64 frames = 0;
            juce::String jobError;

            bool ok = source.openFile (job.input, jobError);
            // The call blocks until the function has run, so the lambda may refer to this worker's
            // locals and ok is set when it returns.
            if (ok)
                mainThread.call (
                    [&] {
                        ok = tavelo.prepare (source.getSampleRate(), source.getNumChannels(), options.iris, options.wet,
                                             jobError);
                    });
            // The result is committed only after a complete render. The per-file progress bar
            // stays off, as the files in work share one progress line.
            ok = ok && renderInto (tavelo, source, options, pending, job.output, false, frames, warnings, jobError) &&
                 pending.commit (jobError);

            for (const auto& warning : warnings)
                console().print (warning);
            // Whole milliseconds let the workers add to one integer: 441000 frames at 44100 Hz
            // count as 10000.
            if (ok)
                audioMilliseconds += (juce::int64)std::llround (1000.0 * (double)frames / source.getSampleRate());
            else
            {
                console().print (jobError);
                ++failed;
            }
            ++done;
        }

        // Exactly one worker sees 0, the last to leave, and by then no set-up call can be waiting.
        if (--running == 0)
            mainThread.finish();
    };

    std::vector<std::thread> threads;
    // std::ref is needed because a thread would otherwise copy its argument.
    for (auto& instance : instances)
        threads.emplace_back (work, std::ref (*instance));

    const bool onTerminal = isatty (STDERR_FILENO) != 0;
    auto showProgress = [&]
    {
        if (onTerminal)
            console().progress ("tavelo-render: " + juce::String (done.load()) + " of " + juce::String (jobs.size()) +
                                " files (" + juce::String (workers) + " at once)" +
                                (failed > 0 ? ", " + juce::String (failed.load()) + " failed" : juce::String()));
    };
    showProgress();
    // Must come before the joins: a worker that waits for its set-up call would never end if this
    // thread were waiting for the worker.
    mainThread.serve (showProgress);

    for (auto& thread : threads)
        thread.join();
    // The last tick may be older than the last finished file, so the final count is drawn once
    // more.
    showProgress();
    console().endProgress();

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto audioSeconds = (double)audioMilliseconds.load() / 1000.0;
    const auto rendered = (int)jobs.size() - failed;
    // The floor of a millisecond avoids a division by zero. An hour of audio in 60 s reads 1.000
    // hours and 60.0 times real time.
    console().print (juce::String (rendered) + " of " + juce::String (jobs.size()) + " files rendered into " +
                     options.outDir.name + ": " + juce::String (audioSeconds / 3600.0, 3) + " hours of audio in " +
                     juce::String (seconds, 1) + " s, " + juce::String (audioSeconds / std::max (seconds, 1.0e-3), 1) +
                     " times real time, " + juce::String (workers) + " at once" +
                     (failed > 0 ? "; " + juce::String (failed.load()) + " failed" : juce::String()) +
                     describeLeftOut (list));

    return failed > 0 ? exitRenderFailed : exitSuccess;
}

} // namespace tavelo::render::jobs
