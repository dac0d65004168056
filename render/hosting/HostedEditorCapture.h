// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tavelo::render::hosting
{

/** True when an X display is open for windows. */
bool hasDisplay();

/** Opens the plug-in's editor in a window of its own, waits until the plug-in has drawn it
    and returns the window's pixels. On failure returns an invalid image and sets error. */
juce::Image captureHostedEditor (juce::AudioPluginInstance& instance, juce::String& error);

} // namespace tavelo::render::hosting
