#pragma once

#include "core/MeterBlock.h"
#include "core/ProcessorBase.h"
#include "plugins/qoeq/AnalyzerTap.h"
#include "plugins/qoeq/BypassMixer.h"
#include "plugins/qoeq/EqParameters.h"
#include "plugins/qoeq/ParameterIds.h"
#include "plugins/qoeq/SvfFilter.h"

namespace qo::plugins::qoeq
{

/** The equaliser: high-pass, low shelf, bell and high shelf on mono or stereo audio. */
class Processor : public qo::core::ProcessorBase
{
public:
    Processor();
    ~Processor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void prepareDsp(double sampleRate, int maxBlockSize) override;
    void processDsp(juce::AudioBuffer<float>& buffer) override;
    /** Silences the filters' history (a host's stop, deactivate or reset): the next block starts
        as a fresh instance would. Not concurrently with processBlock, as JUCE promises. */
    void releaseDsp() override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Redesigns the four filters from the current parameter values; skips the design when they are
        the very values of the last one since prepareDsp. A non-finite value is replaced by that
        parameter's last finite one. After the first block since a prepare or reset, a new design
        is glided to over the next block instead of switched to. Audio thread; no allocation, no
        locks. */
    void updateFilters();

    /** The five parameters of this processor's tree. */
    const EqParameters parameters;
    qo::core::MeterBlock inputMeter;
    qo::core::MeterBlock outputMeter;
    SvfFilter hpfFilter;
    SvfFilter lowFilter;
    SvfFilter midFilter;
    SvfFilter highFilter;
    bool hpfActive = false;
    BypassMixer bypassMixer;
    /** The blocks as they arrive and as they leave, for an editor's spectrum analyzer. */
    AnalyzerTap analyzerTap;

private:
    explicit Processor(std::vector<qo::core::FactoryPreset> factoryPresets);

    void processStages(float* const* channels, int numChannels, int numSamples);
    void recoverNonFiniteChannels(juce::AudioBuffer<float>& buffer);
    void silenceHistory();

    static constexpr int numFilters = 4;
    SvfFilter* const allFilters[numFilters] = { &hpfFilter, &lowFilter, &midFilter, &highFilter };

    EqValues designedFor;
    EqValues lastFinite;
    bool designValid = false;
    // Whether a new design glides in over the next block: not before the first block after a
    // prepare or reset, which has no sound to glide from.
    bool glideAllowed = false;
    bool gliding = false;
    // The high-pass switched out: it stays in for one more block while it glides to a plain wire.
    bool hpfLeaving = false;
    SvfFilter::Shape glideFrom[numFilters];
    SvfFilter::State blockStart[numFilters][2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Processor)
};

} // namespace qo::plugins::qoeq
