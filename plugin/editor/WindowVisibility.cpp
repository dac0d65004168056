// SPDX-License-Identifier: AGPL-3.0-or-later
// Whether a component is on screen, asked of the X server. In a file of its own because
// JUCE's X declarations bring Xlib's headers and macros with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/editor/WindowVisibility.h"

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#endif

namespace tavelo::editor
{

bool isOnScreen (const juce::Component& component)
{
    if (!component.isShowing())
        return false;

#if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return true;

    // A window is viewable only while it and every window it lies in are mapped.
    XWindowAttributes attributes{};
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (windowSystem->getDisplay(),
                                                               (::Window)peer->getNativeHandle(), &attributes) == 0)
        return true;
    // The reply's round trip may have read events into Xlib's queue, where JUCE's event loop,
    // which waits for the connection to become readable, would not see them until the next
    // event arrives: have it handle them now.
    if (juce::X11Symbols::getInstance()->xEventsQueued (windowSystem->getDisplay(), QueuedAlready) > 0)
    {
        const int connection = juce::X11Symbols::getInstance()->xConnectionNumber (windowSystem->getDisplay());
        juce::MessageManager::callAsync ([connection]
                                         { juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection); });
    }
    return attributes.map_state == IsViewable;
#else
    return true;
#endif
}

} // namespace tavelo::editor
