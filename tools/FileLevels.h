#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qo::tools
{

/** Peak and RMS of each channel over a whole file, measured as the plug-in's meters measure a
    block (MeterBlock::levels: squares formed in single precision, summed in double precision), so
    the levels the tool prints are the plug-in's own. The one difference is the span: one RMS over
    every sample shown, where the meters keep the loudest block. */
class FileLevels
{
public:
    explicit FileLevels(int numChannels);

    /** Adds the buffer's first numChannels channels; further ones are ignored. */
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
