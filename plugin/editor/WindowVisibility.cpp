// SPDX-License-Identifier: AGPL-3.0-or-later
// Whether a component is on screen, asked of the X server. In a file of its own because
// JUCE's X declarations bring Xlib's headers and macros with them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/editor/WindowVisibility.h"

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
    return attributes.map_state == IsViewable;
#else
    return true;
#endif
}

} // namespace tavelo::editor
