// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** The Tavelo.vst3 the renderer loads when no --plugin is given. An installed renderer takes
    the bundle installed beside it: from PREFIX/bin the one in PREFIX/lib/vst3 (the Debian
    package and the tarball's --system install), or else from the unpacked tarball itself the
    one beside its bin folder; from ~/.local/bin the one in ~/.vst3 (the tarball's own
    install). A renderer anywhere else, such as the build folder, takes the
    bundle its build made, given as a path relative to the renderer's folder. */
juce::File findDefaultBundle (const juce::File& executable, const juce::File& home, const juce::String& builtBundle);
