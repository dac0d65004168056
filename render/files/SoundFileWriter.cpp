// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/files/SoundFileWriter.h"

#include <cerrno>
#include <cmath>
#include <unistd.h>

namespace tavelo::render::files
{

std::unique_ptr<SoundFileWriter> SoundFileWriter::create (int fd, const juce::String& name, double sampleRate,
                                                          juce::int64 expectedFrames, const OutputFormat& format,
                                                          juce::String& error)
{
    // Room for the header chunks under the 4 GB a RIFF size field can count.
    constexpr juce::int64 largestPlainWav = 0xFFFFFFFFll - (1ll << 20);
    const bool plainWav = expectedFrames >= 0 && expectedFrames * 2 * (format.bits / 8) <= largestPlainWav;

    SF_INFO info{};
    info.samplerate = (int)std::lround (sampleRate);
    info.channels = 2;
    const int encoding = format.bits == 16 ? SF_FORMAT_PCM_16 : format.bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
    info.format = (format.flac ? SF_FORMAT_FLAC : plainWav ? SF_FORMAT_WAV : SF_FORMAT_RF64) | encoding;

    std::unique_ptr<SoundFileWriter> writer (new SoundFileWriter());
    writer->name = name;
    writer->format = format;
    writer->sound = sf_open_fd (fd, SFM_WRITE, &info, SF_TRUE);

    if (writer->sound == nullptr)
    {
        ::close (fd);
        error = "cannot write " + name + ": " + juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".");
        return nullptr;
    }

    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
        sf_command (writer->sound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);

    // No PEAK chunk: it holds the time of writing, and the same render gives the same bytes.
    sf_command (writer->sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    return writer;
}

SoundFileWriter::~SoundFileWriter()
{
    if (sound != nullptr)
        sf_close (sound);
}

namespace
{

constexpr int chunkFrames = 2048;

/** A 32-bit integer hash with good avalanche (Wellons' "lowbias32"): the dither's source, a
    pure function of the sample's place, which vectorises where a generator's state would not. */
inline juce::uint32 hash (juce::uint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

/** The rounding of one run of samples, dithered when dither is given (the hash key of the
    run's places, see SoundFileWriter::convert), in a form the compiler vectorises: adding and
    taking away 1.5 * 2^52 rounds a double to the nearest integer, ties to even as lrint does
    in the default rounding mode. When counting, only counts the samples that clip. */
template <bool dithered, bool counting>
int roundSamples (const float* __restrict samples, int n, double scale, int shift, juce::uint32 first, juce::uint32 key,
                  int* __restrict steps)
{
    const double highest = scale - 1.0, lowest = -scale;
    constexpr double rounder = 6755399441055744.0;
    int clips = 0;

    for (int i = 0; i < n; ++i)
    {
        double value = (double)samples[i] * scale;
        if constexpr (dithered)
        {
            // Triangular, from -1 to +1 step: the difference of two uniform 16-bit halves.
            const auto h = hash ((first + 2u * (juce::uint32)i) ^ key);
            value += (double)((int)(juce::int16) (h & 0xffffu) - (int)(juce::int16) (h >> 16)) * (1.0 / 65536.0);
        }
        auto step = (value + rounder) - rounder;

        if constexpr (counting)
        {
            clips += step > highest || step < lowest ? 1 : 0;
        }
        else
        {
            step = step > highest ? highest : step;
            step = step < lowest ? lowest : step;
            steps[i] = (int)((juce::uint32) (int)step << shift);
        }
    }
    return clips;
}

// The rounding runs are built twice on x86-64, for AVX2 (twice the doubles an instruction)
// and for any x86-64, picked when the program loads. Both give the same bits: the same IEEE
// operations in the same order, without fused multiply-adds.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TAVELO_CLONED_FOR_AVX2 __attribute__ ((target_clones ("avx2", "default")))
#else
#define TAVELO_CLONED_FOR_AVX2
#endif

TAVELO_CLONED_FOR_AVX2 void roundDithered (const float* samples, int n, double scale, int shift, juce::uint32 first,
                                           juce::uint32 key, int* steps)
{
    roundSamples<true, false> (samples, n, scale, shift, first, key, steps);
}

TAVELO_CLONED_FOR_AVX2 void roundPlain (const float* samples, int n, double scale, int shift, juce::uint32 first,
                                        juce::uint32 key, int* steps)
{
    roundSamples<false, false> (samples, n, scale, shift, first, key, steps);
}

} // namespace

void SoundFileWriter::convert (const float* samples, int count, int channel, juce::uint64 firstFrame, bool mayClip,
                               int* steps)
{
    // Full scale is 2^(bits-1) steps; the library takes integers left-justified in 32 bits.
    const double scale = format.bits == 16 ? 32768.0 : 8388608.0;
    const int shift = 32 - format.bits;

    // Each sample's place: 2 * frame + channel. Its upper half picks the key, so a place
    // never repeats; the caller keeps a chunk within one key.
    const auto place = 2 * firstFrame + (juce::uint64)channel;
    const auto key = hash ((juce::uint32) (place >> 32) ^ 0x7a76e1u);
    const auto first = (juce::uint32)place;

    (format.dither ? roundDithered : roundPlain) (samples, count, scale, shift, first, key, steps);

    // Counting apart, and only for a block with samples near full scale: rare, and a count
    // in the loop above would keep it from vectorising.
    if (mayClip)
    {
        auto countClips = format.dither ? roundSamples<true, true> : roundSamples<false, true>;
        clipped += countClips (samples, count, scale, shift, first, key, steps);
    }
}

bool SoundFileWriter::write (const juce::AudioBuffer<float>& block)
{
    const auto frames = block.getNumSamples();
    const auto* left = block.getReadPointer (0);
    const auto* right = block.getReadPointer (1);
    const auto count = (size_t)frames * 2;

    // Within three steps of full scale, a sample may round beyond it, dither and all.
    const double fullScale = format.bits == 16 ? 32768.0 : 8388608.0;
    bool mayClip[2] = {};
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (channel), frames);
        peak = std::max ({peak, -range.getStart(), range.getEnd()});
        mayClip[channel] = std::max (-range.getStart(), range.getEnd()) * fullScale > fullScale - 3.0;
    }

