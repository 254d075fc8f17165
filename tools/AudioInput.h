#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qo::tools
{

/** Opens a WAV (RIFF or RF64) or AIFF file for reading with what it declares held to what it
    holds.

    JUCE's readers trust the sizes in a file's header: a 2 GB metadata chunk in a small file is a
    2 GB allocation, and a data chunk declared past the end of the file (up to 2^62 bytes in RF64)
    reads as silence for that long. Here every chunk size is first cut to the bytes that follow it
    (JUCE reads the header through a stream that shows the cut sizes), so no allocation exceeds the
    file's size, and the length is cut to the whole sample frames the file holds. */
class AudioInput
{
public:
    struct Opened
    {
        /** Null when the stream is no WAV or AIFF file JUCE reads. */
        std::unique_ptr<juce::AudioFormatReader> reader;
        /** Sample frames to read: the declared length, cut to what the file holds. */
        juce::int64 length = 0;
        /** The declared length, when the file holds less; else equal to length. */
        juce::int64 declaredLength = 0;
        /** The channels a WAV file's header declares (0 for AIFF and for no format chunk); a file
            declaring more than maxChannelsJuceNames gets no reader. */
        int declaredChannels = 0;
    };

    /** The most channels of a WAV file handed to JUCE's reader. */
    static constexpr int maxChannelsJuceNames = 128;

    /** Reads the stream's chunk headers, then hands it to JUCE's WAV and AIFF readers. The stream
        must be seekable and know its length. Any thread. */
    static Opened open(std::unique_ptr<juce::InputStream> stream);

private:
    class CutStream;
};

} // namespace qo::tools
