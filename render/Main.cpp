// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-render: renders audio through the Tavelo VST3 plug-in, hosted as a DAW hosts it.
#include "Application.h"
#include "hosting/DefaultBundle.h"
#include "tavelo/Identity.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

/** The arguments that are not UTF-8, by the text JUCE is given for them instead. */
tavelo::render::ArgumentBytes argumentBytes;

} // namespace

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
        const tavelo::render::ProgramPlace place{tavelo::render::runningProgram(), TAVELO_DEFAULT_BUNDLE,
                                                 TAVELO_BUILD_ROOT};
        setApplicationReturnValue (tavelo::render::runRenderer (getCommandLineParameterArray(), place, argumentBytes));
        quit();
    }

    void shutdown() override {}
};

JUCE_CREATE_APPLICATION_DEFINE (RenderApplication)

// JUCE turns the arguments into strings, which must be UTF-8: each one that is not is given
// to it as text that shows its bytes, and its bytes are kept here.
int main (int argc, char* argv[])
{
    std::vector<std::string> shown;
    shown.reserve ((size_t)argc);
    std::vector<const char*> arguments (argv, argv + argc);
    for (int i = 1; i < argc; ++i)
        if (const std::string bytes (argv[i]); !tavelo::render::isUtf8 (bytes))
        {
            shown.push_back (tavelo::render::toShownName (bytes).toStdString());
            argumentBytes[juce::String::fromUTF8 (shown.back().c_str())] = bytes;
            arguments[(size_t)i] = shown.back().c_str();
        }
    arguments.push_back (nullptr);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, arguments.data());
}
