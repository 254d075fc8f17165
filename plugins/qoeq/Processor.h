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

    juce::AudioProcessorEditor* createEditor() override;

    /** Redesigns the four filters from the current parameter values; skips the design when they are
        the very values of the last one since prepareDsp. Audio thread; no allocation, no locks. */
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

    EqValues designedFor;
    bool designValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Processor)
};

} // namespace qo::plugins::qoeq
