#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qo::tools
{

/** Opens WAV writers the same way on every JUCE version: 32 bits are IEEE float, so float samples
    reach the file unchanged; smaller depths are integer PCM. */
class WavWriter
{
public:
    /** On success the writer owns the stream and `stream` is null. For a bit depth WAV cannot hold
        returns nullptr and leaves `stream` as it was. sampleRate in hertz; any thread. */
    static std::unique_ptr<juce::AudioFormatWriter> create(std::unique_ptr<juce::OutputStream>& stream,
                                                           double sampleRate, int numChannels, int bitsPerSample);
};

} // namespace qo::tools
