#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qo::plugins::qoeq
{

/** Soft bypass: a linear crossfade between the processed block and a dry copy of its input. */
struct BypassMixer
{
    /** Sets up a 30 ms fade for blocks of at most maxBlockSize samples, starting fully at the
        bypass state that holds now, so a prepare while bypassed plays no processed audio. */
    void prepare(double sampleRate, int maxBlockSize, bool bypassed);
    void pushDry(const juce::AudioBuffer<float>& buffer);
    void mixDry(juce::AudioBuffer<float>& buffer, bool bypassed);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetGain{ 1.0f };
    juce::AudioBuffer<float> dryBuffer;
};

} // namespace qo::plugins::qoeq
