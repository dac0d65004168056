// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/hosting/ImpulsePlot.h"

#include <cmath>

namespace tavelo::render::hosting
{

namespace
{

// Measures the plug-in's response to a single impulse and draws such a response as a picture.
// Measuring yields a stereo buffer that starts at the impulse; drawing takes that buffer and the
// caption settings and touches no plug-in. Both lanes share one level scale and one time axis, so
// heights and positions compare between left and right. Within a lane the grid and guides are
// drawn first and the response last, so that the signal lies on top.
struct Tap
{
    int milliseconds;
    int channel;
};

// The first entry for channel 0 must stand at index 0 and the first for channel 1 at index 1: the
// plot reads taps[lane] to find one echo of each side.
constexpr Tap taps[] = {{29, 0}, {37, 1}, {47, 0}, {61, 1}, {83, 0}, {107, 1}};

constexpr int plotWidth = 1200, plotHeight = 640;
constexpr int plotLeft = 96, plotRight = plotWidth - 40;
// Lane 0 spans 96 to 316 and lane 1 spans 372 to 592. The axis numbers then start at 600 and the
// axis caption ends at 638, just inside the height of 640, so a taller lane or gap needs a taller
// picture.
constexpr int laneTop = 96, laneHeight = 220, laneGap = 56;

const juce::Colour paper (0xfffbfaf6), ink (0xff26262b), faint (0xffd9d6cf), muted (0xff77757d);
const juce::Colour laneColours[] = {juce::Colour (0xff2f6db5), juce::Colour (0xffcf5128)};
const char* const laneNames[] = {"Left", "Right"};

juce::Font font (float height, bool bold = false)
{
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
}

juce::String formatLevel (float value)
{
    // Small levels get a third decimal to stay distinguishable: 0.05 reads 0.050, while 0.5 reads
    // 0.50.
    return juce::String (value, std::abs (value) < 0.1f ? 3 : 2);
}

} // namespace

juce::AudioBuffer<float> measureImpulseResponse (HostedTavelo& tavelo)
{
    // The instance may have rendered a file just before, and what is left of that must not sound
    // in the response.
    tavelo.restart();

    // One frame of input plus the tail. The output blocks appended below must not add up to more
    // than this.
    juce::AudioBuffer<float> response (2, (int)tavelo.getTailSamples() + 1);
    int written = 0;

    // The input is one frame long. The first callback supplies it, and the second appends each
    // output block at written, the count of frames stored so far.
    tavelo.render (
        1,
        [] (juce::AudioBuffer<float>& block, juce::int64)
        {
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                block.setSample (channel, 0, 1.0f);
            return 1;
        },
        [&] (const juce::AudioBuffer<float>& block)
        {
            // Two channels are read whatever the input has, so the output block must be stereo
            // even for a mono input.
            for (int channel = 0; channel < 2; ++channel)
                response.copyFrom (channel, written, block, channel, 0, block.getNumSamples());
            written += block.getNumSamples();
            return true;
        });

    return response;
}

juce::Image drawImpulsePlot (const juce::AudioBuffer<float>& response, const PlotSettings& settings)
{
    juce::Image image (juce::Image::RGB, plotWidth, plotHeight, true);
    juce::Graphics g (image);
    g.fillAll (paper);

    const auto numSamples = response.getNumSamples();
    const auto rate = settings.sampleRate;

    g.setColour (ink);
    g.setFont (font (24.0f, true));
    g.drawText ("Tavelo impulse response", plotLeft, 20, plotRight - plotLeft, 30, juce::Justification::left);
    g.setColour (muted);
    g.setFont (font (15.0f));
    // A whole percentage is shown without decimals: 35.0 reads 35, and 35.5 reads 35.5.
    const auto irisText = juce::exactlyEqual (std::floor (settings.iris), settings.iris)
                              ? juce::String ((int)settings.iris)
                              : juce::String (settings.iris, 1);
    g.drawText ("iris " + irisText + " %, wet " + (settings.wet ? "on" : "off") + ", " + juce::String (rate, 0) +
                    " Hz: a unit impulse on the input, " + juce::String (numSamples) + " samples",
                plotLeft, 50, plotRight - plotLeft, 22, juce::Justification::left);

    // One vertical scale for both lanes, from the lowest to the highest level (0 included).
    float lowest = 0.0f, highest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto range = response.findMinMax (channel, 0, numSamples);
        lowest = std::min (lowest, range.getStart());
        highest = std::max (highest, range.getEnd());
    }
    // A silent response has no range, and yOf would divide by zero. A top of 1 puts the zero line
    // at the bottom of the lane instead.
    if (highest - lowest <= 0.0f)
        highest = 1.0f;

