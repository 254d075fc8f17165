#pragma once

#include "plugins/qoeq/EqValues.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace qo::plugins::qoeq
{

/** The equaliser's five parameters, found once in a parameter tree: typed references for whoever
    sets or shows them, and snapshots of their plain values for whoever designs filters from them
    (the processor per block, the curve view per poll). The tree must outlive the view. */
class EqParameters
{
public:
    /** Finds the five parameters by their IDs. Throws std::logic_error naming the ID when one is
        missing or is not a float parameter: such a layout is a programming error, and no stand-in
        value may hide it. Whichever thread builds the tree. */
    explicit EqParameters(juce::AudioProcessorValueTreeState& tree);

    /** The current plain values, each read once from the tree's raw value. Values of different
        parameters may come from different moments. Any thread, the audio thread included: no
        locks, no allocation. */
    EqValues snapshot() const noexcept;

    juce::AudioParameterFloat& hpf;
    juce::AudioParameterFloat& lowGain;
    juce::AudioParameterFloat& midGain;
    juce::AudioParameterFloat& midFreq;
    juce::AudioParameterFloat& highGain;

private:
    // The tree's raw values, which it updates with every change of a parameter.
    std::atomic<float>& hpfRaw;
    std::atomic<float>& lowGainRaw;
    std::atomic<float>& midGainRaw;
    std::atomic<float>& midFreqRaw;
    std::atomic<float>& highGainRaw;

    JUCE_DECLARE_NON_COPYABLE(EqParameters)
};

} // namespace qo::plugins::qoeq
