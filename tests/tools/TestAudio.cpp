/*
 * Builds repeatable test signals, writes them to WAV through tools::WavWriter, reads WAV files
 * back with JUCE's basic formats and compares buffers bit for bit. A test typically passes
 * makeSignal's buffer to write, gets a file back from the tool, loads it with read and checks it
 * with describeDifference.
 */
#include "tests/tools/TestAudio.h"

#include "tools/WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qo::tests
{

namespace
{
    // Compares floats by bit pattern, so 0 and -0 count as different and a NaN matches a NaN with
    // the same bits; memcpy copies the bits without breaking aliasing rules.
    std::uint32_t bitsOf(float x)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof(bits));
        return bits;
    }
} // namespace

juce::AudioBuffer<float> TestAudio::makeSignal(int numChannels, int numSamples, double sampleRate, int seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> buffer(numChannels, numSamples);

    // Channel c carries a sine at 220 * (c + 1) Hz, so channel 1 is at 440 Hz; at 48000 Hz channel
    // 0 advances about 0.0288 radians per sample.
    for (int c = 0; c < numChannels; ++c)
    {
        // Broadband noise reaches every band; the sine keeps a clear peak.
        const double step = juce::MathConstants<double>::twoPi * (220.0 * (c + 1)) / sampleRate;
        const float sineLevel = c == 0 ? 0.5f : 0.3f;

        // Noise lies in [-0.1, 0.1), so channel 0 stays within ±0.6 and later channels within
        // ±0.4.
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(c, i,
                             sineLevel * static_cast<float>(std::sin(step * i)) + 0.2f * (random.nextFloat() - 0.5f));
    }

    return buffer;
}

bool TestAudio::write(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                      int bitsPerSample)
{
    // JUCE's FileOutputStream appends to an existing file, so the old file is removed to start
    // empty.
    file.deleteFile();
    auto fileStream = std::make_unique<juce::FileOutputStream>(file);

    if (fileStream->failedToOpen())
        return false;

    std::unique_ptr<juce::OutputStream> stream = std::move(fileStream);
    const auto writer = tools::WavWriter::create(stream, sampleRate, buffer.getNumChannels(), bitsPerSample);

    if (writer == nullptr)
        return false;

    // Succeeds only if both writing and flushing succeed.
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()) && writer->flush();
}

std::optional<AudioData> TestAudio::read(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));

    if (reader == nullptr)
        return std::nullopt;

    AudioData audio;
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = static_cast<int>(reader->bitsPerSample);
    audio.isFloat = reader->usesFloatingPointData;
    // The buffer is sized from the file's header before reading into it.
    audio.buffer.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));

    if (!reader->read(&audio.buffer, 0, audio.buffer.getNumSamples(), 0, true, true))
        return std::nullopt;

    return audio;
}

juce::String TestAudio::describeDifference(const juce::AudioBuffer<float>& actual,
                                           const juce::AudioBuffer<float>& expected, int firstSample)
{
    // Shapes are checked first so the sample loop never indexes past either buffer, e.g. "shape
    // 2x100, expected 2x128".
    if (actual.getNumChannels() != expected.getNumChannels() || actual.getNumSamples() != expected.getNumSamples())
        return "shape " + juce::String(actual.getNumChannels()) + "x" + juce::String(actual.getNumSamples()) +
               ", expected " + juce::String(expected.getNumChannels()) + "x" + juce::String(expected.getNumSamples());

    int differing = 0;
    double largest = 0.0;
    juce::String first;

    for (int c = 0; c < actual.getNumChannels(); ++c)
    {
        // Samples before firstSample are skipped in every channel.
        for (int i = firstSample; i < actual.getNumSamples(); ++i)
        {
            const float a = actual.getSample(c, i);
            const float e = expected.getSample(c, i);

            if (bitsOf(a) == bitsOf(e))
                continue;

            // The post-increment records only the first differing sample, printed to 9 significant
            // digits.
            if (differing++ == 0)
                first << "channel " << c << " sample " << i << ": " << juce::String(a, 9) << " vs "
                      << juce::String(e, 9);

            largest = std::max(largest, std::abs(static_cast<double>(a) - static_cast<double>(e)));
        }
    }

    // An empty string means the buffers match.
    if (differing == 0)
        return {};

    return juce::String(differing) + " samples differ, by up to " + juce::String(largest, 12) + "; first at " + first;
}

} // namespace qo::tests
