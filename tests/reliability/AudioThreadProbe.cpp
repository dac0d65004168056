// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/reliability/AudioThreadProbe.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <malloc.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

// glibc's own allocator entry points: the replacements below count, then forward here.
extern "C"
{
    void* __libc_malloc (size_t);
    void __libc_free (void*);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
}

namespace tavelo::test::probe
{
namespace
{

// Constant-initialised, so reading it needs no TLS wrapper (and no allocation).
thread_local bool onAudioThread = false;
// Only noteMutexCall sets this, so it describes the marked thread's own hold of the callback lock,
// never one on another thread.
thread_local bool underCallbackLock = false;

// These are atomics with constant initialisers, so the replacements can use them from calls that
// arrive before static constructors have run. Relaxed increments are enough, since each counter is
// a separate tally.
std::atomic<long> allocationCount{0};
std::atomic<long> deallocationCount{0};
std::atomic<long> lockCount{0};
std::atomic<long> trylockCount{0};
std::atomic<long> unlockCount{0};
std::atomic<long> allocationsUnderCallbackLockCount{0};
std::atomic<long> otherLocksUnderCallbackLockCount{0};
std::atomic<long> callbackLockCount{0};
std::atomic<long> writeCount{0};
std::atomic<const void*> callbackLock{nullptr};

// Keeps the raw return address. Turning it into names is left to describeAllocations(), because
// doing that inside an allocation could allocate again.
struct AllocationRecord
{
    size_t size;
    void* caller;
};

// The logs are fixed arrays so that recording needs no heap. The counters run on past the
// capacity: 20 allocations give a count of 20, but only the first 16 have a record.
constexpr int maxAllocationRecords = 16;
AllocationRecord allocationRecords[maxAllocationRecords];
LockEvent lockEvents[maxEvents];
std::atomic<int> lockEventCount{0};
std::atomic<size_t> watchedSize{0};
std::atomic<const void*> notedBlocks[maxEvents];
std::atomic<int> notedAllocationCount{0};

// Runs after the allocation, since it needs the address, and whatever the thread, unlike
// noteAllocation. fetch_add gives each match its own slot, so two threads do not write the same
// one; the 65th match gets n = 64 and is dropped. Returns p unchanged so that callers can wrap the
// allocating call in it.
inline void* noteResult (size_t size, void* p)
{
    if (size == watchedSize.load (std::memory_order_relaxed) && p != nullptr)
    {
        const auto n = notedAllocationCount.fetch_add (1, std::memory_order_relaxed);
        if (n < maxEvents)
            notedBlocks[n] = p;
    }
    return p;
}

// Called before the allocation is tried, so a request that fails is counted too. The caller
// address is passed in because it has to be taken in the replaced function itself, where it points
// at the code that asked for the memory.
inline void noteAllocation (size_t size, void* caller)
{
    if (!onAudioThread)
        return;
    if (underCallbackLock)
        allocationsUnderCallbackLockCount.fetch_add (1, std::memory_order_relaxed);
    const auto n = allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (n < maxAllocationRecords)
        allocationRecords[n] = {size, caller};
}

// Must run before the block goes back to glibc: afterwards another thread could be given the same
// address and note it, and the scan here would strike out the new block. Freeing null does nothing
// and is not counted.
inline void noteDeallocation (void* p)
{
    if (p == nullptr)
        return;
    if (onAudioThread)
        deallocationCount.fetch_add (1, std::memory_order_relaxed);
    if (watchedSize.load (std::memory_order_relaxed) != 0)
    {
        const int n = std::min (notedAllocationCount.load (std::memory_order_relaxed), maxEvents);
        // A freed block's slot is set to null and not reused, so notedAllocations() has to skip
        // the gaps.
        for (int i = 0; i < n; ++i)
            if (notedBlocks[i].load (std::memory_order_relaxed) == p)
                notedBlocks[i] = nullptr;
    }
}

// Called only on the marked thread, before the real function, so a lock is logged when it is asked
// for. For example, locking the callback lock, one malloc, then locking and unlocking another
// mutex and unlocking the first gives 2 locks, 2 unlocks, 1 callback lock, 1 other lock and 1
// allocation under the callback lock.
void noteMutexCall (LockEvent::Kind kind, pthread_mutex_t* mutex)
{
    auto& counter = kind == LockEvent::lock ? lockCount : kind == LockEvent::trylock ? trylockCount : unlockCount;
    counter.fetch_add (1, std::memory_order_relaxed);

    if (mutex == callbackLock.load (std::memory_order_relaxed))
    {
        // Held from a lock until its unlock; the lock is recursive, but the framework takes it once.
        if (kind == LockEvent::unlock)
            underCallbackLock = false;
        else
        {
            underCallbackLock = true;
            callbackLockCount.fetch_add (1, std::memory_order_relaxed);
        }
    }
    else if (underCallbackLock && kind != LockEvent::unlock)
        otherLocksUnderCallbackLockCount.fetch_add (1, std::memory_order_relaxed);

    // Numbers the events in call order. The kind is copied now from glibc's own mutex layout, so a
    // reader of the log need not touch a mutex that may be gone by then.
    const auto n = lockEventCount.fetch_add (1, std::memory_order_relaxed);
    if (n < maxEvents)
    {
        lockEvents[n] = {kind, mutex, mutex->__data.__kind};
    }
}

using MutexFunction = int (*) (pthread_mutex_t*);

// Resolved without a function-local static: its guard could itself take a mutex.
MutexFunction realMutexFunction (std::atomic<MutexFunction>& slot, const char* name)
{
    // Threads that find the slot empty together look up the same symbol and store the same
    // pointer, so no lock is needed around this.
    auto f = slot.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        // RTLD_NEXT finds the definition after this one in the search order. Calling the function
        // by its plain name would come back to the replacement and recurse without end.
        f = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
        slot.store (f, std::memory_order_release);
    }
    return f;
}

std::atomic<MutexFunction> realLock{nullptr};
std::atomic<MutexFunction> realTrylock{nullptr};
std::atomic<MutexFunction> realUnlock{nullptr};

using WriteFunction = ssize_t (*) (int, const void*, size_t);
std::atomic<WriteFunction> realWrite{nullptr};

// 101 is the first priority not reserved for the implementation, so this precedes ordinary static
// constructors here. Resolving early keeps the dlsym lookups, which may lock or allocate, out of
// the marked thread's counts.
__attribute__ ((constructor (101))) void resolveMutexFunctions()
{
    realMutexFunction (realLock, "pthread_mutex_lock");
    realMutexFunction (realTrylock, "pthread_mutex_trylock");
    realMutexFunction (realUnlock, "pthread_mutex_unlock");
    realWrite = reinterpret_cast<WriteFunction> (dlsym (RTLD_NEXT, "write"));
}

// operator new must return a non-null pointer even for size 0, so one byte is requested then.
// noteResult still gets the size the caller asked for.
void* allocateOrThrow (size_t size)
{
    if (auto* p = noteResult (size, __libc_malloc (size == 0 ? 1 : size)))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
{
    if (auto* p = noteResult (size, __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size)))
        return p;
    throw std::bad_alloc();
}

} // namespace

