// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <memory>

namespace tavelo::lv2
{

/** JUCE's message loop in the plug-in, shared by every instance and UI of the process: the
    plug-in's own message thread while no UI is open, the host's idle calls while one is (the
    thread rests meanwhile), as JUCE's own clients run it on Linux. */
class MessageLoop
{
public:
    enum class Driver
    {
        pluginThread,
        host
    };

    explicit MessageLoop (Driver);
    ~MessageLoop();

    /** With the host driving: runs the messages that are due, on the calling thread. */
    void dispatchPending();

private:
    struct Held;
    std::unique_ptr<Held> held;
};

} // namespace tavelo::lv2
