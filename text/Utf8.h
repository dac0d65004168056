// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <string_view>

namespace tavelo::text
{

/** Whether bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing past
    U+10FFFF. Written here because JUCE's CharPointer_UTF8::isValidString accepts sequences
    whose continuation bytes are missing, which its strings then misread. */
bool isUtf8 (std::string_view bytes) noexcept;

} // namespace tavelo::text
