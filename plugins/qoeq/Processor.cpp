#include "plugins/qoeq/Processor.h"

#include "core/ParameterFactory.h"
#include "plugins/qoeq/FactoryPresets.h"
#include "plugins/qoeq/FilterCascade.h"
#include "plugins/qoeq/StageDesign.h"

#include <algorithm>
#include <cstring>

namespace qo::plugins::qoeq
{

namespace
{
    static_assert(sizeof(EqValues) == 5 * sizeof(float), "compared as bits, so no padding");

    qo::core::ProcessorConfig makeConfig()
    {
        return { "QoEQ", "1.0.0", 2, false };
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout Processor::createParameterLayout()
{
    using qo::core::ParameterFactory;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(ParameterFactory::makeHz(ParameterIds::hpf, 1, "HPF", 20.0f, 500.0f, 20.0f, "off"));
    layout.add(ParameterFactory::makeDb(ParameterIds::lowGain, 1, "Low", -12.0f, 12.0f, 0.0f));
    layout.add(ParameterFactory::makeDb(ParameterIds::midGain, 1, "Mid", -12.0f, 12.0f, 0.0f));
    layout.add(ParameterFactory::makeHz(ParameterIds::midFreq, 1, "Mid Freq", 200.0f, 8000.0f, 1000.0f, {}));
    layout.add(ParameterFactory::makeDb(ParameterIds::highGain, 1, "High", -12.0f, 12.0f, 0.0f));
    return layout;
}

// The factory table is built first, then the layout.
Processor::Processor() : Processor(makeFactoryPresets()) {}

Processor::Processor(std::vector<qo::core::FactoryPreset> factoryPresets)
    : ProcessorBase(makeConfig(), createParameterLayout(), std::move(factoryPresets)), parameters(stateManager.apvts)
{
}

Processor::~Processor() = default;

void Processor::prepareDsp(double sampleRate, int blockSize)
{
    for (auto* filter : { &hpfFilter, &lowFilter, &midFilter, &highFilter })
        filter->prepare(sampleRate, 2);

    hpfActive = false;
    designValid = false;
    updateFilters();
    bypassMixer.prepare(sampleRate, blockSize, isBypassed());
    analyzerTap.setSampleRate(sampleRate);

    if (getLatencySamples() != 0)
        setLatencySamples(0);
}

void Processor::updateFilters()
{
    const EqValues settings = parameters.snapshot();

    // The same values give the same coefficients; a design costs four powf and four tan, which is
    // most of a short block's fixed cost. Compared as bits, so any change at all redesigns.
    if (designValid && std::memcmp(&settings, &designedFor, sizeof(settings)) == 0)
        return;
    designedFor = settings;
    designValid = true;

    const bool active = StageDesign::apply(settings, hpfFilter, lowFilter, midFilter, highFilter);

    // Switching in later starts from silence, not from the state it was switched out with.
    if (hpfActive && !active)
        hpfFilter.reset();

    hpfActive = active;
}

void Processor::processDsp(juce::AudioBuffer<float>& buffer)
{
    analyzerTap.push(AnalyzerTap::input, buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                     buffer.getNumSamples());
    inputMeter.measure(buffer);
    bypassMixer.pushDry(buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples());
    updateFilters();

    SvfFilter* stages[FilterCascade::maxStages];
    int numStages = 0;
    if (hpfActive)
        stages[numStages++] = &hpfFilter;
    stages[numStages++] = &lowFilter;
    stages[numStages++] = &midFilter;
    stages[numStages++] = &highFilter;

    FilterCascade::process(stages, numStages, buffer.getArrayOfWritePointers(), std::min(buffer.getNumChannels(), 2),
                           buffer.getNumSamples());

    outputMeter.measure(buffer);

    bypassMixer.mixDry(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), isBypassed());

    analyzerTap.push(AnalyzerTap::output, buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                     buffer.getNumSamples());
}

} // namespace qo::plugins::qoeq
