// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace tavelo::test::common
{

/** The whole of a file as text; empty when it cannot be read. */
inline std::string readTextFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tavelo::test::common
