/*
 * Sums up each channel's peak and RMS over every sample added. add raises each channel's running
 * peak of absolute values and adds to its double-precision sum of squares. One numSamples count is
 * shared by all channels. rms divides a channel's sum by that count, and report prints both levels
 * per channel through levelText.
 */
#include "tools/LevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qo::tools
{

namespace
{
    // Prints the dBFS value with two decimals and the linear value with nine; 0.5 gives "-6.02
    // dBFS (0.500000000)". Zero prints -inf and NaN prints nan.
    juce::String levelText(double linear)
    {
        char text[64];

        if (std::isnan(linear))
            std::snprintf(text, sizeof(text), "nan dBFS (nan)");
        else if (linear > 0.0)
            std::snprintf(text, sizeof(text), "%.2f dBFS (%.9f)", 20.0 * std::log10(linear), linear);
        else
            std::snprintf(text, sizeof(text), "-inf dBFS (%.9f)", 0.0);

        return text;
    }
} // namespace

LevelMeter::LevelMeter(int numChannels)
    : peaks(static_cast<size_t>(numChannels), 0.0f), sumsOfSquares(static_cast<size_t>(numChannels), 0.0)
{
}

void LevelMeter::add(const juce::AudioBuffer<float>& buffer)
{
    // Channels beyond those given to the constructor are ignored.
    const int channels = std::min(buffer.getNumChannels(), static_cast<int>(peaks.size()));
    const int samples = buffer.getNumSamples();

    for (int c = 0; c < channels; ++c)
    {
        const float* data = buffer.getReadPointer(c);
        // Starting from the stored peak makes it the maximum over every block, not just this one.
        float peak = peaks[static_cast<size_t>(c)];
        // Double sums keep the RMS of long files exact enough to print nine digits.
        double sum = 0.0;

        for (int i = 0; i < samples; ++i)
        {
            // Each sample is widened to double before squaring, so the squares as well as the sum
            // are in double precision.
            const double x = data[i];
            peak = std::max(peak, std::abs(data[i]));
            sum += x * x;
        }

        peaks[static_cast<size_t>(c)] = peak;
        sumsOfSquares[static_cast<size_t>(c)] += sum;
    }

    numSamples += samples;
}

float LevelMeter::peak(int channel) const
{
    return peaks[static_cast<size_t>(channel)];
}

double LevelMeter::rms(int channel) const
{
    // Before any samples are added this returns 0, where the division would give 0/0.
    if (numSamples == 0)
        return 0.0;

    return std::sqrt(sumsOfSquares[static_cast<size_t>(channel)] / static_cast<double>(numSamples));
}

juce::String LevelMeter::report(const juce::String& label) const
{
    juce::String text;

    for (int c = 0; c < static_cast<int>(peaks.size()); ++c)
        text << label.paddedRight(' ', 6) << " ch" << (c + 1) << ": peak " << levelText(peak(c)) << ", rms "
             << levelText(rms(c)) << "\n";

    return text;
}

} // namespace qo::tools
