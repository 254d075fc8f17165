#include "tools/FileLevels.h"

#include "core/MeterBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qo::tools
{

namespace
{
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

FileLevels::FileLevels(int numChannels)
    : peaks(static_cast<size_t>(numChannels), 0.0f), sumsOfSquares(static_cast<size_t>(numChannels), 0.0)
{
}

void FileLevels::add(const juce::AudioBuffer<float>& buffer)
{
    const int channels = std::min(buffer.getNumChannels(), static_cast<int>(peaks.size()));
    const int samples = buffer.getNumSamples();

    for (int c = 0; c < channels; ++c)
    {
        const auto block = qo::core::MeterBlock::levels(buffer.getReadPointer(c), samples);
        peaks[static_cast<size_t>(c)] = std::max(peaks[static_cast<size_t>(c)], block.peak);
        // The blocks' double sums add up exactly enough for the nine digits printed.
        sumsOfSquares[static_cast<size_t>(c)] += block.sumOfSquares;
    }

    numSamples += samples;
}

float FileLevels::peak(int channel) const
{
    return peaks[static_cast<size_t>(channel)];
}

double FileLevels::rms(int channel) const
{
    if (numSamples == 0)
        return 0.0;

    return std::sqrt(sumsOfSquares[static_cast<size_t>(channel)] / static_cast<double>(numSamples));
}

juce::String FileLevels::report(const juce::String& label) const
{
    juce::String text;

    for (int c = 0; c < static_cast<int>(peaks.size()); ++c)
        text << label.paddedRight(' ', 6) << " ch" << (c + 1) << ": peak " << levelText(peak(c)) << ", rms "
             << levelText(rms(c)) << "\n";

    return text;
}

} // namespace qo::tools