// The flag is thread-local, so the scope has to be destroyed on the thread that constructed it.
AudioThreadScope::AudioThreadScope()
{
    onAudioThread = true;
}

// Clears the flag instead of restoring an earlier value, so an inner scope would end the outer
// one's marking. A callback lock hold still open is dropped too, so the next scope on this thread
// starts without it.
AudioThreadScope::~AudioThreadScope()
{
    onAudioThread = false;
    underCallbackLock = false;
}

// The records themselves stay in place; with their counts at 0 they are overwritten from the first
// slot. The callback lock, the watched size and the noted blocks are kept across a reset.
void reset()
{
    allocationCount = 0;
    deallocationCount = 0;
    lockCount = 0;
    trylockCount = 0;
    unlockCount = 0;
    allocationsUnderCallbackLockCount = 0;
    otherLocksUnderCallbackLockCount = 0;
    callbackLockCount = 0;
    writeCount = 0;
    lockEventCount = 0;
}

// The values must stand in the member order of Counts: all are long, so a swap would still
// compile. Each is loaded on its own, so they agree with each other only while no marked thread is
// running.
Counts counts()
{
    return {allocationCount.load(),
            deallocationCount.load(),
            lockCount.load(),
            trylockCount.load(),
            unlockCount.load(),
            allocationsUnderCallbackLockCount.load(),
            otherLocksUnderCallbackLockCount.load(),
            callbackLockCount.load(),
            writeCount.load()};
}

