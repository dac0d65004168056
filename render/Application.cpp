// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/Application.h"

#include "render/console/Console.h"
#include "render/files/PendingFile.h"
#include "render/hosting/DefaultBundle.h"
#include "render/jobs/Batch.h"
#include "render/jobs/SingleRender.h"
#include "render/options/ExitStatus.h"
#include "render/options/OptionTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tavelo::render
{

using files::installStopHandlers;
using hosting::findDefaultBundle;
using hosting::whyNotTrusted;
using jobs::runBatch;
using jobs::runSingleRender;
using options::exitRenderFailed;
using options::exitSuccess;
using options::exitUsage;
using options::getHelpText;
using options::getVersionText;
using options::parseOptions;

// Carries one command line to an exit status, stopping at the first step that fails. Parsing comes
// first, with the current folder and the default bundle handed in; help and the version are
// answered next, so they work with no plug-in installed. Only then must a bundle be there and, if
// it is the default one, pass the trust check. What remains goes to the batch or the single
// render, whose status is returned.
int runRenderer (const std::vector<std::string>& args, const ProgramPlace& place)
{
    const auto defaultBundle = findDefaultBundle (place.program, place.builtBundle, place.buildRoot);
    // With an error code, current_path does not throw when the working folder has been deleted;
    // parsing gets an empty path instead.
    std::error_code noFolder;
    const auto parsed = parseOptions (args, std::filesystem::current_path (noFolder), defaultBundle);
    if (parsed.error.isNotEmpty())
    {
        console::console().print (parsed.error);
        return exitUsage;
    }

    const auto& options = parsed.options;
    if (options.showHelp || options.showVersion)
    {
        std::fputs ((options.showHelp ? getHelpText() : getVersionText()).toRawUTF8(), stdout);
        // stdout may be buffered, so fputs can succeed and the write fail only at this flush, on a
        // full disk for example.
        if (std::fflush (stdout) != 0 || std::ferror (stdout) != 0)
        {
            console::console().print ("cannot write to standard output: " + juce::String (std::strerror (errno)));
            return exitRenderFailed;
        }
        return exitSuccess;
    }

    if (options.bundle == juce::File())
    {
        console::console().print (
            "no Tavelo.vst3 is installed with " +
            (place.program == juce::File() ? juce::String ("this program") : place.program.getFullPathName()) +
            ": name one with --plugin");
        return exitRenderFailed;
    }

    // Compared by path, so the default bundle is checked even when --plugin names that same path.
    if (options.bundle == defaultBundle)
        if (const auto why = whyNotTrusted (defaultBundle); why.isNotEmpty())
        {
            console::console().print ("not loading " + defaultBundle.getFullPathName() + ": " + why +
                                      ", so someone else could have put it there; name a bundle with --plugin");
            return exitRenderFailed;
        }

    installStopHandlers();

    if (!options.outDir.path.empty())
        return runBatch (options);

    return runSingleRender (options);
}

} // namespace tavelo::render
