#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qo::tools
{

/** Peak and RMS of each channel over a whole file, measured as the plug-in's meters measure a
    block (MeterBlock::levels: squares formed in single precision, summed in double precision), so
    the levels the tool prints are the plug-in's own. The one difference is the span: one RMS over
    every sample shown, where the meters keep the loudest block. NaN and infinite samples are
    counted apart, with where they lie; the levels are those of the finite samples. */
class FileLevels
{
public:
    explicit FileLevels(int numChannels);

    /** Adds the buffer's first numChannels channels; further ones are ignored. */
    void add(const juce::AudioBuffer<float>& buffer);

    /** Over the finite samples added so far; 0 before any. */
    float peak(int channel) const;
    double rms(int channel) const;

    /** How many NaN or infinite samples the channel held, and the first and last one's position
        (samples from the start; -1 while there is none). */
    juce::int64 nonFiniteSamples(int channel) const;
    juce::int64 firstNonFinite(int channel) const;
    juce::int64 lastNonFinite(int channel) const;

    /** One report line per channel: "input  ch1: peak -6.02 dBFS (0.500000000), rms ...", and for
        a channel with NaN or infinite samples "input  ch1: 12 of 48000 samples not finite (NaN or
        infinite), first at sample 480, last at 9000; the finite ones: peak ..., rms ...". */
    juce::String report(const juce::String& label) const;

private:
    struct Channel
    {
        float peak = 0.0f;
        double sumOfSquares = 0.0;
        juce::int64 finite = 0;
        juce::int64 nonFinite = 0;
        juce::int64 firstNonFinite = -1;
        juce::int64 lastNonFinite = -1;
    };

    std::vector<Channel> channels;
    std::vector<float> finiteOnly;
    juce::int64 numSamples = 0;
};

} // namespace qo::tools
