// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Checks on a stored state block from a project or preset file, which may be hostile, made
// before and after the framework's XML reader sees it. Written here because that reader and
// the value trees have no limits of their own (see StateGuard.cpp).
namespace tavelo::processor
{

/** True when the block's XML text may be handed to the framework's XML reader: well-formed
    UTF-8, no DTD, nesting no deeper than a generous limit, no constructs the reader mishandles. */
bool isSafeStateBlock (const void* data, int sizeInBytes);

/** False when a node of the tree repeats a property name or holds too many properties. */
bool propertiesAreFewAndDistinct (const juce::ValueTree& node);

/** False when a number's exponent has more digits than the framework's number reader holds. */
bool hasExponentsTheReaderCanHold (const juce::String& number);

} // namespace tavelo::processor
