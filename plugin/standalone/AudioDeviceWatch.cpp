// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/standalone/AudioDeviceWatch.h"

#include "plugin/standalone/DeviceChoice.h"

namespace tavelo::standalone
{

namespace
{

constexpr int retryMilliseconds = 1000;

}

AudioDeviceWatch::AudioDeviceWatch (juce::AudioDeviceManager& m, juce::Component* w)
    : manager (m)
    , window (w)
{
    manager.addChangeListener (this);
    check();
}

AudioDeviceWatch::~AudioDeviceWatch()
{
    manager.removeChangeListener (this);
}

void AudioDeviceWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    check();
}

// A device that stopped is closed only here, a second or more after its stop, and only once its
// type lists it again: JACK stops a device from its own thread, which may still be inside the
// device when the change message arrives.
void AudioDeviceWatch::timerCallback()
{
    DeviceChoice::reopen (manager);
    check();
}

void AudioDeviceWatch::check()
{
    // isPlaying first: a JACK device stops playing before it marks itself closed.
    auto* device = manager.getCurrentAudioDevice();
    const bool running = device != nullptr && device->isPlaying() && device->isOpen();
    if (running)
        stopTimer();
    else if (!isTimerRunning())
        startTimer (retryMilliseconds);

    if (running == wasRunning)
        return;
    wasRunning = running;
    if (running)
        closeMessage();
    else if (window != nullptr)
        showMessage (device);
}

// The message is a window of its own over the program's. JUCE deletes it a moment after it is
// closed, and the X server then asks the window under it to paint that part again; JUCE may
// leave that request unread until the next input event (a click), so the message's picture
// would stay on screen. The window is painted again once the message has gone, which is the
// next message after the deletion JUCE has queued.
void AudioDeviceWatch::closeMessage()
{
    message.close();
    juce::MessageManager::callAsync (
        [shown = juce::Component::SafePointer<juce::Component> (window)]
        {
            if (shown != nullptr)
                shown->repaint();
        });
}

void AudioDeviceWatch::showMessage (juce::AudioIODevice* stopped)
{
    const juce::String what = stopped == nullptr
                                  ? "Tavelo could not open an audio device, so it makes no sound."
                                  : "The audio device \"" + stopped->getName() + "\" (" + stopped->getTypeName() +
                                        ") stopped working, so Tavelo makes no sound.";
    const auto options =
        juce::MessageBoxOptions::makeOptionsOk (
            juce::MessageBoxIconType::WarningIcon, "No audio device",
            what + "\n\nTo play through JACK, start the JACK server first; for ALSA, check that no other "
                   "program holds the sound card. Tavelo connects again by itself once the device works, "
                   "or choose another under Options, Audio/MIDI Settings.")
            .withAssociatedComponent (window);
    message = juce::AlertWindow::showScopedAsync (options, nullptr);
}

} // namespace tavelo::standalone
