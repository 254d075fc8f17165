/*
 * Sums up each channel's peak and RMS over a whole file, one block at a time. add scans each block
 * for NaN and infinite samples and notes how many there are and where they lie. It then measures
 * only the finite ones with MeterBlock::levels and adds the result to the channel's running peak,
 * sum of squares and finite count. The getters read these totals, and report prints them one line
 * per channel through levelText.
 */
#include "tools/FileLevels.h"

#include "core/MeterBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qo::tools
{

namespace
{
    // Prints the dBFS value with two decimals and the linear value with nine; 0.5 gives "-6.02
    // dBFS (0.500000000)". Zero and negative values print -inf, and NaN prints nan.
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

FileLevels::FileLevels(int numChannels) : channels(static_cast<size_t>(numChannels)) {}

void FileLevels::add(const juce::AudioBuffer<float>& buffer)
{
    // numSamples below still grows by the whole block, even for channels the buffer lacks, so
    // recorded positions are file positions.
    const int count = std::min(buffer.getNumChannels(), static_cast<int>(channels.size()));
    const int samples = buffer.getNumSamples();

    for (int c = 0; c < count; ++c)
    {
        auto& channel = channels[static_cast<size_t>(c)];
        const float* x = buffer.getReadPointer(c);

        // A NaN would vanish from a peak taken with max and swallow the sum of squares: the
        // levels are those of the finite samples, and the others are reported apart.
        int bad = 0;
        for (int i = 0; i < samples; ++i)
        {
            if (std::isfinite(x[i]))
                continue;
            ++bad;
            if (channel.firstNonFinite < 0)
                channel.firstNonFinite = numSamples + i;
            channel.lastNonFinite = numSamples + i;
        }

        if (bad > 0)
        {
            // finiteOnly is shared by all channels and calls; clearing it keeps only this
            // channel's finite samples.
            finiteOnly.clear();
            std::copy_if(x, x + samples, std::back_inserter(finiteOnly), [](float v) { return std::isfinite(v); });
            x = finiteOnly.data();
        }

        // For example, 512 samples with 3 non-finite ones are measured as 509 packed samples.
        const auto block = qo::core::MeterBlock::levels(x, samples - bad);
        channel.peak = std::max(channel.peak, block.peak);
        // The blocks' double sums add up exactly enough for the nine digits printed.
        channel.sumOfSquares += block.sumOfSquares;
        channel.finite += samples - bad;
        channel.nonFinite += bad;
    }

    numSamples += samples;
}

float FileLevels::peak(int channel) const
{
    return channels[static_cast<size_t>(channel)].peak;
}

double FileLevels::rms(int channel) const
{
    const auto& c = channels[static_cast<size_t>(channel)];
    // A channel with no finite samples, whether none were added or all were NaN or infinite,
    // reports 0 instead of dividing by zero.
    if (c.finite == 0)
        return 0.0;

    // The divisor is the finite count, not numSamples, so non-finite samples neither lower nor
    // raise the RMS.
    return std::sqrt(c.sumOfSquares / static_cast<double>(c.finite));
}

juce::int64 FileLevels::nonFiniteSamples(int channel) const
{
    return channels[static_cast<size_t>(channel)].nonFinite;
}

juce::int64 FileLevels::firstNonFinite(int channel) const
{
    return channels[static_cast<size_t>(channel)].firstNonFinite;
}

juce::int64 FileLevels::lastNonFinite(int channel) const
{
    return channels[static_cast<size_t>(channel)].lastNonFinite;
}

juce::String FileLevels::report(const juce::String& label) const
{
    juce::String text;

    for (int c = 0; c < static_cast<int>(channels.size()); ++c)
    {
        text << label.paddedRight(' ', 6) << " ch" << (c + 1) << ": ";

        // The "of" figure is numSamples, the file's total so far, which is the same for every
        // channel.
        if (const auto bad = nonFiniteSamples(c); bad > 0)
            text << juce::String(bad) << " of " << juce::String(numSamples)
                 << " samples not finite (NaN or infinite), first at sample " << juce::String(firstNonFinite(c))
                 << ", last at " << juce::String(lastNonFinite(c)) << "; the finite ones: ";

        text << "peak " << levelText(peak(c)) << ", rms " << levelText(rms(c)) << "\n";
    }

    return text;
}

} // namespace qo::tools
