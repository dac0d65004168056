// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace tavelo::render::console
{

/** A bar on the console, redrawn when the whole percentage changes. */
class ProgressBar
{
public:
    explicit ProgressBar (bool shown);
    ~ProgressBar();

    ProgressBar (const ProgressBar&) = delete;
    ProgressBar& operator= (const ProgressBar&) = delete;

    void update (juce::int64 done, juce::int64 total);

private:
    bool enabled;
    int lastPercent = -1;
};

} // namespace tavelo::render::console
