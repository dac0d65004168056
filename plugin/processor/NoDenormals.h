// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace tavelo::processor
{

#if JUCE_USE_SSE_INTRINSICS

/** juce::ScopedNoDenormals, without writing the status register when the host's thread already
    flushes denormals (DAWs set that on their audio threads): the write costs more than the rest
    of a quiet 64-frame block. The framework keeps its register access private, hence our own. */
class NoDenormals
{
public:
    NoDenormals() noexcept
        : saved (_mm_getcsr())
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved | flushBits);
    }

    ~NoDenormals()
    {
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved);
    }

    NoDenormals (const NoDenormals&) = delete;
    NoDenormals& operator= (const NoDenormals&) = delete;

private:
    static constexpr unsigned flushBits = 0x8040; // flush to zero, denormals are zero
    const unsigned saved;
};
#else
using NoDenormals = juce::ScopedNoDenormals;
#endif

} // namespace tavelo::processor
