/*
 * Works out the plug-in bundle from the folder the executable is in, trying the installed layouts
 * before the build's own relative path.
 */
#include "DefaultBundle.h"

juce::File findDefaultBundle (const juce::File& executable, const juce::File& home, const juce::String& builtBundle)
{
    const auto binDir = executable.getParentDirectory();
    if (binDir.getFileName() == "bin")
    {
        // A program in /usr/bin gives /usr/lib/vst3/Tavelo.vst3; this is the one candidate checked
        // for existence.
        const auto beside = binDir.getParentDirectory().getChildFile ("lib/vst3/Tavelo.vst3");
        if (beside.isDirectory())
            return beside;
    }

    if (home != juce::File() && binDir == home.getChildFile (".local/bin"))
        return home.getChildFile (".vst3/Tavelo.vst3");

    return binDir.getChildFile (builtBundle);
}
