// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/** Counts the heap, mutex and write() calls made on a thread while it is marked as the audio
    thread.

    Linking AudioThreadProbe.cpp into a test executable replaces malloc and its relatives,
    every form of the global operator new and delete, pthread_mutex_lock, trylock and
    unlock, and write() for the whole process, a plug-in loaded with dlopen included. Calls on unmarked
    threads pass straight through and are not counted. */
namespace tavelo::test::probe
{

struct Counts
{
    long allocations = 0;
    long deallocations = 0;
    long locks = 0;
    long trylocks = 0;
    long unlocks = 0;

    /** Of the above, those made while the calling thread held the mutex named by
        setCallbackLock(), and, apart, how often that one was locked. */
    long allocationsUnderCallbackLock = 0;
    long otherLocksUnderCallbackLock = 0;
    long callbackLocks = 0;

    /** Calls of write(), the way a message is posted to the message thread's pipe. */
    long writes = 0;
};

/** One mutex call on the marked thread, in call order. */
struct LockEvent
{
    enum Kind
    {
        lock,
        trylock,
        unlock
    };

    Kind kind;
    const void* mutex;
    int mutexKind; ///< the mutex's type and protocol bits, as glibc stores them
};

/** Marks the constructing thread as the audio thread until destruction. Not nestable. */
class AudioThreadScope
{
public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope (const AudioThreadScope&) = delete;
    AudioThreadScope& operator= (const AudioThreadScope&) = delete;
};

/** Zeroes the counters and empties the event logs. Call while no thread is marked. */
void reset();

Counts counts();

/** Mutex calls recorded since the last reset (the first maxEvents of them). */
constexpr int maxEvents = 64;
int numLockEvents();
LockEvent lockEvent (int index);

/** Names the mutex whose hold splits the counts (see Counts). */
void setCallbackLock (const void* mutex);

/** Where the first allocations since the last reset came from, one line each, for failure
    messages: the size and the calling module and symbol. */
std::string describeAllocations();

/** From now on notes the address returned by every allocation of exactly this many bytes,
    on any thread (the first maxEvents of them), to find an object a module allocated; 0 stops.
    A noted block that is freed again while noting goes on is forgotten. */
void noteAllocationsOfSize (size_t size);

/** The noted blocks still allocated. */
std::vector<const void*> notedAllocations();

/** glibc's kind bits of the mutex at this address. */
int mutexKindAt (const void* mutex);

/** glibc's kind bits of a JUCE CriticalSection: recursive with priority inheritance. */
int criticalSectionKind();

} // namespace tavelo::test::probe
