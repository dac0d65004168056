// SPDX-License-Identifier: AGPL-3.0-or-later
#include "Application.h"

#include "console/Console.h"
#include "files/PendingFile.h"
#include "hosting/DefaultBundle.h"
#include "jobs/Batch.h"
#include "jobs/SingleRender.h"
#include "options/ExitStatus.h"
#include "options/OptionTable.h"

#include <cstdio>

namespace tavelo::render
{

int runRenderer (const juce::StringArray& args, const ProgramPlace& place, const ArgumentBytes& argumentBytes)
{
    const auto defaultBundle = findDefaultBundle (place.executable, place.home, place.builtBundle);
    const auto parsed = parseOptions (args, juce::File::getCurrentWorkingDirectory(), defaultBundle, argumentBytes);
    if (parsed.error.isNotEmpty())
    {
        console().print (parsed.error);
        return exitUsage;
    }

    const auto& options = parsed.options;
    if (options.showHelp || options.showVersion)
    {
        std::fputs ((options.showHelp ? getHelpText() : getVersionText()).toRawUTF8(), stdout);
        return exitSuccess;
    }

    installStopHandlers();

    if (options.outDir != juce::File())
        return runBatch (options);

    return runSingleRender (options);
}

} // namespace tavelo::render
