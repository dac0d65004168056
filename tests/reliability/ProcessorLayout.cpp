// SPDX-License-Identifier: AGPL-3.0-or-later
#include "tests/reliability/ProcessorLayout.h"

#include "plugin/processor/PluginProcessor.h"

#include <cstring>
#include <type_traits>

namespace
{

// juce::AudioProcessor::callbackLock is private. An explicit instantiation may name a private
// member (access is not checked there), and this one hands the member pointer to a friend.
struct CallbackLockTag
{
    using Member = juce::CriticalSection juce::AudioProcessor::*;
    friend Member memberOf (CallbackLockTag);
};

template <typename Tag, typename Tag::Member member>
struct Expose
{
    friend typename Tag::Member memberOf (Tag) { return member; }
};

template struct Expose<CallbackLockTag, &juce::AudioProcessor::callbackLock>;

} // namespace

namespace tavelo::test::layout
{

size_t processorSize()
{
    return sizeof (tavelo::processor::TaveloProcessor);
}

size_t callbackLockOffset()
{
    // The Itanium C++ ABI represents a pointer to data member as the member's byte offset.
    // juce::AudioProcessor is TaveloProcessor's only base, so it starts at offset 0.
    static_assert (std::is_base_of_v<juce::AudioProcessor, tavelo::processor::TaveloProcessor>);
    const auto member = memberOf (CallbackLockTag{});
    std::ptrdiff_t offset = 0;
    static_assert (sizeof member == sizeof offset);
    std::memcpy (&offset, &member, sizeof offset);
    return static_cast<size_t> (offset);
}

} // namespace tavelo::test::layout
