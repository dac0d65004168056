// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/files/NativeNames.h"

#include <cstdio>

namespace tavelo::render::files
{

// Turns raw path bytes into text for messages and does path arithmetic on the bytes themselves.
// What toShownName returns is for reading only, since escaped bytes no longer name the file.
juce::String toShownName (const std::string& bytes)
{
    if (isUtf8 (bytes))
        return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());

    // Byte by byte: ASCII as it is, every other byte escaped (a UTF-8 sequence among odd
    // bytes too; the name is shown, not spelled).
    std::string shown;
    for (const auto byte : bytes)
    {
        // Without the cast a signed char such as 0xe9 would be negative and print as ffffffe9.
        const auto value = (unsigned char)byte;
        if (value >= 0x20 && value < 0x7f)
            shown += byte;
        else
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\x%02x", value);
            shown += escaped;
        }
    }
    return juce::String (shown);
}

juce::String shownFileName (const std::filesystem::path& path)
{
    return toShownName (path.filename().native());
}

std::string lowerExtension (const std::filesystem::path& path)
{
    const auto name = path.filename().native();
    const auto dot = name.find_last_of ('.');
    auto extension = dot == std::string::npos ? std::string() : name.substr (dot);
    for (auto& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return extension;
}

std::filesystem::path absolutePath (const std::filesystem::path& folder, const std::string& name)
{
    // An absolute name replaces folder. From /home, "a/../mix/" becomes "/home/mix/", and the step
    // below drops the slash; "/" has no relative part and stays.
    auto path = (folder / name).lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

} // namespace tavelo::render::files
