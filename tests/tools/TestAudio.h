#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

namespace qo::tests
{

struct AudioData
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
};

/** Test signals, the WAV files that carry them to and from the render tool, and exact comparison. */
class TestAudio
{
public:
    /** Noise plus a sine at a different level and pitch per channel, the same for the same seed. */
    static juce::AudioBuffer<float> makeSignal(int numChannels, int numSamples, double sampleRate, int seed);

    /** Writes a WAV file; at 32 bits it holds the samples exactly, as IEEE float. */
    static bool write(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                      int bitsPerSample = 32);

    static std::optional<AudioData> read(const juce::File& file);

    /** Empty when both hold the same bits from firstSample on; otherwise how many samples differ,
        the largest difference and where the first one is. */
    static juce::String describeDifference(const juce::AudioBuffer<float>& actual,
                                           const juce::AudioBuffer<float>& expected, int firstSample = 0);
};

} // namespace qo::tests
