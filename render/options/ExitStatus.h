// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

namespace tavelo::render::options
{

/** The renderer's exit statuses, as --help lists them. A stop by SIGINT or SIGTERM ends
    with 128 + the signal's number (130, 143). */
enum ExitStatus
{
    exitSuccess = 0,
    exitRenderFailed = 1, // a file could not be read or written, or a batch would replace one
    exitUsage = 2,        // the command line is wrong
};

} // namespace tavelo::render::options
