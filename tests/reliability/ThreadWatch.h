// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>

/** Watches one thread of this process from outside the code it runs: how often it slept, and
    which mutexes it locks, to hold it at a chosen point.

    Linking ThreadWatch.cpp into a test executable replaces pthread_mutex_lock for the whole
    process, a plug-in loaded with dlopen included (watch-exports.list exports it). Calls on
    other threads pass straight through. */
namespace tavelo::test::watch
{

/** The ids of this process's threads. */
std::vector<int> threads();

/** A thread's name as the kernel keeps it. A thread whose name was too long to set (more than
    15 characters) keeps the one it started with, the name of the thread that made it. */
std::string nameOf (int tid);

/** Whether the thread is waiting on a futex now (a condition variable, a contended mutex),
    rather than running or in another system call. */
bool isWaitingOnAFutex (int tid);

/** How many times the thread went to sleep of its own accord (its voluntary context
    switches): once each time it woke up to do something and went back to waiting. */
long sleepsOf (int tid);

/** The message thread of a JUCE plug-in loaded since `before` was taken. A bundle starts two
    threads as it loads, without names of their own (JUCE's are too long for the kernel, so
    they keep the name of the thread that made them): its message thread, which waits for
    messages on a pipe, and its timer thread, which waits on a condition variable. 0 if none. */
int pluginMessageThread (const std::vector<int>& before);

/** From now on notes every mutex the thread locks, until holdAtUnknownMutex(). */
void learnMutexesOf (int tid);

/** From now on the watched thread stops before locking any mutex it did not lock while
    learning, until release(). */
void holdAtUnknownMutex();

/** Waits until the watched thread stopped at an unknown mutex; false on time-out. */
bool waitUntilHeld (std::chrono::milliseconds timeout);

/** Lets a held thread go on and stops watching. */
void release();

} // namespace tavelo::test::watch
