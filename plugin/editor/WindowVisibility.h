// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelo::editor
{

/** True when the component is on screen: showing, in JUCE's sense, and in a window that the
    X server maps along with all its ancestors. A host that hides the window it embedded the
    editor in unmaps an ancestor and tells the editor nothing. Asks the X server, so it costs
    a round trip. */
bool isOnScreen (const juce::Component&);

} // namespace tavelo::editor
