// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/files/PendingFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo::render::files
{

namespace
{

/** The temporary files that exist, where a signal handler can reach them: fixed storage,
    lock-free flags, nothing allocated. */
struct Slot
{
    std::atomic<int> state{0}; // free, taken, or holding the path of a file that may exist
    char path[4096] = {};
};

constexpr int taken = 1, live = 2;
std::array<Slot, 256> slots;
std::mutex slotLock;
std::atomic<mode_t> creationMask{022};

static_assert (std::atomic<int>::is_always_lock_free);

/** Signals that end the process by default: those sent to it, and the faults it causes. */
constexpr int stoppingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
                                   SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
constexpr int faultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

/** The handling each signal had before, for the faults to go on to; indexed by signal. */
std::array<struct sigaction, 65> earlierActions{};

void deletePendingFiles()
{
    // Only async-signal-safe calls here.
    for (auto& slot : slots)
        if (slot.state.load() == live)
            ::unlink (slot.path);
}

extern "C" void deletePendingFilesAndStop (int signalNumber) // NOLINT(clang-diagnostic-missing-prototypes)
{
    deletePendingFiles();
    ::_exit (128 + signalNumber);
}

extern "C" void deletePendingFilesAndFault (int signalNumber) // NOLINT(clang-diagnostic-missing-prototypes)
{
    deletePendingFiles();

    // The earlier handling (the default, which dumps core, or a sanitizer's report) takes
    // over: the signal, blocked while this runs, arrives again as this returns.
    ::sigaction (signalNumber, &earlierActions[(size_t)signalNumber], nullptr);
    ::raise (signalNumber);
}

void handle (int signalNumber, void (*handler) (int))
{
    struct sigaction earlier = {};
    if (::sigaction (signalNumber, nullptr, &earlier) != 0 || earlier.sa_handler == SIG_IGN)
        return; // ignored by whoever started the program: it stays so

    if ((size_t)signalNumber < earlierActions.size())
        earlierActions[(size_t)signalNumber] = earlier;

    struct sigaction action = {};
    action.sa_handler = handler;
    sigfillset (&action.sa_mask);
    ::sigaction (signalNumber, &action, nullptr);
}

} // namespace

void installStopHandlers()
{
    const auto mask = ::umask (0);
    ::umask (mask);
    creationMask = mask;

    for (const auto signalNumber : stoppingSignals)
        handle (signalNumber, deletePendingFilesAndStop);
    for (auto signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        handle (signalNumber, deletePendingFilesAndStop);
    for (const auto signalNumber : faultSignals)
        handle (signalNumber, deletePendingFilesAndFault);

    // A write past the file size limit then fails with EFBIG, and the render says so.
    std::signal (SIGXFSZ, SIG_IGN);
}

std::filesystem::path followLinks (const std::filesystem::path& file)
{
    auto path = file;
    std::error_code failed;
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink (path, failed); ++hops)
    {
        char resolved[PATH_MAX];
        if (::realpath (path.c_str(), resolved) != nullptr)
            return resolved;
        // Dangling: followed a link at a time.
        const auto linked = std::filesystem::read_symlink (path, failed);
        if (failed)
            break;
        path = (path.parent_path() / linked).lexically_normal();
    }
    return path;
}

bool mayReplace (const std::filesystem::path& target, const juce::String& name, juce::String& error)
{
    const auto path = followLinks (target);
    struct stat status = {};
    if (::stat (path.c_str(), &status) != 0)
        return true;

    // Renaming onto a device, a pipe or a socket would replace it (as root, /dev/null too).
    if (!S_ISREG (status.st_mode) && !S_ISDIR (status.st_mode))
    {
        error = "cannot write " + name + ": it is not a regular file (a device, pipe or socket)";
        return false;
    }

    if (::faccessat (AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
        return true;

    const auto why = errno;
    char mode[16];
    std::snprintf (mode, sizeof (mode), "%04o", (unsigned)(status.st_mode & 07777));
    error = "cannot write " + name + ": " +
            (why == EROFS ? juce::String ("the file system is read-only")
                          : "no permission to write it (mode " + juce::String (mode) + ")");
    return false;
}

juce::String describeWriteError (int errorNumber)
{
    juce::String text (std::strerror (errorNumber));
    struct rlimit limit = {};
    if (errorNumber == EFBIG && ::getrlimit (RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        text << " (over the file size limit of " << juce::String ((juce::int64)limit.rlim_cur)
             << " bytes set by ulimit -f)";
    return text;
}

int PendingFile::create (const std::filesystem::path& file, const juce::String& userName, juce::String& error)
{
    jassert (slot < 0);
    target = followLinks (file);
    name = userName;

    if (!mayReplace (target, name, error))
        return -1;

    struct stat existing = {};
    const bool replacing = ::stat (target.c_str(), &existing) == 0;

    // A short name of its own, not one made from the target's: any name the file system
    // takes for the target must work, up to its longest.
    const auto pattern = (target.parent_path() / ".tavelo-XXXXXX").native();
    if (pattern.size() >= sizeof (Slot::path))
    {
        error = "cannot write " + name + ": the path is too long";
        return -1;
    }

    {
        const std::scoped_lock lock (slotLock);
        for (int i = 0; i < (int)slots.size() && slot < 0; ++i)
            if (slots[(size_t)i].state.load() == 0)
            {
                slots[(size_t)i].state = taken;
                slot = i;
            }
    }
    if (slot < 0)
    {
        error = "cannot write " + name + ": too many files open at once";
        return -1;
    }

    // Live before the file exists, so that no moment has a file the handler does not know.
    auto& entry = slots[(size_t)slot];
    std::strcpy (entry.path, pattern.c_str());
    entry.state = live;
    const auto fd = ::mkostemp (entry.path, O_CLOEXEC);

    if (fd < 0)
    {
        error = "cannot write " + name + ": " + juce::String (std::strerror (errno));
        entry.state = 0;
        slot = -1;
        return -1;
    }

    if (replacing)
    {
        // The owner first: changing it may clear the set-ID bits the mode then restores.
        // Only root may give a file away; anyone may keep their own, so a failure is fine.
        [[maybe_unused]] const auto owned = ::fchown (fd, existing.st_uid, existing.st_gid);
        ::fchmod (fd, existing.st_mode & 07777);
    }
    else
    {
        ::fchmod (fd, 0666 & ~creationMask.load());
    }

    temporary = entry.path;
    return fd;
}

bool PendingFile::commit (juce::String& error)
{
    if (slot < 0)
        return true; // nothing made, or already in place

    if (std::rename (temporary.c_str(), target.c_str()) != 0)
    {
        error = "cannot move the finished file into place at " + name + ": " + juce::String (std::strerror (errno));
        return false;
    }

    // Renamed first, freed after: a signal in between finds no file under the old name.
    committed = true;
    slots[(size_t)slot].state = 0;
    slot = -1;
    return true;
}

PendingFile::~PendingFile()
{
    if (slot >= 0)
    {
        if (!committed)
            ::unlink (slots[(size_t)slot].path);
        slots[(size_t)slot].state = 0;
    }
}

} // namespace tavelo::render::files
