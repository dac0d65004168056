#include "hosting/DefaultBundle.h"

#include <climits>
#include <cstdlib>

namespace tavelo::render
{

juce::File runningProgram()
{
    char resolved[PATH_MAX];
    if (::realpath ("/proc/self/exe", resolved) == nullptr)
        return {};
    return juce::File (juce::CharPointer_UTF8 (resolved));
}

juce::File findDefaultBundle (const juce::File& program, const juce::String& builtBundle, const juce::String& buildRoot)
{
    if (program == juce::File())
        return {};

    const auto folder = program.getParentDirectory();
    if (folder.getFileName() == "bin")
    {
        const auto prefix = folder.getParentDirectory();
        if (prefix.getFileName() == ".local")
            return prefix.getParentDirectory().getChildFile (".vst3/Tavelo.vst3");

        const auto installed = prefix.getChildFile ("lib/vst3/Tavelo.vst3");
        if (const auto unpacked = prefix.getChildFile ("Tavelo.vst3");
            !installed.isDirectory() && unpacked.isDirectory())
            return unpacked;
        return installed;
    }

    if (builtBundle.isNotEmpty() && folder.getChildFile (buildRoot).getChildFile ("CMakeCache.txt").existsAsFile())
        return folder.getChildFile (builtBundle);

    return {};
}

} // namespace tavelo::render
