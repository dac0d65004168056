// SPDX-License-Identifier: AGPL-3.0-or-later
#include "hosting/DefaultBundle.h"

juce::File findDefaultBundle (const juce::File& executable, const juce::File& home, const juce::String& builtBundle)
{
    const auto binDir = executable.getParentDirectory();
    if (binDir.getFileName() == "bin")
    {
        for (const auto* place : {"lib/vst3/Tavelo.vst3", "Tavelo.vst3"})
            if (const auto beside = binDir.getParentDirectory().getChildFile (place); beside.isDirectory())
                return beside;
    }

    if (home != juce::File() && binDir == home.getChildFile (".local/bin"))
        return home.getChildFile (".vst3/Tavelo.vst3");

    return binDir.getChildFile (builtBundle);
}
