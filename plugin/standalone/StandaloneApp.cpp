// The standalone program: JUCE's standalone window (the editor, the audio and MIDI settings,
// saving and loading the state) playing through ALSA or JACK, with a message in the window
// whenever there is no working audio device, so a silent program always says why.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{

/** Watches the window's audio device on the message thread. When none is open and running,
    at start or later (a JACK server that stops, a sound card unplugged), it shows a message
    over the window saying so and where to choose another; when one runs again, the message
    goes away by itself. */
class AudioDeviceWatch final : private juce::Timer
{
public:
    explicit AudioDeviceWatch (juce::StandaloneFilterWindow& w)
        : window (w)
    {
        check();
        startTimer (500);
    }

private:
    void timerCallback() override { check(); }

    void check()
    {
        auto* device = window.getDeviceManager().getCurrentAudioDevice();
        const bool running = device != nullptr && device->isOpen() && device->isPlaying();
        if (running == wasRunning)
            return;

        wasRunning = running;
        if (running)
        {
            message.close();
            return;
        }

        const juce::String what = device == nullptr
                                      ? "Tavelo could not open an audio device, so it makes no sound."
                                      : "The audio device \"" + device->getName() + "\" (" + device->getTypeName() +
                                            ") stopped working, so Tavelo makes no sound.";
        const auto options =
            juce::MessageBoxOptions::makeOptionsOk (
                juce::MessageBoxIconType::WarningIcon, "No audio device",
                what + "\n\nTo play through JACK, start the JACK server first; for ALSA, check that no other "
                       "program holds the sound card. Then choose a device under Options, Audio/MIDI Settings.")
                .withAssociatedComponent (&window);
        message = juce::AlertWindow::showScopedAsync (options, nullptr);
    }

    juce::StandaloneFilterWindow& window;
    bool wasRunning = true;
    juce::ScopedMessageBox message;
};

/** JUCE's standalone application, with the audio device watched. Settings (the audio setup,
    the last state) live in ~/.config/Tavelo.settings, as JUCE keeps them. */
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
        auto holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);

        // Without a display there is no window: the program then plays on with nothing to show.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            headlessHolder = std::move (holder);
            return;
        }

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::move (holder));
        window->setVisible (true);
        deviceWatch = std::make_unique<AudioDeviceWatch> (*window);
    }

    void shutdown() override
    {
        deviceWatch = nullptr;
        window = nullptr;
        headlessHolder = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();
        if (headlessHolder != nullptr)
            headlessHolder->savePluginState();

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
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    std::unique_ptr<AudioDeviceWatch> deviceWatch;
};

} // namespace

START_JUCE_APPLICATION (TaveloStandaloneApp)
