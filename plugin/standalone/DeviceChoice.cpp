// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/standalone/DeviceChoice.h"

#include <dlfcn.h>

namespace tavelo::standalone
{

namespace
{

constexpr const char* jackType = "JACK";
constexpr const char* alsaType = "ALSA";

juce::AudioIODeviceType* findType (juce::AudioDeviceManager& manager, const juce::String& name)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == name)
            return type;
    return nullptr;
}

juce::String defaultDevice (const juce::AudioIODeviceType& type, bool input)
{
    return type.getDeviceNames (input)[type.getDefaultDeviceIndex (input)];
}

/** A saved setup as JUCE's AudioDeviceManager::initialiseFromXML reads it. */
juce::AudioDeviceManager::AudioDeviceSetup setupFromXml (const juce::XmlElement& xml)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    if (xml.getStringAttribute ("audioDeviceName").isNotEmpty())
        setup.inputDeviceName = setup.outputDeviceName = xml.getStringAttribute ("audioDeviceName");
    else
    {
        setup.inputDeviceName = xml.getStringAttribute ("audioInputDeviceName");
        setup.outputDeviceName = xml.getStringAttribute ("audioOutputDeviceName");
    }
    setup.bufferSize = xml.getIntAttribute ("audioDeviceBufferSize", setup.bufferSize);
    setup.sampleRate = xml.getDoubleAttribute ("audioDeviceRate", setup.sampleRate);
    setup.inputChannels.parseString (xml.getStringAttribute ("audioDeviceInChans", "11"), 2);
    setup.outputChannels.parseString (xml.getStringAttribute ("audioDeviceOutChans", "11"), 2);
    setup.useDefaultInputChannels = !xml.hasAttribute ("audioDeviceInChans");
    setup.useDefaultOutputChannels = !xml.hasAttribute ("audioDeviceOutChans");
    return setup;
}

bool listed (const juce::AudioIODeviceType& type, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    const auto has = [&] (const juce::String& name, bool input)
    { return name.isEmpty() || type.getDeviceNames (input).contains (name); };
    return (setup.inputDeviceName.isNotEmpty() || setup.outputDeviceName.isNotEmpty()) &&
           has (setup.inputDeviceName, true) && has (setup.outputDeviceName, false);
}

/** libjack prints to stderr each time a client finds no server: once a second while the
    program waits for one. JUCE turns its errors off only once a JACK device opens; this turns
    them off, and the info messages, in the libjack JUCE has loaded (JUCE offers no call). */
void quietJack()
{
    for (const char* name : {"libjack.so.0", "libjack.so"})
    {
        if (void* library = dlopen (name, RTLD_LAZY | RTLD_NOLOAD))
        {
            using SetFunction = void (*) (void (*) (const char*));
            for (const char* setter : {"jack_set_error_function", "jack_set_info_function"})
                if (auto set = reinterpret_cast<SetFunction> (dlsym (library, setter)))
                    set ([] (const char*) {});
            dlclose (library);
            return;
        }
    }
}

} // namespace

juce::String DeviceChoice::firstStartDeviceName()
{
    // JUCE's JACK type opens its probing client with JackNoStartServer.
    const std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return {};
    jack->scanForDevices();
    return defaultDevice (*jack, false);
}

void DeviceChoice::giveDeviceType (juce::AudioDeviceManager& manager)
{
    if (manager.getCurrentAudioDeviceType().isEmpty() && findType (manager, alsaType) != nullptr)
        manager.setCurrentAudioDeviceType (alsaType, false);
}

bool DeviceChoice::reopen (juce::AudioDeviceManager& manager)
{
    quietJack();
    const auto saved = manager.createStateXml();
    juce::AudioIODeviceType* type = nullptr;
    if (saved != nullptr)
    {
        if ((type = findType (manager, saved->getStringAttribute ("deviceType"))) != nullptr)
            type->scanForDevices();
    }
    else
    {
        // Nothing chosen: JACK if a server runs now, else ALSA (whose list JUCE makes once).
        if (auto* jack = findType (manager, jackType))
        {
            jack->scanForDevices();
            if (!jack->getDeviceNames (false).isEmpty())
                type = jack;
        }
        if (type == nullptr)
            type = findType (manager, alsaType);
    }
    if (type == nullptr)
        return false;

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    if (saved != nullptr)
        setup = setupFromXml (*saved);
    else
    {
        setup.inputDeviceName = defaultDevice (*type, true);
        setup.outputDeviceName = defaultDevice (*type, false);
    }
    if (!listed (*type, setup))
        return false;

    // The device that stopped goes first: the manager keeps a device it still holds under the
    // same setup, dead or not, and would not open it anew.
    manager.closeAudioDevice();
    if (manager.getCurrentAudioDeviceType() != type->getTypeName())
        manager.setCurrentAudioDeviceType (type->getTypeName(), false);
    return manager.setAudioDeviceSetup (setup, saved != nullptr).isEmpty();
}

} // namespace tavelo::standalone
