// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/files/SoundFiles.h"

#include "render/console/Console.h"
#include "render/files/FileHelpers.h"
#include "render/files/NativeNames.h"
#include "render/files/PendingFile.h"
#include "render/files/ReorderedWave.h"
#include "render/files/RiffChunks.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo::render::files
{

using console::QuietLibraries;

namespace
{

/** The frames the COMM chunk of an AIFF or AIFF-C file claims; -1 when it has none. */
juce::int64 readAiffClaim (const juce::File& file)
{
    auto stream = file.createInputStream();
    char form[12];
    if (stream == nullptr || stream->read (form, 12) != 12 || std::memcmp (form, "FORM", 4) != 0 ||
        (std::memcmp (form + 8, "AIFF", 4) != 0 && std::memcmp (form + 8, "AIFC", 4) != 0))
        return -1;

    auto chunks = RiffChunks::over (*stream, true);
    while (const auto chunk = chunks.next())
    {
        juce::MemoryBlock body;
        if (chunk->is ("COMM"))
            return chunk->size >= 6 && chunk->size <= 4096 && chunks.readBody (body)
                       ? (juce::int64)RiffChunks::bigEndian (static_cast<const unsigned char*> (body.getData()) + 2, 4)
                       : -1;
    }
    return -1;
}

/** Bytes per frame of the plain encodings; 1 where it is not a whole number of bytes. */
int bytesPerFrame (const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return info.channels;
        case SF_FORMAT_PCM_16:
            return 2 * info.channels;
        case SF_FORMAT_PCM_24:
            return 3 * info.channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4 * info.channels;
        case SF_FORMAT_DOUBLE:
            return 8 * info.channels;
        default:
            return 1;
    }
}

/** The length of audio of a placeholder size from dataOffset in the file fd: to where
    chunks begin that last to the end of the file, or else to its end. */
juce::int64 findAudioEnd (int fd, juce::int64 dataOffset, int frameBytes)
{
    const auto fileEnd = (juce::int64)::lseek (fd, 0, SEEK_END);
    const auto audio = fileEnd - dataOffset;
    if (audio <= 0)
        return 0;

    // The tail where such chunks may be, from a whole frame an even number of bytes in.
    const auto pair = (juce::int64) (2 * frameBytes);
    const auto from = std::max<juce::int64> (0, audio - WaveLayout::largestTrailer) / pair * pair;
    std::vector<char> tail ((size_t)(audio - from));
    tail.resize (readAll (fd, tail.data(), tail.size(), dataOffset + from));
    return from + (juce::int64)RiffChunks::findTrailingChunks (tail.data(), tail.size(), frameBytes);
}

/** One line of ours for a file libsndfile would not open: its own text names its parser's
    states (and for a pipe, a regular file it wanted), which say nothing to a user. */
juce::String describeOpenFailure (int code)
{
    if (code == SF_ERR_UNSUPPORTED_ENCODING)
        return "an audio file in an encoding this program does not read (--help lists the encodings it reads)";
    return "not an audio file this program reads (--help lists the formats it reads)";
}

/** Whether the length a header gives is one a writer that could not come back left there:
    the all-ones sizes and their neighbours, or a count beyond any real recording. */
bool isPlaceholderClaim (juce::int64 frames, const SF_INFO& info)
{
    if (frames >= (juce::int64)1 << 40)
        return true;
    const auto bytes = (juce::uint64)frames * (juce::uint64)std::max (1, bytesPerFrame (info));
    // 0x7F000000 is sox's (less its own fields), 0x7FFFFFFF and 0xFFFFFFFF others'.
    return bytes + 65536 >= 0x7F000000u && bytes <= 0xFFFFFFFFu;
}

bool isWaveFamily (const SF_INFO& info)
{
    // The mask drops the encoding and byte order bits, so 16-bit and float WAV compare alike.
    const auto type = info.format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64;
}

/** Whether the encoding is one libsndfile reads from bare sample data as well. */
bool isPlainEncoding (const SF_INFO& info)
{
    // These are the encodings bytesPerFrame() has sizes for; keep the two lists in step, or
    // finishReading() measures leftover audio wrongly.
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

} // namespace

std::unique_ptr<SoundFileReader> SoundFileReader::open (const std::filesystem::path& path, const juce::String& name,
                                                        juce::String& error)
{
    std::unique_ptr<SoundFileReader> reader (new SoundFileReader());
    reader->name = name;

    struct stat status = {};
    const bool found = ::stat (path.c_str(), &status) == 0;
    bool regular = found && S_ISREG (status.st_mode);

    // Opened by its bytes, and read from here on as /proc/self/fd/N, which JUCE's files and
    // libsndfile take whatever the name.
    juce::File file;
    if (regular)
    {
        // Said as the system says it, before libsndfile calls every failure a format error.
        reader->openedFile = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader->openedFile < 0)
        {
            const auto why = errno;
            char mode[16];
            std::snprintf (mode, sizeof (mode), "%04o", (unsigned)(status.st_mode & 07777));
            error = "cannot read " + name + ": " +
                    (why == EACCES ? "no permission to read it (mode " + juce::String (mode) + ")"
                                   : juce::String (std::strerror (why)));
            return nullptr;
        }
        file = juce::File ("/proc/self/fd/" + juce::String (reader->openedFile));
    }

    // The decoders libsndfile uses may print their notes on stderr while it tells the format.
    const QuietLibraries quiet;

    // A stream that is no plain WAV is held in a file of no name, and read as a file from
    // there on (the library reads most formats only from a file it can seek in).
    auto source = file;
    if (found && !regular)
    {
        if (!reader->openStream (path, error))
            return nullptr;
        if (reader->sound == nullptr)
        {
            source = juce::File ("/proc/self/fd/" + juce::String (reader->spool));
            regular = true;
        }
    }
    if (reader->sound == nullptr)
        reader->sound = sf_open (source == juce::File() ? path.c_str() : source.getFullPathName().toRawUTF8(), SFM_READ,
                                 &reader->info);

    if (reader->sound == nullptr)
    {
        const auto code = sf_error (nullptr);

        if (regular && (reader->reordered = ReorderedWave::find (source)) != nullptr)
        {
            static SF_VIRTUAL_IO io{&ReorderedWave::getLength, &ReorderedWave::seek, &ReorderedWave::read,
                                    &ReorderedWave::write, &ReorderedWave::tell};
            reader->info = {};
            reader->sound = sf_open_virtual (&io, SFM_READ, &reader->info, reader->reordered.get());
        }

        if (reader->sound == nullptr)
        {
            error = "cannot read " + name + ": " + describeOpenFailure (code);
            return nullptr;
        }
    }

    if (reader->rawBytes != nullptr)
        return reader; // a WAV stream's sample data: its lengths are set

    const auto frames = (juce::int64)reader->info.frames;
    const bool lengthKnown = frames >= 0 && frames != (juce::int64)SF_COUNT_MAX;
    reader->expectedFrames = lengthKnown ? frames : -1;
    reader->claimedFrames = reader->expectedFrames;

    if (lengthKnown && regular && (reader->info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF)
        reader->claimedFrames = std::max (frames, readAiffClaim (source));

    // An MP3's length before decoding is the library's estimate, not a claim of the file's.
    const bool estimated = (reader->info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    if (estimated || (reader->claimedFrames > 0 && !isWaveFamily (reader->info) &&
                      isPlaceholderClaim (reader->claimedFrames, reader->info)))
        reader->claimedFrames = -1;

    if (regular && isWaveFamily (reader->info))
        reader->checkWaveLayout (source);

    return reader;
}

bool SoundFileReader::openAsRaw (std::unique_ptr<VirtualSoundFile> bytes, const SF_INFO& format)
{
    SF_INFO raw{};
    // Bare data describes nothing itself, so rate, channels and encoding all have to come from the
    // format found earlier.
    raw.samplerate = format.samplerate;
    raw.channels = format.channels;
    raw.format = SF_FORMAT_RAW | (format.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;

    auto* opened = bytes->open (raw);
    if (opened == nullptr)
        return false;

    // The old handle goes only once the new one is open, so a failure leaves the reader as it was.
    // It also has to close before reordered is reset, since it may be reading through it.
    if (sound != nullptr)
        sf_close (sound);
    sound = opened;
    info = raw;
    rawBytes = std::move (bytes);
    reordered.reset();
    return true;
}

void SoundFileReader::checkWaveLayout (const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return;
    const ByteReader fromFile = [&stream] (void* into, size_t count)
    { return (size_t)std::max (0, stream->read (into, (int)count)); };

    const auto layout = WaveLayout::read (fromFile);
    if (!layout.has_value())
        return;

    if (layout->placeholder)
    {
        // No length was ever written: the audio runs to the end of the file.
        claimedFrames = -1;
        if (!isPlainEncoding (info))
            return;
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 &&
            openAsRaw (VirtualSoundFile::ofFile (fd, layout->dataOffset,
                                                 findAudioEnd (fd, layout->dataOffset, bytesPerFrame (info))),
                       info))
            expectedFrames = info.frames;
        return;
    }

    // Audio declared that is not there: the frames claimed, from the bytes per frame the
    // library found (it reads only what is held).
    const auto held = stream->getTotalLength() - layout->dataOffset;
    if (layout->declaredBytes > held && expectedFrames >= 0)
        claimedFrames =
            expectedFrames > 0 && held > 0
                ? (juce::int64)std::llround ((double)expectedFrames * (double)layout->declaredBytes / (double)held)
                : layout->declaredBytes / std::max (1, bytesPerFrame (info));

    const auto end = layout->dataOffset + layout->declaredBytes;
    if (end < stream->getTotalLength() && stream->setPosition (end))
        leftOutBytes = layout->countBytesOutsideChunks (fromFile);
}

bool SoundFileReader::openStream (const std::filesystem::path& path, juce::String& error)
{
    const auto fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot read " + name + ": " + juce::String (std::strerror (errno));
        return false;
    }

    const ByteReader fromStream = [fd] (void* into, size_t count) { return readAll (fd, into, count); };

    juce::MemoryBlock header;
    if (const auto layout = WaveLayout::read (fromStream, &header))
    {
        // libsndfile tells the format from the header alone, held in memory; the samples
        // are then read as bare data, as long as declared or, for a placeholder, to the end.
        SF_INFO format{};
        auto image = VirtualSoundFile::ofMemory (header);
        if (auto* probe = image->open (format))
        {
            sf_close (probe);
            if (isWaveFamily (format) && isPlainEncoding (format))
            {
                if (!openAsRaw (VirtualSoundFile::ofStream (fd, layout->placeholder ? -1 : layout->declaredBytes,
                                                            bytesPerFrame (format)),
                                format))
                {
                    error = "cannot read " + name + ": " + describeOpenFailure (sf_error (nullptr));
                    return false;
                }
                streamLayout = layout;
                expectedFrames = claimedFrames = layout->placeholder ? -1 : (juce::int64)info.frames;
                return true;
            }
        }
    }

    // Any other stream: the bytes read here, then the rest.
    const juce::String held = "cannot read " + name + ": cannot hold it in a temporary file: ";
    spool = createUnnamedFile (error);
    if (spool < 0)
    {
        error = held + error;
        ::close (fd);
        return false;
    }
    bool copied = writeAll (spool, header.getData(), header.getSize());
    char buffer[1 << 16];
    for (size_t got = sizeof (buffer); copied && got == sizeof (buffer);)
    {
        got = readAll (fd, buffer, sizeof (buffer));
        copied = writeAll (spool, buffer, got);
    }
    const auto why = errno;
    ::close (fd);
    if (!copied)
    {
        error = held + describeWriteError (why);
        return false;
    }
    return true;
}

juce::String SoundFileReader::finishReading()
{
    if (rawBytes != nullptr && rawBytes->isStream() && streamLayout.has_value() && !streamLayout->placeholder)
    {
        leftOutBytes = streamLayout->countBytesOutsideChunks (rawBytes->readerAfter());
        streamLayout.reset();
    }

    const auto frameBytes = bytesPerFrame (info);
    if (leftOutBytes < std::max (frameBytes, 8))
        return {};

    auto text = "warning: " + name + " has " + juce::String (leftOutBytes) +
                " bytes after the audio its header declares, in no chunk";
    if (frameBytes > 1) // whole frames: NOLINTNEXTLINE(bugprone-integer-division)
        text << " (" << juce::String ((double)(leftOutBytes / frameBytes) / info.samplerate, 3) << " s of audio)";
    return text + "; left them out";
}

SoundFileReader::~SoundFileReader()
{
    if (sound != nullptr)
        sf_close (sound);
    if (spool >= 0)
        ::close (spool);
    if (openedFile >= 0)
        ::close (openedFile);
}

// Splits the library's interleaved frames into block's channels. Frames past the returned count
// keep what block held before.
int SoundFileReader::read (juce::AudioBuffer<float>& block)
{
    const auto channels = info.channels;
    const auto wanted = block.getNumSamples();
    interleaved.resize ((size_t)(wanted * channels));

    const auto got = (int)sf_readf_float (sound, interleaved.data(), wanted);
    const auto* from = interleaved.data();
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* out = block.getWritePointer (channel);
        // Extra channels in block repeat the file's last one, so mono fills both sides of a stereo
        // block; a file with more channels gives only its first ones.
        const auto source = std::min (channel, channels - 1);
        if (channels == 1)
            juce::FloatVectorOperations::copy (out, from, std::max (got, 0));
        else if (channels == 2) // a fixed stride, which the compiler vectorises
            for (int i = 0; i < got; ++i)
                out[i] = from[2 * i + source];
        else
            for (int i = 0; i < got; ++i)
                out[i] = from[i * channels + source];
    }
    return std::max (got, 0);
}

