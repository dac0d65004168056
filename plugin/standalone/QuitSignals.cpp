// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavelo::standalone
{

// No library covers this: JUCE only watches SIGINT, through a flag. The self-pipe is the
// standard form, and all that a handler may safely do.
namespace
{

constexpr int quitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe stays open for the life of the process: a handler may run at any moment, and a
// closed descriptor's number could by then belong to some other file.
int pipeEnds[2] = {-1, -1};

std::atomic<int> firstReceived{0};

void onSignal (int number)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char> (number);
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals (std::function<void()> quit)
    : onQuit (std::move (quit))
{
    if (pipeEnds[0] < 0 && ::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int) { readPipe(); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    for (const int number : quitSignals)
        sigaddset (&action.sa_mask, number);
    for (const int number : quitSignals)
        sigaction (number, &action, nullptr);
}

// The handlers stay: a signal that comes while the program winds down only lands in the pipe.
QuitSignals::~QuitSignals()
{
    if (pipeEnds[0] >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
}

int QuitSignals::received()
{
    return firstReceived.load();
}

void QuitSignals::readPipe()
{
    unsigned char bytes[16];
    bool any = false;
    while (::read (pipeEnds[0], bytes, sizeof (bytes)) > 0)
    {
        int expected = 0;
        firstReceived.compare_exchange_strong (expected, bytes[0]);
        any = true;
    }
    if (any && onQuit != nullptr)
        onQuit();
}

} // namespace tavelo::standalone
