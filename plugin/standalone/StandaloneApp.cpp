// SPDX-License-Identifier: AGPL-3.0-or-later
// The standalone program: JUCE's standalone window (the editor, the audio and MIDI settings,
// saving and loading the state) playing through ALSA or JACK, with a message in the window
// whenever there is no working audio device, so a silent program always says why, and a new
// connection by itself once the device works again. Main.cpp holds the entry point.

#include "standalone/AudioDeviceWatch.h"
#include "standalone/DeviceChoice.h"
#include "standalone/QuitSignals.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{

/** JUCE's standalone application, with the audio device watched. Settings (the audio setup,
    the last state, the window's place) live in ~/.config/Tavelo.settings, as JUCE keeps them,
    and are saved however the application ends: its close button, a quit signal, the session. */
class TaveloStandaloneApp final : public juce::JUCEApplication
{
public:
    TaveloStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

        // Without a chosen device, JUCE takes the first kind that has devices, ALSA before
        // JACK; a running JACK server is the better guess.
        auto* settings = appProperties.getUserSettings();
        const bool deviceChosen = settings->getXmlValue ("audioSetup") != nullptr;
        auto holder = std::make_unique<juce::StandalonePluginHolder> (
            settings, false, deviceChosen ? juce::String() : DeviceChoice::firstStartDeviceName());
        DeviceChoice::giveDeviceType (holder->deviceManager);

        // Without a display there is no window: the program then plays on with nothing to show.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            headlessHolder = std::move (holder);
            deviceWatch = std::make_unique<AudioDeviceWatch> (headlessHolder->deviceManager, nullptr);
            return;
        }

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::move (holder));
        window->setVisible (true);
        deviceWatch = std::make_unique<AudioDeviceWatch> (window->getDeviceManager(), window.get());
    }

    // Every way of ending comes here: the state, the audio setup (the holder saves it as it
    // goes) and the window's place go into the settings, written in one piece.
    void shutdown() override
    {
        deviceWatch = nullptr;
        if (auto* holder = window != nullptr ? window->pluginHolder.get() : headlessHolder.get())
            holder->savePluginState();
        window = nullptr;
        headlessHolder = nullptr;
        appProperties.saveIfNeeded();
        quitSignals = nullptr;
    }

    void systemRequestedQuit() override
    {
        // An open dialog is dismissed first; the quit is asked again once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<AudioDeviceWatch> deviceWatch;
};

} // namespace

START_JUCE_APPLICATION (TaveloStandaloneApp)
