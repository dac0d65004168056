// SPDX-License-Identifier: AGPL-3.0-or-later
#include "plugin/processor/StateGuard.h"
#include "text/Utf8.h"

#include <algorithm>
#include <optional>

namespace
{

// The framework's XML reader recurses once per element level, expands entities that a DTD
// defines without bound, loops on some processing instructions and steps over the end of some
// texts; its value trees save repeated or very many attributes badly, and its number reader
// overflows on long exponents. A block from a project or preset file may be hostile, so its
// text is checked before the reader sees it, and the tree before it replaces the state.

constexpr juce::uint32 storedBlockMagic = 0x21324356; // "VC2!"
constexpr int maxElementDepth = 256;                  // the effect's own tree is two levels deep
constexpr int maxPropertiesPerNode = 64;              // its nodes have at most two

/** The text getXmlFromBinary would parse, up to its first zero byte; empty when there is none. */
std::string_view storedText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != storedBlockMagic)
        return {};

    const auto length = (int)juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto size = (size_t)juce::jmin (sizeInBytes - 8, length);
    return {text, (size_t)(std::find (text, text + size, '\0') - text)};
}

bool isSpace (char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

/** Walks markup as the framework's XML reader follows it, for isMarkupTheReaderCanTake. Each
    step either reads on or gives the answer for the whole text. */
class MarkupWalk
{
public:
    explicit MarkupWalk (std::string_view markup)
        : text (markup)
        , n (markup.size())
    {
    }

    bool readerCanTakeIt()
    {
        while (i < n)
            if (const auto verdict = readNext())
                return *verdict;
        return true;
    }

private:
    // Empty while the walk reads on; otherwise the answer for the whole text.
    using Verdict = std::optional<bool>;
    static constexpr Verdict readOn = std::nullopt;

    std::string_view text;
    size_t n;
    size_t i = 0;
    int depth = 0;

    bool at (std::string_view s) const { return text.substr (i, s.size()) == s; }

    void skipPast (std::string_view s)
    {
        const auto end = text.find (s, i);
        i = end == std::string_view::npos ? n : end + s.size();
    }

    template <typename Predicate>
    size_t skipWhile (Predicate predicate)
    {
        const auto start = i;
        while (i < n && predicate (text[i]))
            ++i;
        return i - start;
    }

    void skipSpace() { skipWhile (isSpace); }
    bool skipName() { return skipWhile (isNameChar) > 0; }

    // Past a construct the walk does not follow, the reader's path is unknown: every further
    // '<' counts as one more level, and no further processing instruction or "&#x" reference
    // is taken.
    bool theRestIsSafe() const
    {
        const auto rest = text.substr (i);
        return depth + std::count (rest.begin(), rest.end(), '<') <= maxElementDepth &&
               rest.find ("<?") == std::string_view::npos && rest.find ("&#x") == std::string_view::npos &&
               rest.find ("&#X") == std::string_view::npos;
    }

    // Character data, a reference or a piece of markup.
    Verdict readNext()
    {
        if (text[i] == '&')
            return skipReference() ? readOn : Verdict (theRestIsSafe());

        if (text[i] != '<')
        {
            ++i;
            return readOn;
        }

        return readMarkup();
    }

    // "&name;", "&#digits;" or "&#xhex;": the reader turns these into text. Stays put otherwise.
    bool skipReference()
    {
        const auto start = i++;
        bool ok = false;
        if (at ("#x") || at ("#X"))
        {
            i += 2;
            const auto digits = skipWhile (
                [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar)c) >= 0; });
            ok = digits >= 1 && digits <= 8;
        }
        else if (at ("#"))
        {
            ++i;
            const auto digits = skipWhile ([] (char c) { return c >= '0' && c <= '9'; });
            ok = digits >= 1 && digits <= 12;
        }
        else
        {
            ok = skipName();
        }

        if (ok && at (";"))
        {
            ++i;
            return true;
        }
        i = start;
        return false;
    }

    // A comment, a processing instruction, CDATA, an end tag or a start tag, from its '<'.
    Verdict readMarkup()
    {
        if (at ("<!--"))
        {
            i += 4;
            skipPast ("-->");
        }
        else if (at ("<?"))
        {
            i += 2;
            skipPast ("?>");
            if (depth > 0 && !skipToTheNextTag())
                return false;
        }
        else if (at ("<![CDATA["))
        {
            i += 9;
            skipPast ("]]>");
        }
        else if (at ("</"))
        {
            skipPast (">");
            depth = juce::jmax (0, depth - 1);
        }
        else
        {
            return readStartTag();
        }
        return readOn;
    }

    // Inside an element the reader passes white space, comments and processing instructions in
    // one go, and can then go on only from a '<' or the end of the text.
    bool skipToTheNextTag()
    {
        while (i < n)
        {
            if (isSpace (text[i]))
            {
                ++i;
            }
            else if (at ("<!--"))
            {
                i += 4;
                skipPast ("-->");
            }
            else if (at ("<?"))
            {
                i += 2;
                skipPast ("?>");
            }
            else
            {
                return text[i] == '<';
            }
        }
        return true;
    }

    // A start tag: a name, attributes with quoted values, then "/>" or ">".
    Verdict readStartTag()
    {
        if (i + 1 >= n || !isNameChar (text[i + 1]))
            return theRestIsSafe();

        ++i;
        skipName();
        if (++depth > maxElementDepth)
            return false;

        for (;;)
        {
            skipSpace();
            if (at ("/>"))
            {
                i += 2;
                --depth;
                return readOn;
            }
            if (at (">"))
            {
                ++i;
                return readOn;
            }
            if (const auto verdict = readAttribute())
                return verdict;
            if (i == n)
                return readOn;
        }
    }

    // name="value" or name='value', with white space around the '=' allowed. The text may end
    // inside the value.
    Verdict readAttribute()
    {
        if (!skipName())
            return theRestIsSafe();
        skipSpace();
        if (!at ("="))
            return theRestIsSafe();
        ++i;
        skipSpace();
        if (!at ("\"") && !at ("'"))
            return theRestIsSafe();

        const auto quote = text[i++];
        while (i < n && text[i] != quote)
        {
            if (text[i] != '&')
                ++i;
            else if (!skipReference())
                return theRestIsSafe();
        }
        if (i < n)
            ++i;
        return readOn;
    }
};

