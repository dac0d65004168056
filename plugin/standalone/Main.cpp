// SPDX-License-Identifier: AGPL-3.0-or-later
// The standalone program's entry point: the options are answered, and the display checked,
// before JUCE starts (JUCE would open the audio device and, without a display, play on with
// nothing to show); otherwise JUCE's application runs, and a quit signal that ended it is
// raised again at the end.

#include "plugin/standalone/CommandLine.h"
#include "plugin/standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <csignal>

using tavelo::standalone::CommandLine;
using tavelo::standalone::QuitSignals;

// Defined by START_JUCE_APPLICATION in StandaloneApp.cpp: JUCE needs it global.
juce::JUCEApplicationBase* juce_CreateApplication();

int main (int argc, char* argv[])
{
    if (const auto status = CommandLine::answer (argc, argv))
        return *status;
    if (!CommandLine::displayOpens())
    {
        CommandLine::sayNoDisplay();
        return CommandLine::noDisplayStatus;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const int status = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));

    // Everything is saved by now: the program ends by the signal, as one without a handler
    // would, so that the shell or session that sent it sees why (exit status 128 + signal).
    if (const int number = QuitSignals::received(); number != 0)
    {
        std::signal (number, SIG_DFL);
        std::raise (number);
    }
    return status;
}
