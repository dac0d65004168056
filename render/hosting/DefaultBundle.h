// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace tavelo::render::hosting
{

/** The program running now, as the kernel knows it (/proc/self/exe, every link resolved):
    never the working folder or argv[0], which whoever starts the program chooses. An empty
    file if the system does not say. */
juce::File runningProgram();

/** The Tavelo.vst3 the renderer loads when no --plugin is given, found from the program's
    real place only: from PREFIX/.local/bin the one in PREFIX/.vst3 (the tarball's install for
    one user); from PREFIX/bin the one in PREFIX/lib/vst3 (the Debian package, the tarball's
    --system install), or from the bin folder of an unpacked tarball the one beside it; in
    the build folder (buildRoot, relative to the program's folder, holds CMakeCache.txt) the
    bundle the build made (builtBundle, relative to the program's folder). Anywhere else
    none: an empty file. */
juce::File findDefaultBundle (const juce::File& program, const juce::String& builtBundle,
                              const juce::String& buildRoot);

/** Why a default bundle must not be loaded, or empty when it may: it, or a folder above it,
    belongs to someone other than the user or root, or everyone may write in it (a sticky
    folder such as /tmp excepted), so that someone else could have put it there. */
juce::String whyNotTrusted (const juce::File& bundle);

} // namespace tavelo::render::hosting
