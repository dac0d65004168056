// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

/** Where TaveloProcessor keeps the callback lock that the framework holds around each block,
    so a host test can tell that lock from any other mutex inside a loaded bundle. Compiled
    with the plug-in's own settings; it needs no code from the plug-in. */
namespace tavelo::test::layout
{

size_t processorSize();
size_t callbackLockOffset();

} // namespace tavelo::test::layout