// The raw count goes on past the log's end: after 70 calls this returns 64.
int numLockEvents()
{
    const auto n = lockEventCount.load();
    return n < maxEvents ? n : maxEvents;
}

// The index is not checked and must be below numLockEvents().
LockEvent lockEvent (int index)
{
    return lockEvents[index];
}

// The address is only compared, never dereferenced.
void setCallbackLock (const void* mutex)
{
    callbackLock = mutex;
}

std::string describeAllocations()
{
    std::string text;
    // Read once before the loop, since building the text allocates and would raise the count if
    // this ran on a marked thread.
    const auto n = allocationCount.load();
    for (long i = 0; i < n && i < maxAllocationRecords; ++i)
    {
        // Zeroed so that a failed lookup leaves null names, which print as the fallbacks below.
        Dl_info info{};
        dladdr (allocationRecords[i].caller, &info);
        char line[512];
        std::snprintf (line, sizeof line, "  %zu bytes from %s (%s)\n", allocationRecords[i].size,
                       info.dli_fname != nullptr ? info.dli_fname : "?",
                       info.dli_sname != nullptr ? info.dli_sname : "hidden symbol");
        text += line;
    }
    return text;
}

// The count is cleared before the new size is set, so that no match of the new size is lost to the
// clearing. Stopping with 0 leaves the count alone, so the noted blocks can still be read.
void noteAllocationsOfSize (size_t size)
{
    if (size != 0)
        notedAllocationCount = 0;
    watchedSize = size;
}

std::vector<const void*> notedAllocations()
{
    std::vector<const void*> live;
    for (int i = 0; i < std::min (notedAllocationCount.load(), maxEvents); ++i)
        if (const auto* block = notedBlocks[i].load())
            live.push_back (block);
    return live;
}

int mutexKindAt (const void* mutex)
{
    return static_cast<const pthread_mutex_t*> (mutex)->__data.__kind;
}

// Reads the bits from a throwaway mutex, so the expected value comes from the glibc in use and not
// from a constant. Compare it with mutexKindAt() or LockEvent::mutexKind.
int criticalSectionKind()
{
    // Built the way juce::CriticalSection builds its mutex.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_t mutex;
    pthread_mutex_init (&mutex, &attributes);
    const int kind = mutex.__data.__kind;
    pthread_mutex_destroy (&mutex);
    pthread_mutexattr_destroy (&attributes);
    return kind;
}

} // namespace tavelo::test::probe

using tavelo::test::probe::LockEvent;
using tavelo::test::probe::noteAllocation;
using tavelo::test::probe::noteDeallocation;

