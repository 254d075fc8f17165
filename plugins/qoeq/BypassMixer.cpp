#include "plugins/qoeq/BypassMixer.h"

#include <algorithm>

namespace qo::plugins::qoeq
{

void BypassMixer::prepare(double sampleRate, int maxBlockSize, bool bypassed)
{
    wetGain.reset(sampleRate, 0.03);
    wetGain.setCurrentAndTargetValue(bypassed ? 0.0f : 1.0f);

    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != maxBlockSize)
        dryBuffer.setSize(2, maxBlockSize);
}

void BypassMixer::pushDry(const juce::AudioBuffer<float>& buffer)
{
    const int channels = std::min(buffer.getNumChannels(), 2);
    const int samples = std::min(buffer.getNumSamples(), dryBuffer.getNumSamples());

    for (int c = 0; c < channels; ++c)
        dryBuffer.copyFrom(c, 0, buffer, c, 0, samples);
}

void BypassMixer::mixDry(juce::AudioBuffer<float>& buffer, bool bypassed)
{
    wetGain.setTargetValue(bypassed ? 0.0f : 1.0f);

    if (!wetGain.isSmoothing() && wetGain.getTargetValue() == 1.0f)
        return;

    const int channels = std::min(buffer.getNumChannels(), 2);
    const int samples = std::min(dryBuffer.getNumSamples(), buffer.getNumSamples());
    float* out[2] = {};
    const float* dry[2] = {};
    for (int c = 0; c < channels; ++c)
    {
        out[c] = buffer.getWritePointer(c);
        dry[c] = dryBuffer.getReadPointer(c);
    }

    // The gains come off the ramp one by one (its running sum must stay exact); the mixing then
    // runs over a whole chunk at a time.
    constexpr int chunk = 64;
    float wet[chunk];

    for (int start = 0; start < samples; start += chunk)
    {
        const int n = std::min(chunk, samples - start);
        for (int i = 0; i < n; ++i)
            wet[i] = wetGain.getNextValue();

        for (int c = 0; c < channels; ++c)
        {
            float* o = out[c] + start;
            const float* d = dry[c] + start;
            for (int i = 0; i < n; ++i)
                o[i] = (1.0f - wet[i]) * d[i] + wet[i] * o[i];
        }
    }
}

} // namespace qo::plugins::qoeq
