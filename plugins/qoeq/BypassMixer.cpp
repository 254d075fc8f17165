#include "plugins/qoeq/BypassMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qo::plugins::qoeq
{

void BypassMixer::Ramp::reset(double sampleRate, double rampSeconds)
{
    stepsToTarget = static_cast<int>(std::floor(rampSeconds * sampleRate));
    setCurrentAndTargetValue(target);
}

void BypassMixer::Ramp::setCurrentAndTargetValue(float value)
{
    current = target = value;
    countdown = 0;
}

void BypassMixer::Ramp::setTargetValue(float value)
{
    if (value == target)
        return;
    if (stepsToTarget <= 0)
    {
        setCurrentAndTargetValue(value);
        return;
    }
    target = value;
    countdown = stepsToTarget;
    step = (target - current) / static_cast<float>(countdown);
}

float BypassMixer::Ramp::getNextValue()
{
    if (!isSmoothing())
        return target;
    --countdown;
    // The last step lands on the target exactly, whatever the running sum has gathered.
    current = isSmoothing() ? current + step : target;
    return current;
}

void BypassMixer::prepare(double sampleRate, int maxBlockSize, bool bypassed)
{
    wetGain.reset(sampleRate, 0.03);
    wetGain.setCurrentAndTargetValue(bypassed ? 0.0f : 1.0f);

    for (auto& channel : dryBuffer)
        channel.assign(static_cast<size_t>(std::max(maxBlockSize, 0)), 0.0f);
}

void BypassMixer::pushDry(const float* const* channels, int numChannels, int numSamples)
{
    const int count = std::min(numChannels, 2);
    const int samples = std::min(numSamples, static_cast<int>(dryBuffer[0].size()));

    for (int c = 0; c < count; ++c)
        std::memcpy(dryBuffer[static_cast<size_t>(c)].data(), channels[c],
                    static_cast<size_t>(samples) * sizeof(float));
}

void BypassMixer::mixDry(float* const* channels, int numChannels, int numSamples, bool bypassed)
{
    wetGain.setTargetValue(bypassed ? 0.0f : 1.0f);

    if (!wetGain.isSmoothing() && wetGain.getTargetValue() == 1.0f)
        return;

    const int count = std::min(numChannels, 2);
    const int samples = std::min(static_cast<int>(dryBuffer[0].size()), numSamples);

    // Bypassed is the input itself, whatever the processed path holds (0 · NaN is NaN).
    if (!wetGain.isSmoothing())
    {
        for (int c = 0; c < count; ++c)
            std::memcpy(channels[c], dryBuffer[static_cast<size_t>(c)].data(),
                        static_cast<size_t>(samples) * sizeof(float));
        return;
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

        // Where a fade to bypass has landed on 0, the dry copy itself (0 · NaN is NaN).
        int mixed = n;
        if (!wetGain.isSmoothing() && wetGain.getTargetValue() == 0.0f)
            while (mixed > 0 && wet[mixed - 1] == 0.0f)
                --mixed;

        for (int c = 0; c < count; ++c)
        {
            float* o = channels[c] + start;
            const float* d = dryBuffer[static_cast<size_t>(c)].data() + start;
            for (int i = 0; i < mixed; ++i)
                o[i] = (1.0f - wet[i]) * d[i] + wet[i] * o[i];
            std::memcpy(o + mixed, d + mixed, static_cast<size_t>(n - mixed) * sizeof(float));
        }
    }
}

} // namespace qo::plugins::qoeq
