#include "SoundFiles.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tavelo::render
{

namespace
{

juce::uint32 readLittleEndian32 (const char* bytes)
{
    return juce::ByteOrder::littleEndianInt (bytes);
}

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

} // namespace

/** A RIFF WAVE file whose data chunk comes before its fmt chunk, which is valid RIFF but
    which libsndfile refuses, shown to the library as a file with the fmt chunk first: a
    header made here followed by the original file's sample data, through libsndfile's
    virtual I/O. Written here because the library has no option for it. */
struct SoundFileReader::Reordered
{
    juce::MemoryBlock header;
    std::unique_ptr<juce::FileInputStream> stream;
    juce::int64 dataOffset = 0, dataLength = 0, position = 0;

    static std::unique_ptr<Reordered> find (const juce::File& file)
    {
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;

        char riff[12];
        if (stream->read (riff, 12) != 12 || std::memcmp (riff, "RIFF", 4) != 0 ||
            std::memcmp (riff + 8, "WAVE", 4) != 0)
            return nullptr;

        const auto fileLength = stream->getTotalLength();
        juce::int64 dataAt = -1, dataSize = 0;
        juce::MemoryBlock fmt;

        for (juce::int64 at = 12; at + 8 <= fileLength && fmt.isEmpty();)
        {
            char chunk[8];
            if (!stream->setPosition (at) || stream->read (chunk, 8) != 8)
                return nullptr;

            const juce::int64 size = readLittleEndian32 (chunk + 4);
            if (std::memcmp (chunk, "data", 4) == 0 && dataAt < 0)
            {
                dataAt = at + 8;
                dataSize = std::min (size, fileLength - dataAt);
            }
            else if (std::memcmp (chunk, "fmt ", 4) == 0)
            {
                if (dataAt < 0 || size < 16 || size > 4096)
                    return nullptr; // the usual order, or nonsense: the library decides
                fmt.setSize ((size_t)size);
                if (stream->read (fmt.getData(), (int)size) != (int)size)
                    return nullptr;
            }
            at += 8 + size + (size & 1);
        }

        if (fmt.isEmpty())
            return nullptr;

        auto reordered = std::make_unique<Reordered>();
        juce::MemoryOutputStream out (reordered->header, false);
        const auto fmtSize = (juce::uint32)fmt.getSize();
        out.write ("RIFF", 4);
        out.writeInt ((int)(4 + 8 + fmtSize + (fmtSize & 1) + 8 + (juce::uint32)dataSize));
        out.write ("WAVEfmt ", 8);
        out.writeInt ((int)fmtSize);
        out.write (fmt.getData(), fmt.getSize());
        if ((fmtSize & 1) != 0)
            out.writeByte (0);
        out.write ("data", 4);
        out.writeInt ((int)dataSize);
        out.flush();

        reordered->stream = std::move (stream);
        reordered->dataOffset = dataAt;
        reordered->dataLength = dataSize;
        return reordered;
    }

    juce::int64 length() const { return (juce::int64)header.getSize() + dataLength; }

    static sf_count_t getLength (void* self) { return static_cast<Reordered*> (self)->length(); }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& self = *static_cast<Reordered*> (user);
        const auto base = whence == SEEK_CUR ? self.position : whence == SEEK_END ? self.length() : 0;
        self.position = juce::jlimit<juce::int64> (0, self.length(), base + offset);
        return self.position;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* user)
    {
        auto& self = *static_cast<Reordered*> (user);
        auto* bytes = static_cast<char*> (destination);
        sf_count_t done = 0;
        const auto headerSize = (juce::int64)self.header.getSize();

        if (self.position < headerSize)
        {
            const auto n = std::min<juce::int64> (count, headerSize - self.position);
            std::memcpy (bytes, static_cast<const char*> (self.header.getData()) + self.position, (size_t)n);
            done += n;
            self.position += n;
        }

        const auto wanted = std::min<juce::int64> (count - done, self.length() - self.position);
        if (wanted > 0 && self.stream->setPosition (self.dataOffset + self.position - headerSize))
        {
            const auto n = self.stream->read (bytes + done, (size_t)wanted);
            if (n > 0)
            {
                done += n;
                self.position += n;
            }
        }
        return done;
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* user) { return static_cast<Reordered*> (user)->position; }
};

std::unique_ptr<SoundFileReader> SoundFileReader::open (const juce::File& file, const juce::String& name,
                                                        juce::String& error)
{
    std::unique_ptr<SoundFileReader> reader (new SoundFileReader());
    reader->sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &reader->info);

    if (reader->sound == nullptr)
    {
        const juce::String why = sf_strerror (nullptr);

        struct stat status = {};
        const bool regular = ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
        if (regular && (reader->reordered = Reordered::find (file)) != nullptr)
        {
            static SF_VIRTUAL_IO io{&Reordered::getLength, &Reordered::seek, &Reordered::read, &Reordered::write,
                                    &Reordered::tell};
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

    return reader;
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
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* out = block.getWritePointer (channel);
        const auto from = std::min (channel, channels - 1);
        for (int i = 0; i < got; ++i)
            out[i] = interleaved[(size_t)(i * channels + from)];
    }
    return std::max (got, 0);
}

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

    return writer;
}

SoundFileWriter::~SoundFileWriter()
{
    if (sound != nullptr)
        sf_close (sound);
}

bool SoundFileWriter::write (const juce::AudioBuffer<float>& block)
{
    const auto frames = block.getNumSamples();
    const auto* left = block.getReadPointer (0);
    const auto* right = block.getReadPointer (1);
    const auto count = (size_t)frames * 2;

    for (int i = 0; i < frames; ++i)
        peak = std::max ({peak, std::abs (left[i]), std::abs (right[i])});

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
        // Full scale is 2^(bits-1) steps; the library takes integers left-justified in 32 bits.
        const double scale = format.bits == 16 ? 32768.0 : 8388608.0;
        const auto highest = (long)scale - 1, lowest = -(long)scale;
        const int shift = 32 - format.bits;
        constexpr double toUnit = 1.0 / 2147483646.0; // minstd_rand gives 1 .. 2^31 - 2

        integers.resize (count);
        for (size_t i = 0; i < count; ++i)
        {
            double value = (double)((i & 1) == 0 ? left[i / 2] : right[i / 2]) * scale;
            if (format.dither) // triangular, from -1 to +1 step: the sum of two uniform ones
                value += (double)noise() * toUnit - (double)noise() * toUnit;

            auto step = std::lrint (value);
            if (step > highest || step < lowest)
            {
                ++clipped;
                step = juce::jlimit (lowest, highest, step);
            }
            integers[i] = (int)((juce::uint32)step << shift);
        }
        written = sf_writef_int (sound, integers.data(), frames);
    }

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
