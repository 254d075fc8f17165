#include "plugins/qoeq/Processor.h"

#include "core/ParameterFactory.h"
#include "plugins/qoeq/FactoryPresets.h"
#include "plugins/qoeq/FilterCascade.h"
#include "plugins/qoeq/StageDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// From the VERSION file, through the plug-in's declaration in the build.
#ifndef JucePlugin_VersionString
#error "JucePlugin_VersionString must come from the plug-in's declaration"
#endif

namespace qo::plugins::qoeq
{

namespace
{
    static_assert(sizeof(EqValues) == 5 * sizeof(float), "compared as bits, so no padding");

    // About 600 dB above full scale: no audio gets a filter state there, only an overflow does
    // (a sample near the largest float). Compared so that NaN fails too.
    constexpr float sane = 1.0e30f;

    bool isSane(float x)
    {
        return std::abs(x) <= sane;
    }

    bool hasSaneState(const SvfFilter& filter, int channel)
    {
        const auto& s = filter.states[static_cast<size_t>(channel)];
        return isSane(s.ic1eq) && isSane(s.ic2eq);
    }

    // The version the plug-in declares to hosts, so the settings menu and the log show no other.
    qo::core::ProcessorConfig makeConfig()
    {
        return { "QoEQ", JucePlugin_VersionString, 2, false };
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout Processor::createParameterLayout()
{
    using qo::core::ParameterFactory;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(ParameterFactory::makeHz(ParameterIds::hpf, 1, "HPF", 20.0f, 500.0f, 20.0f, "off",
                                        [](float hz) { return !StageDesign::isHighPassIn(hz); }));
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
    for (auto* filter : allFilters)
        filter->prepare(sampleRate, 2);

    hpfActive = false;
    hpfLeaving = false;
    gliding = false;
    glideAllowed = false;
    designValid = false;
    updateFilters();
    bypassMixer.prepare(sampleRate, blockSize, isBypassed());
    analyzerTap.setSampleRate(sampleRate);

    if (getLatencySamples() != 0)
        setLatencySamples(0);
}

void Processor::releaseDsp()
{
    silenceHistory();
}

void Processor::reset()
{
    silenceHistory();
}

void Processor::silenceHistory()
{
    for (auto* filter : allFilters)
        filter->reset();

    // A glide under way lands at once: there is no sound left to glide.
    hpfLeaving = false;
    gliding = false;
    glideAllowed = false;
}

void Processor::updateFilters()
{
    EqValues settings = parameters.snapshot();

    // A host may send NaN or infinity; one such design would poison the filters for good.
    for (auto field :
         { &EqValues::hpf, &EqValues::lowGain, &EqValues::midGain, &EqValues::midFreq, &EqValues::highGain })
    {
        if (std::isfinite(settings.*field))
            lastFinite.*field = settings.*field;
        else
            settings.*field = lastFinite.*field;
    }

    // The same values give the same coefficients; a design costs four powf and four tan, which is
    // most of a short block's fixed cost. Compared as bits, so any change at all redesigns.
    if (designValid && std::memcmp(&settings, &designedFor, sizeof(settings)) == 0)
        return;

    const bool glide = designValid && glideAllowed;
    designedFor = settings;
    designValid = true;

    if (glide && !gliding)
        for (int i = 0; i < numFilters; ++i)
            glideFrom[i] = allFilters[i]->shape();

    const bool active = StageDesign::apply(settings, hpfFilter, lowFilter, midFilter, highFilter);

    if (glide)
    {
        gliding = true;
        if (active && !hpfActive && !hpfLeaving)
        {
            // Switching in fades the high-pass in from a plain wire, from silent states.
            glideFrom[0] = hpfFilter.shape();
            glideFrom[0].m0 = 1.0f;
            glideFrom[0].m1 = glideFrom[0].m2 = 0.0f;
        }
        hpfLeaving = hpfActive && !active;
        if (hpfLeaving)
        {
            // Switching out fades it to a plain wire over the block; it leaves after that.
            hpfFilter.m0 = 1.0f;
            hpfFilter.m1 = hpfFilter.m2 = 0.0f;
        }
    }
    else if (hpfActive && !active)
    {
        // Switching in later starts from silence, not from the state it was switched out with.
        hpfFilter.reset();
    }

    hpfActive = active;
}

void Processor::processStages(float* const* channels, int numChannels, int numSamples)
{
    SvfFilter* stages[FilterCascade::maxStages];
    SvfFilter::Shape from[FilterCascade::maxStages];
    int numStages = 0;
    for (int i = 0; i < numFilters; ++i)
    {
        if (i == 0 && !hpfActive && !hpfLeaving)
            continue;
        from[numStages] = glideFrom[i];
        stages[numStages++] = allFilters[i];
    }

    if (gliding)
        FilterCascade::processGliding(stages, from, numStages, channels, numChannels, numSamples);
    else
        FilterCascade::process(stages, numStages, channels, numChannels, numSamples);
}

void Processor::processDsp(juce::AudioBuffer<float>& buffer)
{
    analyzerTap.push(AnalyzerTap::input, buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                     buffer.getNumSamples());
    inputMeter.measure(buffer);
    bypassMixer.pushDry(buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples());
    updateFilters();

    for (int i = 0; i < numFilters; ++i)
        for (int c = 0; c < 2; ++c)
            blockStart[i][c] = allFilters[i]->states[static_cast<size_t>(c)];

    const int numChannels = std::min(buffer.getNumChannels(), 2);
    processStages(buffer.getArrayOfWritePointers(), numChannels, buffer.getNumSamples());
    recoverNonFiniteChannels(buffer);

    if (hpfLeaving)
    {
        hpfFilter.reset();
        hpfLeaving = false;
    }
    gliding = false;
    glideAllowed = true;

    outputMeter.measure(buffer);

    bypassMixer.mixDry(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), isBypassed());

    analyzerTap.push(AnalyzerTap::output, buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                     buffer.getNumSamples());
}

void Processor::recoverNonFiniteChannels(juce::AudioBuffer<float>& buffer)
{
    // One look at the states per block: a NaN, an infinity or an overflow anywhere in a block
    // reaches them, and from there every later sample of the channel.
    const int numChannels = std::min(buffer.getNumChannels(), 2);
    bool finite = true;
    for (int c = 0; c < numChannels; ++c)
        for (auto* filter : allFilters)
            finite = finite && hasSaneState(*filter, c);

    if (finite)
        return;

    // Rare: the block again from its starting states, with its NaN, infinite and overflowing input
    // samples as silence, so the sound before and after the bad samples stays. The other channel
    // gets the very same samples again, as it starts from the same states with the same input.
    const int numSamples = std::min(buffer.getNumSamples(), static_cast<int>(bypassMixer.dryBuffer[0].size()));
    for (int c = 0; c < numChannels; ++c)
    {
        const float* dry = bypassMixer.dryBuffer[static_cast<size_t>(c)].data();
        float* out = buffer.getWritePointer(c);
        for (int i = 0; i < numSamples; ++i)
            out[i] = isSane(dry[i]) ? dry[i] : 0.0f;
        for (int i = 0; i < numFilters; ++i)
            allFilters[i]->states[static_cast<size_t>(c)] = blockStart[i][c];
    }
    processStages(buffer.getArrayOfWritePointers(), numChannels, numSamples);

    // What still overflows (large samples boosted past the limit) starts that channel afresh.
    for (int c = 0; c < numChannels; ++c)
    {
        bool channelFinite = true;
        for (auto* filter : allFilters)
            channelFinite = channelFinite && hasSaneState(*filter, c);
        if (channelFinite)
            continue;

        for (auto* filter : allFilters)
            filter->resetChannel(c);
        float* out = buffer.getWritePointer(c);
        for (int i = 0; i < numSamples; ++i)
            if (!isSane(out[i]))
                out[i] = 0.0f;
    }
}

} // namespace qo::plugins::qoeq
