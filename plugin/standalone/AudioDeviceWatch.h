// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelo::standalone
{

/** Watches the program's audio device on the message thread, woken by the device manager's
    change messages (a device that starts or stops sends one). When none is open and running, at
    start or later (a JACK server that stops, a sound card unplugged), it shows a message over
    the window saying so and where to choose another, and tries every second to open the chosen
    device again (DeviceChoice::reopen); once one runs, the message goes away and the tries stop.
    Nothing runs on a timer while a device works. */
class AudioDeviceWatch final : private juce::ChangeListener, private juce::Timer
{
public:
    AudioDeviceWatch (juce::AudioDeviceManager& manager, juce::Component* window);
    ~AudioDeviceWatch() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void check();
    void showMessage (juce::AudioIODevice* stopped);
    void closeMessage();

    juce::AudioDeviceManager& manager;
    juce::Component* window;
    bool wasRunning = true;
    juce::ScopedMessageBox message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceWatch)
};

} // namespace tavelo::standalone
