#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qo::plugins::qoeq
{

/** Soft bypass: a linear crossfade between the processed block and a dry copy of its input. */
struct BypassMixer
{
    void prepare(double sampleRate, int maxBlockSize);
    void pushDry(const juce::AudioBuffer<float>& buffer);
    void mixDry(juce::AudioBuffer<float>& buffer, bool bypassed);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetGain{ 1.0f };
    juce::AudioBuffer<float> dryBuffer;
};

} // namespace qo::plugins::qoeq