    // The 5 ms margin keeps the end of the response off the right edge. For 5280 samples at 48000
    // Hz the axis runs to 115 ms, and the tap at 29 ms lands at 96 + 1064 * 29 / 115, about x =
    // 364.
    const double lastMilliseconds = 1000.0 * numSamples / rate + 5.0;
    auto xOf = [&] (double milliseconds)
    { return (float)plotLeft + (float)((plotRight - plotLeft) * milliseconds / lastMilliseconds); };

    for (int lane = 0; lane < 2; ++lane)
    {
        const auto top = (float)(laneTop + lane * (laneHeight + laneGap));
        // The highest level maps to plotTop and the lowest to bottom. The 34 pixels above plotTop
        // hold the delay label of an echo that reaches the top, which begins 24 pixels above it.
        const auto plotTop = top + 34.0f, bottom = top + (float)laneHeight;
        auto yOf = [&] (float level) { return bottom - (bottom - plotTop) * (level - lowest) / (highest - lowest); };
        const auto colour = laneColours[lane];

        g.setColour (ink);
        g.setFont (font (17.0f, true));
        g.drawText (laneNames[lane], 16, (int)top, plotLeft - 24, 22, juce::Justification::left);

        // Time grid every 10 ms, the zero line and the level of the highest point.
        g.setColour (faint);
        for (int ms = 0; ms <= (int)lastMilliseconds; ms += 10)
            g.drawVerticalLine ((int)xOf (ms), plotTop, bottom);
        g.drawHorizontalLine ((int)yOf (highest), (float)plotLeft, (float)plotRight);
        g.setColour (muted);
        g.drawHorizontalLine ((int)yOf (0.0f), (float)plotLeft, (float)plotRight);

        g.setFont (font (13.0f));
        g.drawText (formatLevel (highest), 16, (int)yOf (highest) - 8, plotLeft - 24, 16, juce::Justification::right);
        g.drawText ("0", 16, (int)yOf (0.0f) - 8, plotLeft - 24, 16, juce::Justification::right);

        // The level of this side's echoes, when they are heard and below the top line.
        const auto echoLevel = response.getSample (
            lane, std::min (numSamples - 1, (int)std::llround (taps[lane].milliseconds * rate / 1000.0)));
        // An echo within a tenth of the top would print its number over the top line's. With a
        // highest level of 1.0 an echo of 0.35 gets its own line; if that echo is itself the
        // highest, the top label already tells its level.
        if (echoLevel > 0.0f && echoLevel < highest * 0.9f)
        {
            const float dots[] = {2.0f, 3.0f};
            g.setColour (colour.withAlpha (0.35f));
            g.drawDashedLine (juce::Line<float> ((float)plotLeft, yOf (echoLevel), (float)plotRight, yOf (echoLevel)),
                              dots, 2);
            g.setColour (colour);
            g.drawText (formatLevel (echoLevel), 16, (int)yOf (echoLevel) - 8, plotLeft - 24, 16,
                        juce::Justification::right);
        }

        // Sample 0 is the moment of the impulse, so a positive level there is input that came
        // through without delay.
        if (response.getSample (lane, 0) > 0.0f)
        {
            g.setColour (colour);
            g.setFont (font (14.0f, true));
            g.drawText ("direct", (int)xOf (0.0) + 8, (int)yOf (response.getSample (lane, 0)) - 2, 80, 18,
                        juce::Justification::left);
        }

        // The taps of this side: a dashed guide and the delay's label above the echo.
        for (const auto& tap : taps)
        {
            if (tap.channel != lane)
                continue;

            const auto x = xOf (tap.milliseconds);
            // Rounded to the nearest sample: 29 ms is sample 1392 at 48000 Hz and 1279 at 44100
            // Hz. A tap past the end of the buffer counts as level 0 and is still marked.
            const auto tapSample = std::llround (tap.milliseconds * rate / 1000.0);
            const auto level = tapSample < numSamples ? response.getSample (lane, (int)tapSample) : 0.0f;
            const float dashes[] = {4.0f, 4.0f};
            g.setColour (colour.withAlpha (0.45f));
            g.drawDashedLine (juce::Line<float> (x, plotTop, x, bottom), dashes, 2);

            // The label sits 6 pixels above the echo, but at least 10 above the zero line, so the
            // label of a silent or negative echo does not touch that line.
            const auto labelBottom = std::min (yOf (std::max (level, 0.0f)) - 6.0f, yOf (0.0f) - 10.0f);
            g.setColour (colour);
            g.setFont (font (14.0f, true));
            g.drawText (juce::String (tap.milliseconds) + " ms", (int)x - 40, (int)labelBottom - 18, 80, 18,
                        juce::Justification::centredBottom);
        }

        // The response, one pixel column at a time, so that no single-sample echo is lost.
        g.setColour (colour);
        const int columns = plotRight - plotLeft;
        for (int column = 0; column < columns; ++column)
        {
            // A column ends where the next begins, because both bounds come from the same formula,
            // so no sample is skipped or drawn twice. At 115 ms and 48000 Hz a column is about
            // 5.19 samples wide: column 0 takes samples 0 to 5 and column 1 takes 6 to 10.
            const auto first = (int)std::ceil (column * lastMilliseconds / columns * rate / 1000.0);
            const auto end =
                std::min (numSamples, (int)std::ceil ((column + 1) * lastMilliseconds / columns * rate / 1000.0));
            if (first >= end)
                continue;

            const auto range = response.findMinMax (lane, first, end - first);
            // Silent columns are left out, or their dots would cover the whole zero line.
            if (juce::exactlyEqual (range.getStart(), 0.0f) && juce::exactlyEqual (range.getEnd(), 0.0f))
                continue;

            const auto x = (float)(plotLeft + column);
            // Both ends are stretched to include 0, so each bar stands on the zero line or hangs
            // from it.
            const auto yHigh = yOf (std::max (range.getEnd(), 0.0f)), yLow = yOf (std::min (range.getStart(), 0.0f));
            g.fillRect (x - 1.0f, yHigh, 3.0f, std::max (1.0f, yLow - yHigh));
            // The dot marks the end farther from zero, the upper one when both are equal.
            g.fillEllipse (x - 3.5f, (std::abs (range.getEnd()) >= std::abs (range.getStart()) ? yHigh : yLow) - 3.5f,
                           7.0f, 7.0f);
        }
    }

    // Time axis under the lower lane.
    const auto axisY = laneTop + 2 * laneHeight + laneGap + 8;
    g.setColour (muted);
    g.setFont (font (13.0f));
    // The same steps and the same xOf as the grid, so each number is centred under its line.
    for (int ms = 0; ms <= (int)lastMilliseconds; ms += 10)
        g.drawText (juce::String (ms), (int)xOf (ms) - 20, axisY, 40, 16, juce::Justification::centred);
    g.drawText ("time after the impulse (ms)", plotLeft, axisY + 20, plotRight - plotLeft, 18,
                juce::Justification::centred);

    return image;
}

} // namespace tavelo::render::hosting
