// tavelo-render: renders audio through the Tavelo VST3 plug-in, hosted as a DAW hosts it.
#include "Application.h"
#include "tavelo/Identity.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A JUCE application, so that JUCE sets up X the way a host needs it (thread support, and
    error handlers that do not end the process), which it does for applications only. */
class RenderApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "tavelo-render"; }
    const juce::String getApplicationVersion() override { return tavelo::identity::version; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const tavelo::render::ProgramPlace place{juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                                                 juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                 TAVELO_DEFAULT_BUNDLE};
        setApplicationReturnValue (tavelo::render::runRenderer (getCommandLineParameterArray(), place));
        quit();
    }

    void shutdown() override {}
};

START_JUCE_APPLICATION (RenderApplication)
