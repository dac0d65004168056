#include "PendingFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo::render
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

extern "C" void deletePendingFilesAndStop (int signalNumber)
{
    // Only async-signal-safe calls here: unlink and _exit.
    for (auto& slot : slots)
        if (slot.state.load() == live)
            ::unlink (slot.path);

    ::_exit (128 + signalNumber);
}

} // namespace

void installStopHandlers()
{
    const auto mask = ::umask (0);
    ::umask (mask);
    creationMask = mask;

    struct sigaction action = {};
    action.sa_handler = deletePendingFilesAndStop;
    sigemptyset (&action.sa_mask);
    sigaddset (&action.sa_mask, SIGINT);
    sigaddset (&action.sa_mask, SIGTERM);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

int PendingFile::create (const juce::File& file, const juce::String& userName, juce::String& error)
{
    jassert (slot < 0);
    target = file;
    name = userName;

    const auto pattern =
        file.getParentDirectory().getChildFile ("." + file.getFileName() + ".tavelo-XXXXXX").getFullPathName();
    if ((size_t)pattern.getNumBytesAsUTF8() >= sizeof (Slot::path))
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
    std::strcpy (entry.path, pattern.toRawUTF8());
    entry.state = live;
    const auto fd = ::mkostemp (entry.path, O_CLOEXEC);

    if (fd < 0)
    {
        error = "cannot write " + name + ": " + juce::String (std::strerror (errno));
        entry.state = 0;
        slot = -1;
        return -1;
    }

    ::fchmod (fd, 0666 & ~creationMask.load());
    temporary = juce::File (juce::CharPointer_UTF8 (entry.path));
    return fd;
}

bool PendingFile::commit (juce::String& error)
{
    if (slot < 0)
        return true; // nothing made, or already in place

    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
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

} // namespace tavelo::render