    sf_count_t written = 0;
    errno = 0;

    if (format.bits == 32)
    {
        floats.resize (count);
        for (int i = 0; i < frames; ++i)
        {
            floats[(size_t)i * 2] = left[i];
            floats[(size_t)i * 2 + 1] = right[i];
        }
        written = sf_writef_float (sound, floats.data(), frames);
    }
    else
    {
        integers.resize (count);
        channelSteps.resize (2 * chunkFrames);
        auto* leftSteps = channelSteps.data();
        auto* rightSteps = leftSteps + chunkFrames;

        for (int done = 0; done < frames;)
        {
            // A chunk stays within one key of the dither (see convert).
            const auto frame = framesWritten + (juce::uint64)done;
            const auto room = (0x100000000ull - (juce::uint32) (2 * frame)) / 2;
            const auto n =
                (int)std::min<juce::uint64> ({(juce::uint64)chunkFrames, (juce::uint64) (frames - done), room});

            convert (left + done, n, 0, frame, mayClip[0], leftSteps);
            convert (right + done, n, 1, frame, mayClip[1], rightSteps);
            auto* out = integers.data() + (size_t)done * 2;
            for (int i = 0; i < n; ++i)
            {
                out[2 * i] = leftSteps[i];
                out[2 * i + 1] = rightSteps[i];
            }
            done += n;
        }
        written = sf_writef_int (sound, integers.data(), frames);
    }

    framesWritten += (juce::uint64)frames;
    return written == frames;
}

bool SoundFileWriter::finish (juce::String& error)
{
    sf_write_sync (sound);
    const auto status = sf_close (sound);
    sound = nullptr;

    if (status != 0)
    {
        error = "cannot write " + name + ": " + juce::String (sf_error_number (status)).trimCharactersAtEnd (".");
        return false;
    }
    return true;
}

} // namespace tavelo::render::files
