// SPDX-License-Identifier: AGPL-3.0-or-later
// The standalone program: JUCE's standalone window (the editor, the audio and MIDI settings,
// saving and loading the state) playing through ALSA or JACK, with a message in the window
// whenever there is no working audio device, so a silent program always says why, and a new
// connection by itself once the device works again. Main.cpp holds the entry point.

#include "plugin/standalone/AudioDeviceWatch.h"
#include "plugin/standalone/CommandLine.h"
#include "plugin/standalone/DeviceChoice.h"
#include "plugin/standalone/QuitSignals.h"
#include "plugin/standalone/SettingsFile.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace tavelo::standalone
{

namespace
{

/** JUCE's standalone application, with the audio device watched. Settings (the audio setup,
    the last state, the window's place) live in ~/.config/Tavelo.settings (SettingsFile) and
    are saved however the application ends: its close button, a quit signal, the session.
    Without a display it says so and ends at once, before it opens audio or settings. */
class TaveloStandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // main() has checked; the display may have gone since.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            CommandLine::sayNoDisplay();
            setApplicationReturnValue (CommandLine::noDisplayStatus);
            quit();
            return;
        }

        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });
        settings = std::make_unique<SettingsFile>();

        // Without a chosen device, JUCE takes the first kind that has devices, ALSA before
        // JACK; a running JACK server is the better guess.
        auto& values = settings->values();
        const bool deviceChosen = values.getXmlValue ("audioSetup") != nullptr;
        auto holder = std::make_unique<juce::StandalonePluginHolder> (
            &values, false, deviceChosen ? juce::String() : DeviceChoice::firstStartDeviceName());
        DeviceChoice::giveDeviceType (holder->deviceManager);

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::move (holder));
        window->setVisible (true);
        deviceWatch = std::make_unique<AudioDeviceWatch> (window->getDeviceManager(), window.get());

        // Said on stderr too; a program started from the desktop's menu has nobody reading it.
        if (settings->problem().isNotEmpty())
            settingsMessage = juce::AlertWindow::showScopedAsync (
                juce::MessageBoxOptions::makeOptionsOk (juce::MessageBoxIconType::WarningIcon, "Settings not saved",
                                                        settings->problem())
                    .withAssociatedComponent (window.get()),
                nullptr);
    }

    // Every way of ending comes here: the state, the audio setup (the holder puts it in as it
    // closes) and the window's place go into the settings, written in one piece.
    void shutdown() override
    {
        settingsMessage.close();
        deviceWatch = nullptr;
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        window = nullptr;
        if (settings != nullptr)
            settings->save();
        settings = nullptr;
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
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<SettingsFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<AudioDeviceWatch> deviceWatch;
    juce::ScopedMessageBox settingsMessage;
};

} // namespace

} // namespace tavelo::standalone

// The framework's main entry, juce_CreateApplication, is global: Main.cpp calls it.
START_JUCE_APPLICATION (tavelo::standalone::TaveloStandaloneApp)
