#include "plugins/qoeq/Processor.h"

#include "core/ParameterFactory.h"

namespace qo::plugins::qoeq
{

namespace
{
    qo::core::ProcessorConfig makeConfig()
    {
        return { "QoEQ", "1.0.0", 2, false };
    }

    std::atomic<float>* rawValue(juce::AudioProcessorValueTreeState& apvts, const char* id)
    {
        // The DSP reads these without checks; an absent parameter reads as a constant 0.
        static std::atomic<float> zero { 0.0f };

        if (auto* value = apvts.getRawParameterValue(id))
            return value;

        return &zero;
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout Processor::createParameterLayout()
{
    using qo::core::ParameterFactory;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(ParameterFactory::makeHz("hpf", 1, "HPF", 20.0f, 500.0f, 20.0f, "off"));
    layout.add(ParameterFactory::makeDb("lowGain", 1, "Low", -12.0f, 12.0f, 0.0f));
    layout.add(ParameterFactory::makeDb("midGain", 1, "Mid", -12.0f, 12.0f, 0.0f));
    layout.add(ParameterFactory::makeHz("midFreq", 1, "Mid Freq", 200.0f, 8000.0f, 1000.0f, {}));
    layout.add(ParameterFactory::makeDb("highGain", 1, "High", -12.0f, 12.0f, 0.0f));
    return layout;
}

Processor::Processor() : ProcessorBase(makeConfig(), createParameterLayout())
{
    auto& apvts = stateManager.apvts;
    hpfValue = rawValue(apvts, "hpf");
    lowGainValue = rawValue(apvts, "lowGain");
    midGainValue = rawValue(apvts, "midGain");
    midFreqValue = rawValue(apvts, "midFreq");
    highGainValue = rawValue(apvts, "highGain");

    setLatencySamples(0);
}

Processor::~Processor() = default;

void Processor::prepareDsp(double, int)
{
}

void Processor::processDsp(juce::AudioBuffer<float>&)
{
    // Audio passes unchanged until the filters are in.
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

} // namespace qo::plugins::qoeq

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new qo::plugins::qoeq::Processor();
}
