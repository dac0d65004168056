// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"

#include <cstring>
#include <string>

// Helpers shared by the state tests and the state fuzz target: building stored blocks by hand
// and checking the layout of the blocks the processor writes.
namespace tavelo::test::state
{

/** A stored block: the magic "VC2!", the given length field, the text bytes and a zero byte. */
inline juce::MemoryBlock blockOf (const std::string& text, int lengthField)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.write ("VC2!", 4);
        out.writeInt (lengthField);
        out.write (text.data(), text.size());
        out.writeByte (0);
    }
    return block;
}

inline juce::MemoryBlock blockOf (const std::string& text)
{
    return blockOf (text, (int)text.size());
}

/** The bytes between the 8-byte header and the final byte. */
inline std::string textOf (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

/** True for well-formed UTF-8 (shortest forms, no surrogates, nothing above U+10FFFF). */
inline bool isStrictUtf8 (const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;)
    {
        const unsigned c = s[i];
        size_t extra = 0;
        unsigned min = 0, codePoint = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1, min = 0x80, codePoint = c & 0x1f;
        else if (c >= 0xe0 && c <= 0xef)
            extra = 2, min = 0x800, codePoint = c & 0x0f;
        else if (c >= 0xf0 && c <= 0xf4)
            extra = 3, min = 0x10000, codePoint = c & 0x07;
        else
            return false;
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (s[i + k] & 0x3f);
        }
        if (codePoint < min || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

/** Empty when the block has the layout the processor writes, else what is wrong with it. */
inline std::string blockLayoutFault (const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    if (size < 9)
        return "shorter than 9 bytes";
    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return "no magic number";
    if (juce::ByteOrder::littleEndianInt (bytes + 4) != (juce::uint32) (size - 9))
        return "length field is not the size minus 9";
    if (bytes[size - 1] != 0)
        return "does not end with a zero byte";
    const auto text = textOf (block);
    if (text.find ('\0') != std::string::npos)
        return "zero byte inside the text";
    if (!isStrictUtf8 (text))
        return "text is not UTF-8";
    if (text.rfind (R"(<?xml version="1.0" encoding="UTF-8"?> )", 0) != 0)
        return "text does not begin with the XML declaration and one space";
    if (text.find_first_of ("\r\n") != std::string::npos)
        return "text is not one line";
    return {};
}

/** What getStateInformation writes. */
inline juce::MemoryBlock saveState (tavelo::processor::TaveloProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void loadState (tavelo::processor::TaveloProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int)block.getSize());
}

/** The plain values the engine reads: iris 0..100, wet 0 or 1. */
struct Values
{
    float iris, wet;
};

inline Values valuesOf (tavelo::processor::TaveloProcessor& processor)
{
    return {processor.apvts.getRawParameterValue (tavelo::processor::parameter_ids::iris)->load(),
            processor.apvts.getRawParameterValue (tavelo::processor::parameter_ids::wet)->load()};
}

/** Sets both parameters as a host or the editor does. */
inline void setValues (tavelo::processor::TaveloProcessor& processor, float iris, bool wet)
{
    auto* irisParameter = processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    irisParameter->setValueNotifyingHost (irisParameter->convertTo0to1 (iris));
    processor.apvts.getParameter (tavelo::processor::parameter_ids::wet)->setValueNotifyingHost (wet ? 1.0f : 0.0f);
}

} // namespace tavelo::test::state
