// SPDX-License-Identifier: AGPL-3.0-or-later
// JUCE's Linux message thread needs its X11 declarations, which its headers give on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/lv2/MessageLoop.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <optional>

namespace tavelo::lv2
{

struct MessageLoop::Held
{
    std::optional<juce::SharedResourcePointer<juce::detail::MessageThread>> thread;
    std::optional<juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop>> hostLoop;
};

MessageLoop::MessageLoop (Driver driver)
    : held (std::make_unique<Held>())
{
    if (driver == Driver::pluginThread)
        held->thread.emplace();
    else
        held->hostLoop.emplace();
}

MessageLoop::~MessageLoop() = default;

void MessageLoop::dispatchPending()
{
    if (held->hostLoop.has_value())
        (*held->hostLoop)->processPendingEvents();
}

} // namespace tavelo::lv2
