// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-render: renders audio through the Tavelo VST3 plug-in, hosted as a DAW hosts it.
#include "render/Application.h"
#include "render/hosting/DefaultBundle.h"
#include "tavelo/Identity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace tavelo::render
{

namespace
{

/** The arguments as their bytes: JUCE would turn them into strings, which must be UTF-8. */
std::vector<std::string> arguments;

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
        const ProgramPlace place{hosting::runningProgram(), TAVELO_DEFAULT_BUNDLE, TAVELO_BUILD_ROOT};
        setApplicationReturnValue (runRenderer (arguments, place));
        quit();
    }

    void shutdown() override {}
};

} // namespace tavelo::render

JUCE_CREATE_APPLICATION_DEFINE (tavelo::render::RenderApplication)

// JUCE is given the program's name alone; the arguments are read from their bytes.
int main (int argc, char* argv[])
{
    tavelo::render::arguments.assign (argv + 1, argv + argc);
    const char* programOnly[] = {argv[0], nullptr};

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (1, programOnly);
}
