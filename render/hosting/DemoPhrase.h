// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tavelo::render::hosting
{

/** A short stereo percussive phrase (kick, snare, hats and wood blocks, ending on a lone
    block so its echo pattern is heard on its own), synthesised at any sample rate so the
    renderer needs no audio files. The same rate always gives the same samples; the peak
    is 0.5. */
juce::AudioBuffer<float> makeDemoPhrase (double sampleRate);

} // namespace tavelo::render::hosting
