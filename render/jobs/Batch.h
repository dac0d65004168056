// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "render/options/RenderOptions.h"

namespace tavelo::render::jobs
{

/** --out-dir: every input into the folder, on several workers at once, each with a plug-in
    instance of its own; a file that fails is reported and the others go on. Returns the exit
    status. */
int runBatch (const options::RenderOptions& options);

} // namespace tavelo::render::jobs
