/*
 * Creates a WAV writer across JUCE versions, choosing float samples for 32 bits and integer
 * samples otherwise, and hands the stream to the writer only when creation succeeds.
 */
#include "tools/WavWriter.h"

namespace qo::tools
{

std::unique_ptr<juce::AudioFormatWriter> WavWriter::create(std::unique_ptr<juce::OutputStream>& stream,
                                                           double sampleRate, int numChannels, int bitsPerSample)
{
    juce::WavAudioFormat wav;

#if JUCE_MAJOR_VERSION >= 8
    using SampleFormat = juce::AudioFormatWriterOptions::SampleFormat;
    const auto options =
        juce::AudioFormatWriterOptions()
            .withSampleRate(sampleRate)
            .withNumChannels(numChannels)
            .withBitsPerSample(bitsPerSample)
            .withSampleFormat(bitsPerSample == 32 ? SampleFormat::floatingPoint : SampleFormat::integral);
    return wav.createWriterFor(stream, options);
#else
    // JUCE 7 writes 32 bits as IEEE float; the writer takes the stream only when it is created.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(numChannels), bitsPerSample, {}, 0));

    // Releasing only when a writer exists keeps the caller's stream owned on failure and avoids
    // deleting it twice on success.
    if (writer != nullptr)
        stream.release();

    return writer;
#endif
}

} // namespace qo::tools
