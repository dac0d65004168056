// SPDX-License-Identifier: AGPL-3.0-or-later
#include "text/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace tavelo::text
{

// Decodes one sequence per turn of the loop, and the lead byte fixes its length and the smallest
// code point that length may carry. Empty input is valid.
bool isUtf8 (std::string_view bytes) noexcept
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = static_cast<std::uint8_t> (bytes[i]);
        size_t extra = 0;
        std::uint32_t codePoint = lead, lowest = 0;

        // 0x80 to 0xc1 and 0xf5 upwards match no branch and are rejected.
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, codePoint = lead & 0x1fu, lowest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, codePoint = lead & 0x0fu, lowest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, codePoint = lead & 0x07u, lowest = 0x10000;
        else
            return false;

        // Guards the reads of bytes[i + k] below against a truncated tail.
        if (bytes.size() - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<std::uint8_t> (bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // E0 80 80 decodes to 0, below 0x800, so this overlong form fails.
        if (codePoint < lowest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}

} // namespace tavelo::text
