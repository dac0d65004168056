// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/console/ProgressBar.h"

#include "render/console/Console.h"

namespace tavelo::render::console
{

// Draws a one-line bar from running counts and redraws it when the whole percentage differs from
// the last one drawn. That last value, -1 until a first draw, also tells the destructor whether a
// bar needs ending.
ProgressBar::ProgressBar (bool shown)
    : enabled (shown)
{
}

ProgressBar::~ProgressBar()
{
    if (lastPercent >= 0)
        console().endProgress();
}

void ProgressBar::update (juce::int64 done, juce::int64 total)
{
    const auto percent = total > 0 ? (int)(done * 100 / total) : 100;
    if (!enabled || percent == lastPercent)
        return;

    lastPercent = percent;
    constexpr int width = 40;
    // At 42 percent this gives 42 * 40 / 100 = 16 marks.
    const auto filled = percent * width / 100;
    console().progress ("tavelo-render [" + juce::String::repeatedString ("#", filled) +
                        juce::String::repeatedString (".", width - filled) + "] " +
                        juce::String (percent).paddedLeft (' ', 3) + "%");
}

} // namespace tavelo::render::console