/** False when the framework's XML reader could nest deeper than maxElementDepth in the text,
    or loop for ever: it does when a processing instruction inside an element is followed by
    character data. Plain markup (tags with quoted attributes, end tags, comments, processing
    instructions, CDATA, character and named references) is followed as the reader follows it;
    from the first construct outside that, every further '<' counts as one more level, and any
    further processing instruction or "&#x" reference is refused (the reader may be reading a
    piece of the text on its own there, as it does for "&<...;", and steps over its end). */
bool isMarkupTheReaderCanTake (std::string_view text)
{
    return MarkupWalk (text).readerCanTakeIt();
}

/** True when the text ends inside a "&#x" reference: the reader steps over the end there. */
bool endsInsideHexReference (std::string_view text)
{
    const auto x = text.find_last_not_of ("0123456789abcdefABCDEF");
    return x != std::string_view::npos && x >= 2 && (text[x] == 'x' || text[x] == 'X') &&
           text.substr (x - 2, 2) == "&#";
}

/** False for text the framework's XML reader cannot be trusted with. */
bool isSafeToRead (std::string_view text)
{
    return tavelo::text::isUtf8 (text) && text.find ("<!DOCTYPE") == std::string_view::npos &&
           !endsInsideHexReference (text) && isMarkupTheReaderCanTake (text);
}

} // namespace

namespace tavelo::processor
{

/** False when a node repeats a property name (the tree keeps both, a save writes one of them)
    or has more than maxPropertiesPerNode (a save takes time growing with their square). */
bool propertiesAreFewAndDistinct (const juce::ValueTree& node)
{
    const auto count = node.getNumProperties();
    if (count > maxPropertiesPerNode)
        return false;

    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (node.getPropertyName (i) == node.getPropertyName (j))
                return false;

    for (const auto& child : node)
        if (!propertiesAreFewAndDistinct (child))
            return false;

    return true;
}

/** False when the framework's number reader would overflow on the text: it gathers the digits
    of an exponent in an int, so more than nine of them (after leading zeros) are refused. */
bool hasExponentsTheReaderCanHold (const juce::String& number)
{
    const std::string_view text (number.toRawUTF8(), number.getNumBytesAsUTF8());
    const auto n = text.size();

    for (size_t i = 0; i < n; ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;

        auto j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        while (j < n && text[j] == '0')
            ++j;

        const auto first = j;
        while (j < n && text[j] >= '0' && text[j] <= '9')
            ++j;
        if (j - first > 9)
            return false;
    }
    return true;
}

bool isSafeStateBlock (const void* data, int sizeInBytes)
{
    const auto text = storedText (data, sizeInBytes);
    return !text.empty() && isSafeToRead (text);
}

} // namespace tavelo::processor
