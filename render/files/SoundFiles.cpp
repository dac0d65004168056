// SPDX-License-Identifier: AGPL-3.0-or-later
#include "files/SoundFiles.h"

#include "files/FileHelpers.h"
#include "files/ReorderedWave.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo::render
{

namespace
{

/** The sizes libsndfile notes when an audio chunk claims more bytes than the file holds: its
    log has a line such as "data : 2147479552 (should be 4000)" (or "SSND : ..." for AIFF).
    The library reads only what is there; the claimed size is known only from this line. */
bool findClaimedDataBytes (SNDFILE* sound, juce::int64& claimed, juce::int64& held)
{
    char log[16384] = {};
    sf_command (sound, SFC_GET_LOG_INFO, log, (int)sizeof (log));

    for (const auto& line : juce::StringArray::fromLines (log))
    {
        const auto trimmed = line.trim();
        if (!(trimmed.startsWith ("data") || trimmed.startsWith ("SSND")) || !trimmed.contains ("(should be"))
            continue;

        claimed = trimmed.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        held = trimmed.fromFirstOccurrenceOf ("(should be", false, false).trim().getLargeIntValue();
        return claimed > held && held >= 0;
    }
    return false;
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

bool isWaveFamily (const SF_INFO& info)
{
    const auto type = info.format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64;
}

/** Whether the encoding is one libsndfile reads from bare sample data as well. */
bool isPlainEncoding (const SF_INFO& info)
{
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

std::unique_ptr<SoundFileReader> SoundFileReader::open (const juce::File& file, const juce::String& name,
                                                        juce::String& error)
{
    std::unique_ptr<SoundFileReader> reader (new SoundFileReader());
    reader->name = name;

    struct stat status = {};
    const auto path = file.getFullPathName();
    const bool found = ::stat (path.toRawUTF8(), &status) == 0;
    const bool regular = found && S_ISREG (status.st_mode);

    if (found && !regular)
    {
        if (!reader->openStream (file, error))
            return nullptr;
    }
    else
    {
        reader->sound = sf_open (path.toRawUTF8(), SFM_READ, &reader->info);
    }

    if (reader->sound == nullptr)
    {
        const juce::String why = sf_strerror (nullptr);

        if (regular && (reader->reordered = ReorderedWave::find (file)) != nullptr)
        {
            static SF_VIRTUAL_IO io{&ReorderedWave::getLength, &ReorderedWave::seek, &ReorderedWave::read,
                                    &ReorderedWave::write, &ReorderedWave::tell};
            reader->info = {};
            reader->sound = sf_open_virtual (&io, SFM_READ, &reader->info, reader->reordered.get());
        }

        if (reader->sound == nullptr)
        {
            error = "cannot read " + name + ": not an audio file this program reads (" + why.trimCharactersAtEnd (".") +
                    ")";
            return nullptr;
        }
    }

    if (reader->rawBytes != nullptr)
        return reader; // a WAV stream's sample data: its lengths are set

    const auto frames = (juce::int64)reader->info.frames;
    const bool lengthKnown = frames >= 0 && frames != (juce::int64)SF_COUNT_MAX;
    reader->expectedFrames = lengthKnown ? frames : -1;
    reader->claimedFrames = reader->expectedFrames;

    juce::int64 claimedBytes = 0, heldBytes = 0;
    if (lengthKnown && findClaimedDataBytes (reader->sound, claimedBytes, heldBytes))
    {
        if (frames > 0 && heldBytes > 0)
            reader->claimedFrames =
                (juce::int64)std::llround ((double)frames * (double)claimedBytes / (double)heldBytes);
        else
            reader->claimedFrames = claimedBytes / std::max (1, bytesPerFrame (reader->info));
    }

    if (regular && isWaveFamily (reader->info))
        reader->checkWaveLayout (file);

    return reader;
}

bool SoundFileReader::openAsRaw (std::unique_ptr<VirtualSoundFile> bytes, const SF_INFO& format)
{
    SF_INFO raw{};
    raw.samplerate = format.samplerate;
    raw.channels = format.channels;
    raw.format = SF_FORMAT_RAW | (format.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;

    auto* opened = bytes->open (raw);
    if (opened == nullptr)
        return false;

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
        if (fd >= 0 && openAsRaw (VirtualSoundFile::ofFile (fd, layout->dataOffset, -1), info))
            expectedFrames = info.frames;
        return;
    }

    const auto end = layout->dataOffset + layout->declaredBytes;
    if (end < stream->getTotalLength() && stream->setPosition (end))
        leftOutBytes = layout->countBytesOutsideChunks (fromFile);
}

bool SoundFileReader::openStream (const juce::File& file, juce::String& error)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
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
                if (!openAsRaw (VirtualSoundFile::ofStream (fd, layout->placeholder ? -1 : layout->declaredBytes),
                                format))
                {
                    error =
                        "cannot read " + name + ": " + juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".");
                    return false;
                }
                streamLayout = layout;
                expectedFrames = claimedFrames = layout->placeholder ? -1 : (juce::int64)info.frames;
                return true;
            }
        }
    }

    // Any other stream reaches libsndfile as it came, the bytes read here first.
    const auto relayed = relayStream (fd, std::move (header));
    if (relayed >= 0)
        sound = sf_open_fd (relayed, SFM_READ, &info, SF_TRUE);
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
}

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
        if (line.length() + 1 + word.length() > 86)
        {
            text << line << "\n";
            line = " ";
        }
        line << " " << word;
    }
    return text + line + "\n";
}

bool hasAudioFileExtension (const juce::File& file)
{
    const auto extension = file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
    if (extension.isEmpty())
        return false;

    int count = 0;
    sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, (int)sizeof (count));
    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO format{};
        format.format = i;
        if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &format, (int)sizeof (format)) == 0 &&
            extension == format.extension)
            return true;
    }
    return false;
}

} // namespace tavelo::render
