#pragma once

#include "plugins/qoeq/Processor.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace qo::test
{

/** A prepared equaliser driven like a host drives it, with its response measured from audio. */
class EqUnderTest
{
public:
    explicit EqUnderTest(double fs = 48000.0, int block = 512, int channels = 2) : sampleRate(fs), blockSize(block)
    {
        p.setPlayConfigDetails(channels, channels, fs, block);
        p.prepareToPlay(fs, block);
    }

    void set(const char* id, float plain)
    {
        auto* param = p.stateManager.parameterFor(id);
        param->setValueNotifyingHost(param->convertTo0to1(plain));
    }

    /** Runs a whole signal through in host blocks. */
    void run(juce::AudioBuffer<float>& signal)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            const int n = std::min(blockSize, signal.getNumSamples() - start);
            juce::AudioBuffer<float> block(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            p.processBlock(block, midi);
        }
    }

    /** The processed impulse response, length samples long. */
    juce::AudioBuffer<float> impulseResponse(int length = 1 << 16)
    {
        juce::AudioBuffer<float> impulse(1, length);
        impulse.clear();
        impulse.setSample(0, 0, 1.0f);
        run(impulse);
        return impulse;
    }

    /** Gain in dB at hz of an impulse response taken at this equaliser's rate. */
    double responseDb(const juce::AudioBuffer<float>& response, double hz) const
    {
        constexpr double pi = 3.141592653589793;
        const auto rotation = std::polar(1.0, -2.0 * pi * hz / sampleRate);
        std::complex<double> phasor = 1.0, sum;
        for (int n = 0; n < response.getNumSamples(); ++n)
        {
            sum += double(response.getSample(0, n)) * phasor;
            phasor *= rotation;
        }
        return 20.0 * std::log10(std::abs(sum));
    }

    /** Gain in dB at hz, from a freshly processed impulse response. */
    double responseDb(double hz) { return responseDb(impulseResponse(), hz); }

    qo::plugins::qoeq::Processor p;
    double sampleRate;
    int blockSize;
};

} // namespace qo::test