// C linkage gives these the exact symbol names of the libc functions. The executable comes first
// in the dynamic search order, so loaded libraries bind to them as well.
extern "C"
{

    void* malloc (size_t size)
    {
        noteAllocation (size, __builtin_return_address (0));
        return tavelo::test::probe::noteResult (size, __libc_malloc (size));
    }

    void free (void* p)
    {
        noteDeallocation (p);
        __libc_free (p);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation (count * size, __builtin_return_address (0));
        return __libc_calloc (count, size);
    }

    // Counts as one allocation whether the block moves, grows in place or shrinks.
    void* realloc (void* p, size_t size)
    {
        noteAllocation (size, __builtin_return_address (0));
        return __libc_realloc (p, size);
    }

    void* reallocarray (void* p, size_t count, size_t size)
    {
        noteAllocation (count * size, __builtin_return_address (0));
        size_t bytes = 0;
        // With a 64-bit size_t, a count of 2^62 and a size of 8 overflow, so the call fails with
        // ENOMEM and p stays allocated and unchanged. The request has been counted by then.
        if (__builtin_mul_overflow (count, size, &bytes))
        {
            errno = ENOMEM;
            return nullptr;
        }
        return __libc_realloc (p, bytes);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation (size, __builtin_return_address (0));
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation (size, __builtin_return_address (0));
        return __libc_memalign (alignment, size);
    }

    // Reports failure through its return value and leaves *result untouched then.
    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation (size, __builtin_return_address (0));
        // With 8-byte pointers, 4 fails the first test, 24 passes it but fails the second (24 & 23
        // is 16), and 16 passes both.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (size_t size)
    {
        noteAllocation (size, __builtin_return_address (0));
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size)
    {
        noteAllocation (size, __builtin_return_address (0));
        return __libc_pvalloc (size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (tavelo::test::probe::onAudioThread)
            tavelo::test::probe::noteMutexCall (LockEvent::lock, mutex);
        return tavelo::test::probe::realMutexFunction (tavelo::test::probe::realLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        if (tavelo::test::probe::onAudioThread)
            tavelo::test::probe::noteMutexCall (LockEvent::trylock, mutex);
        return tavelo::test::probe::realMutexFunction (tavelo::test::probe::realTrylock,
                                                       "pthread_mutex_trylock") (mutex);
    }

    // Noted while the mutex is still held, so the hold flag is already cleared when the real
    // unlock runs.
    int pthread_mutex_unlock (pthread_mutex_t* mutex)
    {
        if (tavelo::test::probe::onAudioThread)
            tavelo::test::probe::noteMutexCall (LockEvent::unlock, mutex);
        return tavelo::test::probe::realMutexFunction (tavelo::test::probe::realUnlock, "pthread_mutex_unlock") (mutex);
    }

    ssize_t write (int fd, const void* data, size_t size)
    {
        if (tavelo::test::probe::onAudioThread)
            tavelo::test::probe::writeCount.fetch_add (1, std::memory_order_relaxed);
        // A write can come before resolveMutexFunctions() has run, from another library's
        // constructor for instance, so the lookup is repeated here if needed.
        auto f = tavelo::test::probe::realWrite.load (std::memory_order_acquire);
        if (f == nullptr)
            tavelo::test::probe::realWrite = f =
                reinterpret_cast<tavelo::test::probe::WriteFunction> (dlsym (RTLD_NEXT, "write"));
        return f (fd, data, size);
    }

} // extern "C"

// Every replaceable form of the global operator new and delete.

void* operator new (size_t size)
{
    // The operators go to the __libc_ functions and not to malloc, which is replaced above and
    // would count the same request twice.
    noteAllocation (size, __builtin_return_address (0));
    return tavelo::test::probe::allocateOrThrow (size);
}

void* operator new[] (size_t size)
{
    noteAllocation (size, __builtin_return_address (0));
    return tavelo::test::probe::allocateOrThrow (size);
}

// Must return null on failure, since it is noexcept, so it does not go through allocateOrThrow.
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (size, __builtin_return_address (0));
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (size, __builtin_return_address (0));
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new (size_t size, std::align_val_t alignment)
{
    noteAllocation (size, __builtin_return_address (0));
    return tavelo::test::probe::allocateAlignedOrThrow (size, alignment);
}

void* operator new[] (size_t size, std::align_val_t alignment)
{
    noteAllocation (size, __builtin_return_address (0));
    return tavelo::test::probe::allocateAlignedOrThrow (size, alignment);
}

void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation (size, __builtin_return_address (0));
    return __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size);
}

void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation (size, __builtin_return_address (0));
    return __libc_memalign (static_cast<size_t> (alignment), size == 0 ? 1 : size);
}

// Goes to __libc_free directly, because the replaced free would count the deallocation again.
void operator delete (void* p) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

void operator delete[] (void* p) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

// The size is ignored: glibc knows the size of its own blocks.
void operator delete (void* p, size_t) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

void operator delete[] (void* p, size_t) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

// The language calls this form when a constructor throws in a new (std::nothrow) expression.
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

// Blocks from __libc_memalign are released by the same __libc_free, so the alignment is not
// needed.
void operator delete (void* p, std::align_val_t) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

void operator delete[] (void* p, std::align_val_t) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

void operator delete (void* p, size_t, std::align_val_t) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

void operator delete[] (void* p, size_t, std::align_val_t) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}

void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    noteDeallocation (p);
    __libc_free (p);
}
