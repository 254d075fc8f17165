#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qo::tools
{

/** Peak and RMS of each channel over everything it has been shown. */
class LevelMeter
{
public:
    explicit LevelMeter(int numChannels);

    void add(const juce::AudioBuffer<float>& buffer);

    float peak(int channel) const;
    /** Over all samples added so far; 0 before any. */
    double rms(int channel) const;

    /** One report line per channel: "input  ch1: peak -6.02 dBFS (0.500000000), rms ...". */
    juce::String report(const juce::String& label) const;

private:
    std::vector<float> peaks;
    std::vector<double> sumsOfSquares;
    juce::int64 numSamples = 0;
};

} // namespace qo::tools
