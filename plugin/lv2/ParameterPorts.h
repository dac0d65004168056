// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/lv2/PortIndex.h"
#include "plugin/processor/FiniteParameter.h"
#include "plugin/processor/PluginProcessor.h"

#include <array>
#include <atomic>
#include <mutex>

namespace tavelo::lv2
{

/**
    The parameters as an LV2 host drives them: each has a control input port whose value the
    host owns, and patch:Set and patch:Get over the atom ports.

    A port's value takes effect when it differs from the one read before (at first the port's
    default): a change made another way (the editor, a patch:Set, a restored state) stays
    until the host moves the port. After a restore the state holds the values, and the ports'
    values read at the next block are only where the host's ports stand.

    Values from the host reach the parameters at once, on the audio thread, with no listener
    told there (a listener may lock or allocate); the listeners (the parameter tree, the
    editor) hear of them on the message thread, and before a save or a restore. Changes made
    inside the plug-in are announced to the host with patch:Set after the next block.
*/
class ParameterPorts final : private juce::AudioProcessorListener, private juce::Timer
{
public:
    explicit ParameterPorts (processor::TaveloProcessor&);
    ~ParameterPorts() override;

    /** Audio thread: a block's value of a parameter's control port. */
    void readPort (std::size_t parameter, float value) noexcept;
    /** Audio thread: every port has been read for this block. */
    void portsRead() noexcept
    {
        if (restorePending.load())
            restorePending.store (false);
    }
    /** A host's value for a parameter (a port that moved, a patch:Set), plain. */
    void setFromHost (std::size_t parameter, float plainValue) noexcept;
    /** A patch:Get of one parameter, or of all of them. */
    void request (std::size_t parameter) noexcept { requested[parameter].store (true); }
    void requestAll() noexcept;

    /** Audio thread: calls back with each parameter to announce with patch:Set and its plain
        value; each is announced once. */
    template <typename Callback>
    void forEachToAnnounce (Callback&& callback)
    {
        // A plain load first: an exchange costs more than the rest of a quiet block.
        const auto take = [] (std::atomic<bool>& flag) { return flag.load() && flag.exchange (false); };
        for (std::size_t i = 0; i < numParameters; ++i)
            if (take (requested[i]) | take (changedInside[i]))
                callback (i, plainValue (i));
    }

    float plainValue (std::size_t parameter) const noexcept;
    float lastPortValue (std::size_t parameter) const noexcept { return portValues[parameter].load(); }
    bool isRestorePending() const noexcept { return restorePending.load(); }

    /** Before a save or a restore: the listeners hear of every host value first. */
    void notifyListeners();
    /** After a restore: the restored values hold until the ports move from where the next
        block finds them. */
    void stateRestored() noexcept { restorePending.store (true); }

private:
    void timerCallback() override;
    bool notifyPending();
    bool isNotifyingHostValue() const noexcept;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    processor::TaveloProcessor& processor;
    std::array<processor::FiniteParameter*, numParameters> parameters;
    std::array<std::atomic<float>, numParameters> portValues;
    std::array<std::atomic<bool>, numParameters> pendingNotifications{};
    std::array<std::atomic<bool>, numParameters> changedInside{};
    std::array<std::atomic<bool>, numParameters> requested{};
    std::atomic<bool> restorePending{false};

    // The thread passing host values on to the listeners: its changes are not sent back. A
    // change made meanwhile on another thread (a restore's) still is.
    std::atomic<juce::Thread::ThreadID> notifyingThread{nullptr};
    // One thread tells the listeners at a time: the message thread, or a save's or restore's.
    std::mutex notifying;
    // Timer ticks since the last value told; counted up to a second's worth.
    int ticksSinceLastValue;
};

} // namespace tavelo::lv2
