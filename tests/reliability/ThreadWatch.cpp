// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/reliability/ThreadWatch.h"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace tavelo::test::watch
{
namespace
{

// Lets a test stop one thread just before it takes a mutex that it did not take earlier. The test
// thread sets the mode and the thread id, and the watched thread reads both inside the replaced
// pthread_mutex_lock, so what they share is atomic. The calls go in order: learnMutexesOf,
// holdAtUnknownMutex, waitUntilHeld, release. Only the watched thread sets held, and it stays
// parked until another thread changes the mode. The remaining functions read /proc/self/task and
// touch none of this state.
enum Mode
{
    off,
    learning,
    holding,
    held
};

std::atomic<int> watchedTid{0};
std::atomic<int> mode{off};

// A fixed array, because growing a container here could allocate and so lock a mutex from inside
// the lock function. Mutexes beyond the 256th are not recorded.
constexpr int maxKnownMutexes = 256;
std::atomic<const void*> knownMutexes[maxKnownMutexes];
std::atomic<int> numKnownMutexes{0};

using MutexFunction = int (*) (pthread_mutex_t*);
std::atomic<MutexFunction> realLock{nullptr};

// Priority 101 runs this ahead of constructors without a priority; a lock taken earlier still
// finds the function through the fallback in pthread_mutex_lock.
__attribute__ ((constructor (101))) void resolveLock()
{
    realLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
}

bool isKnown (const void* mutex)
{
    const int n = std::min (numKnownMutexes.load(), maxKnownMutexes);
    for (int i = 0; i < n; ++i)
        if (knownMutexes[i].load() == mutex)
            return true;
    return false;
}

// Only the watched thread gets here, so it alone adds to the list.
void noteLock (const void* mutex)
{
    const auto m = mode.load();
    if (m == learning && !isKnown (mutex))
    {
        const auto n = numKnownMutexes.load();
        if (n < maxKnownMutexes)
        {
            // The entry goes in before the count grows, so whoever reads the count finds that many
            // filled entries.
            knownMutexes[n] = mutex;
            numKnownMutexes = n + 1;
        }
    }
    else if (m == holding && !isKnown (mutex))
    {
        // Waits without any mutex: this is pthread_mutex_lock itself.
        mode = held;
        const timespec pause{0, 1000000};
        while (mode.load() == held)
            nanosleep (&pause, nullptr);
    }
}

} // namespace

std::vector<int> threads()
{
    std::vector<int> ids;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                ids.push_back (std::atoi (entry->d_name));
        closedir (dir);
    }
    return ids;
}

std::string nameOf (int tid)
{
    std::ifstream comm ("/proc/self/task/" + std::to_string (tid) + "/comm");
    std::string line;
    std::getline (comm, line);
    return line;
}

bool isWaitingOnAFutex (int tid)
{
    std::ifstream call ("/proc/self/task/" + std::to_string (tid) + "/syscall");
    std::string number;
    call >> number;
    return number == std::to_string (SYS_futex);
}

long sleepsOf (int tid)
{
    std::ifstream status ("/proc/self/task/" + std::to_string (tid) + "/status");
    // Matched from the start of the line, which keeps out nonvoluntary_ctxt_switches.
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline (status, line);)
        if (line.compare (0, key.size(), key) == 0)
            return std::stol (line.substr (key.size()));
    return -1;
}

int pluginMessageThread (const std::vector<int>& before)
{
    const auto unnamed = nameOf (static_cast<int> (syscall (SYS_gettid)));
    std::vector<int> started;
    for (const auto tid : threads())
        if (std::find (before.begin(), before.end(), tid) == before.end() && nameOf (tid) == unnamed)
            started.push_back (tid);
    if (started.empty())
        return 0;

    // Twenty samples 5 ms apart, since one look could catch either thread awake. With counts of 20
    // and 1, the second thread is taken.
    std::vector<int> futexWaits (started.size(), 0);
    for (int sample = 0; sample < 20; ++sample)
    {
        for (size_t i = 0; i < started.size(); ++i)
            futexWaits[i] += isWaitingOnAFutex (started[i]) ? 1 : 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return started[(size_t)(std::min_element (futexWaits.begin(), futexWaits.end()) - futexWaits.begin())];
}

void learnMutexesOf (int tid)
{
    // Off first, so that the watched thread adds nothing while the list is emptied and the id
    // changes.
    mode = off;
    numKnownMutexes = 0;
    watchedTid = tid;
    mode = learning;
}

void holdAtUnknownMutex()
{
    mode = holding;
}

bool waitUntilHeld (std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (mode.load() != held)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

void release()
{
    // With the id cleared, new locks skip noteLock; the mode change then ends the wait of a held
    // thread, which goes on to the real lock.
    watchedTid = 0;
    mode = off;
}

} // namespace tavelo::test::watch

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using namespace tavelo::test::watch;
    const auto tid = watchedTid.load (std::memory_order_relaxed);
    // The id is compared with 0 first, which spares the system call when nothing is watched.
    // noteLock runs before the real lock, so a held thread does not yet own this mutex.
    if (tid != 0 && tid == static_cast<int> (syscall (SYS_gettid)))
        noteLock (mutex);
    auto f = realLock.load (std::memory_order_acquire);
    if (f == nullptr)
        realLock = f = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return f (mutex);
}
