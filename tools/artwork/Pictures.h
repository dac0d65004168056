// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor's nine pictures.
#pragma once

#include "tools/artwork/Raster.h"

#include <string>

namespace tavelo::tools::artwork
{

Image makeBackground();
Image makeEye();
Image makePupil();

/** The blade cut-out in one paper colour; every blade has the same outline. */
Image makeBlade (Rgb colour, uint64_t seed);

/** Handwriting fonts from Debian's font packages. */
std::string fontPath (const char* file);

} // namespace tavelo::tools::artwork
