// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <functional>

namespace tavelo::standalone
{

/** Ends the program in order on the signals that ask a program to end: SIGINT (Ctrl-C), SIGTERM
    (kill, a service manager) and SIGHUP (a desktop at logout, a closed terminal). The handler
    only writes the signal's number into a pipe; the message thread reads it there and calls
    `onQuit`, which ends the application as its close button does, settings saved. This replaces
    JUCE's own handler, which covers SIGINT alone. Create it on the message thread, once its
    event loop runs. */
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuit);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

    /** The first of these signals the message thread took in, or 0. Once everything is saved,
        main() raises it again, so that whoever sent it sees the program end by it. */
    static int received();

private:
    void readPipe();

    std::function<void()> onQuit;
};

} // namespace tavelo::standalone
