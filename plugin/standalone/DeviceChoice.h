// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace tavelo::standalone
{

/** Which audio device the standalone program opens when nobody chose one, and how it opens
    the chosen one again once it works again. A device is "chosen" as JUCE has it: picked under
    Options, Audio/MIDI Settings, or read back from the settings file. */
struct DeviceChoice
{
    /** The device name for JUCE to look for at a start without a chosen device: JACK's default
        device when a JACK server runs (asked without ever starting one), otherwise empty, which
        leaves JUCE's choice, the default ALSA device. */
    static juce::String firstStartDeviceName();

    /** Gives a manager that found no device of any kind the ALSA type, so that its settings
        show where devices would be, not a blank. */
    static void giveDeviceType (juce::AudioDeviceManager& manager);

    /** Opens the chosen device setup again, or the first-start choice when none was chosen, if
        its device is there: the device type looks for its devices afresh (JACK asks the
        server), and a device that is still missing is not tried. Returns whether it opened. */
    static bool reopen (juce::AudioDeviceManager& manager);
};

} // namespace tavelo::standalone
