#include "render/files/NativeNames.h"

#include <cstdio>

namespace tavelo::render::files
{

bool isUtf8 (const std::string& bytes)
{
    // Written out here: JUCE's own check lets through forms its strings then misread.
    const auto* s = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto size = bytes.size();
    for (size_t i = 0; i < size;)
    {
        const auto lead = s[i];
        int extra = 0;
        unsigned int value = 0, lowest = 0;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, value = lead & 0x1fu, lowest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, value = lead & 0x0fu, lowest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, value = lead & 0x07u, lowest = 0x10000;
        else
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            if (i + (size_t)k >= size || (s[i + (size_t)k] & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (s[i + (size_t)k] & 0x3fu);
        }
        if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += (size_t)extra + 1;
    }
    return true;
}

juce::String toShownName (const std::string& bytes)
{
    if (isUtf8 (bytes))
        return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());

    // Byte by byte: ASCII as it is, every other byte escaped (a UTF-8 sequence among odd
    // bytes too; the name is shown, not spelled).
    std::string shown;
    for (const auto byte : bytes)
    {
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
    auto path = (folder / name).lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

} // namespace tavelo::render::files
