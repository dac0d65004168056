// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/processor/FiniteParameter.h"
#include <clap/events.h>
#include <clap/ext/params.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace tavelo::clap
{

/** The plug-in's parameters as a CLAP host sees them: iris and wet (the processor's) and the
    bypass (the client's own). Values from the host's events are set on the audio thread with
    nothing locked or allocated; their listeners hear of them on the message thread, from a
    timer or before a save or a restore. Values the editor sets, with their gestures, wait in a
    queue of fixed size for the next process() or flush. */
class Parameters final : private juce::AudioProcessorListener, private juce::Timer
{
public:
    enum Id : clap_id
    {
        iris = 0,
        wet = 1,
        bypass = 2
    };
    static constexpr uint32_t count = 3;

    explicit Parameters (juce::AudioProcessor&);
    ~Parameters() override;

    /** Stops the timer; call with the message manager locked, before the processor goes. */
    void stop();

    bool getInfo (uint32_t index, clap_param_info_t* info) const;
    bool getValue (clap_id id, double* value) const;
    bool valueToText (clap_id id, double value, char* text, uint32_t capacity) const;
    bool textToValue (clap_id id, const char* text, double* value) const;

    /** Applies one of the host's events, if it is a parameter value. Audio thread or flush. */
    void apply (const clap_event_header_t& event);
    /** Sends the editor's queued values and gestures to the host, at the block's first frame. */
    void sendToHost (const clap_output_events_t& out);

    bool isBypassed() const { return bypassed.load (std::memory_order_relaxed); }

    /** Tells the listeners of values the host set since they last heard (message thread). */
    void notifyListeners();

    /** While one lives, values the processor's listeners hear of are not sent back to the host. */
    struct FromHost
    {
        explicit FromHost (Parameters& p)
            : parameters (p)
        {
            parameters.fromHost = true;
        }
        ~FromHost() { parameters.fromHost = false; }
        Parameters& parameters;
    };

    /** Called (message thread) when the editor has queued something for the host. */
    std::function<void()> onQueued;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void timerCallback() override;

    processor::FiniteParameter* ranged (clap_id id) const;
    void queue (uint16_t type, int index, double value);

    juce::AudioProcessor& processor;
    std::array<processor::FiniteParameter*, 2> processorParameters{};
    std::atomic<bool> bypassed{false};
    std::array<std::atomic<bool>, 2> pending{};
    bool fromHost = false;

    struct Queued
    {
        uint16_t type = 0;
        clap_id id = 0;
        double value = 0.0;
    };
    // The framework's single-reader, single-writer FIFO over a fixed array: the editor writes,
    // process() or flush reads.
    juce::AbstractFifo fifo{256};
    std::array<Queued, 256> queued;
};

} // namespace tavelo::clap
