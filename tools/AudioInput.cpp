#include "tools/AudioInput.h"

#include <algorithm>
#include <map>

namespace qo::tools
{

/** The file as JUCE's reader sees it: the source's bytes, with chunk sizes replaced where they
    declared more than the file holds. */
class AudioInput::CutStream : public juce::InputStream
{
public:
    explicit CutStream(std::unique_ptr<juce::InputStream> sourceToUse) : source(std::move(sourceToUse)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    int read(void* destination, int maxBytes) override
    {
        const auto start = source->getPosition();
        const int got = source->read(destination, maxBytes);

        if (got > 0)
            for (auto it = replaced.lower_bound(start); it != replaced.end() && it->first < start + got; ++it)
                static_cast<juce::uint8*>(destination)[it->first - start] = it->second;

        return got;
    }

    /** The bytes at a position, as read so far (replacements included); 0 past the end. */
    juce::uint64 readRaw(juce::int64 position, int bytes, bool bigEndian)
    {
        juce::uint8 b[8] = {};
        setPosition(position);
        read(b, bytes);

        juce::uint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= juce::uint64(b[bigEndian ? bytes - 1 - i : i]) << (8 * i);
        return value;
    }

    void replace(juce::int64 position, juce::uint64 value, int bytes, bool bigEndian)
    {
        for (int i = 0; i < bytes; ++i)
            replaced[position + (bigEndian ? bytes - 1 - i : i)] = juce::uint8(value >> (8 * i));
    }

    bool hasType(juce::int64 position, const char* type)
    {
        char b[4] = {};
        setPosition(position);
        return read(b, 4) == 4 && std::equal(b, b + 4, type);
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::map<juce::int64, juce::uint8> replaced;
};

namespace
{
    /** Where the samples start (-1: not found) and what the header says of their amount. */
    struct Layout
    {
        juce::int64 dataStart = -1;
        /** Bytes of samples the data chunk declares (WAV). */
        juce::uint64 declaredBytes = 0;
        /** Sample frames the header declares (AIFF's COMM chunk); -1 when it is given in bytes. */
        juce::int64 declaredFrames = -1;
        /** Channels the WAV format chunk declares; 0 without one. */
        int declaredChannels = 0;
    };

    /** Walks the chunks as JUCE's WAV reader does, cutting every size to the bytes after it. */
    template <typename Stream> Layout cutWav(Stream& in, juce::int64 total)
    {
        const bool rf64 = in.hasType(0, "RF64");

        Layout layout;

        if ((!rf64 && !in.hasType(0, "RIFF")) || !in.hasType(8, "WAVE"))
            return layout;

        juce::int64 end = 0, pos = 12;
        juce::uint64 rf64DataLength = 0;
        constexpr juce::int64 rf64DataLengthAt = 28;

        if (rf64)
        {
            // JUCE takes the sizes from the ds64 chunk, which must come first.
            if (!in.hasType(12, "ds64") || in.readRaw(16, 4, false) < 28 || total < 44)
                return layout;

            const auto riffLength = in.readRaw(20, 8, false);
            if (riffLength > juce::uint64(total - 8))
                in.replace(20, juce::uint64(total - 8), 8, false);
            end = 8 + juce::int64(std::min(riffLength, juce::uint64(total - 8)));

            rf64DataLength = in.readRaw(rf64DataLengthAt, 8, false);
            const auto ds64Length = juce::int64(in.readRaw(16, 4, false));
            pos = 20 + ds64Length + (ds64Length & 1);
        }
        else
        {
            const auto riffLength = in.readRaw(4, 4, false);
            if (riffLength > juce::uint64(total - 8))
                in.replace(4, juce::uint64(total - 8), 4, false);
            end = 8 + juce::int64(std::min(riffLength, juce::uint64(total - 8)));
        }

        while (pos < end && pos + 8 <= total)
        {
            const auto body = pos + 8;
            const auto available = juce::uint64(total - body);
            auto length = in.readRaw(pos + 4, 4, false);
            const auto declared = length;

            if (length > available)
            {
                in.replace(pos + 4, available, 4, false);
                length = available;
            }

            if (in.hasType(pos, "fmt ") && length >= 4)
                layout.declaredChannels = int(in.readRaw(body + 2, 2, false));

            if (in.hasType(pos, "data"))
            {
                layout.dataStart = body;
                layout.declaredBytes = rf64 && juce::int64(rf64DataLength) > 0 ? rf64DataLength : declared;

                // RF64's ds64 length, read as signed; JUCE takes it when it is above zero.
                if (rf64 && juce::int64(rf64DataLength) > 0)
                {
                    if (rf64DataLength > available)
                    {
                        in.replace(rf64DataLengthAt, available, 8, false);
                        rf64DataLength = available;
                    }
                    length = rf64DataLength;
                }
            }

            pos = body + juce::int64(length) + juce::int64(length & 1);
        }

        return layout;
    }

    /** The same for AIFF: FORM and chunk sizes, big-endian, and where the SSND samples start. */
    template <typename Stream> Layout cutAiff(Stream& in, juce::int64 total)
    {
        Layout layout;

        if (!in.hasType(0, "FORM") || !(in.hasType(8, "AIFF") || in.hasType(8, "AIFC")))
            return layout;

        // JUCE reads the FORM length as signed: a negative one means no chunks at all.
        const auto formLength = juce::int64(juce::int32(juce::uint32(in.readRaw(4, 4, true))));
        if (formLength > total - 8)
            in.replace(4, juce::uint64(total - 8), 4, true);
        const auto end = 8 + std::min(formLength, total - 8);

        for (juce::int64 pos = 12; pos < end && pos + 8 <= total;)
        {
            const auto body = pos + 8;
            const auto available = juce::uint64(total - body);
            auto length = in.readRaw(pos + 4, 4, true);

            if (length > available)
            {
                in.replace(pos + 4, available, 4, true);
                length = available;
            }

            if (in.hasType(pos, "SSND") && length >= 4)
                layout.dataStart = body + 8 + juce::int64(juce::int32(juce::uint32(in.readRaw(body, 4, true))));

            // Channels (2 bytes), then the frame count, which JUCE reads as signed.
            if (in.hasType(pos, "COMM") && length >= 6)
                layout.declaredFrames = juce::int64(juce::int32(juce::uint32(in.readRaw(body + 2, 4, true))));

            const auto chunkEnd = body + juce::int64(length);
            pos = chunkEnd + (chunkEnd & 1);
        }

        return layout;
    }
} // namespace

AudioInput::Opened AudioInput::open(std::unique_ptr<juce::InputStream> stream)
{
    Opened opened;

    if (stream == nullptr)
        return opened;

    const auto total = stream->getTotalLength();
    auto cut = std::make_unique<CutStream>(std::move(stream));
    Layout layout;

    if (total >= 12)
    {
        layout = cutWav(*cut, total);
        if (layout.dataStart < 0 && layout.declaredBytes == 0 && layout.declaredChannels == 0)
            layout = cutAiff(*cut, total);
    }

    cut->setPosition(0);

    // JUCE's WAV reader names each channel its mask leaves out with a channel type of its own and
    // runs out of them past 128 (undefined behaviour); no such file is one a caller could use.
    opened.declaredChannels = layout.declaredChannels;
    if (layout.declaredChannels > maxChannelsJuceNames)
        return opened;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // By content, not by file name: a WAV file called "take.dat" is still a WAV file.
    opened.reader.reset(formats.createReaderFor(std::move(cut)));

    if (opened.reader == nullptr)
        return opened;

    // A damaged header can declare billions of channels and bits (AIFF's are signed, JUCE's are
    // not); such a file holds no whole frame, and their product would not fit.
    const auto channels = juce::int64(opened.reader->numChannels);
    const auto bits = juce::int64(opened.reader->bitsPerSample);
    const auto bytesPerFrame = channels <= 65535 && bits <= 64 ? channels * bits / 8 : 0;
    const auto present = layout.dataStart >= 0 && layout.dataStart <= total && bytesPerFrame > 0
                             ? (total - layout.dataStart) / bytesPerFrame
                             : 0;
    const auto read = opened.reader->lengthInSamples;
    opened.length = std::clamp(read, juce::int64(0), present);

    // What the header said before its sizes were cut; JUCE's own length where it is damaged.
    const auto declared = layout.declaredFrames >= 0 ? layout.declaredFrames
                          : bytesPerFrame > 0        ? juce::int64(layout.declaredBytes / juce::uint64(bytesPerFrame))
                                                     : 0;
    opened.declaredLength = read < 0 || layout.declaredFrames < -1 ? std::min(read, layout.declaredFrames)
                                                                   : std::max(declared, opened.length);
    return opened;
}

} // namespace qo::tools