juce::String describeReadableFormats()
{
    juce::StringArray lines;
    int count = 0;
    sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, (int)sizeof (count));
    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO format{};
        // The field carries the index in, and the library overwrites it with the format found
        // there.
        format.format = i;
        if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &format, (int)sizeof (format)) == 0)
            lines.add (juce::String ("  ") + format.name + " (." + format.extension + ")");
    }

    juce::StringArray encodings;
    sf_command (nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, (int)sizeof (count));
    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO format{};
        format.format = i;
        if (sf_command (nullptr, SFC_GET_FORMAT_SUBTYPE, &format, (int)sizeof (format)) == 0)
            encodings.add (format.name);
    }

    // The encodings as running text, wrapped to the width of the rest of the help.
    juce::String text = lines.joinIntoString ("\n") + "\nin the encodings:", line;
    for (int i = 0; i < encodings.size(); ++i)
    {
        const auto word = encodings[i] + (i + 1 < encodings.size() ? "," : ".");
        // The count includes the space and the punctuation: a line of 80 and a word of 6 make 87,
        // so the word moves down. The new line's single space and the separator indent it by two.
        if (line.length() + 1 + word.length() > 86)
        {
            text << line << "\n";
            line = " ";
        }
        line << " " << word;
    }
    return text + line + "\n";
}

bool hasAudioFileExtension (const std::filesystem::path& path)
{
    auto extension = lowerExtension (path);
    if (extension.size() < 2)
        return false;
    extension.erase (0, 1);

    int count = 0;
    sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, (int)sizeof (count));
    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO format{};
        format.format = i;
        if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &format, (int)sizeof (format)) == 0 &&
            format.extension != nullptr && extension == format.extension)
            return true;
    }
    return false;
}

} // namespace tavelo::render::files
