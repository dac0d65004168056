// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/hosting/HostedTavelo.h"

#include <juce_graphics/juce_graphics.h>

namespace tavelo::render::hosting
{

/** Plays a unit impulse (1.0 on every input channel at sample 0) through the plug-in,
    from silence, and returns the stereo output up to the end of the tail. */
juce::AudioBuffer<float> measureImpulseResponse (HostedTavelo& tavelo);

/** What the plot's caption states about the settings. */
struct PlotSettings
{
    double sampleRate;
    float iris;
    bool wet;
};

/** Draws an impulse response as two lanes, left above right, with the six taps at 29, 37,
    47, 61, 83 and 107 ms marked and labelled on their sides. */
juce::Image drawImpulsePlot (const juce::AudioBuffer<float>& response, const PlotSettings& settings);

} // namespace tavelo::render::hosting
