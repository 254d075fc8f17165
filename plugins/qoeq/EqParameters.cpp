/*
 * Binds the five equaliser parameters of a tree once: find() looks each one up by ID and checks
 * that it is a float parameter, and raw() then takes the tree's atomic plain value for the same
 * ID. The references are declared with every typed one ahead of every raw one, so the initialiser
 * list runs all five checks before any raw lookup. snapshot() only reads those atomics.
 */
#include "plugins/qoeq/EqParameters.h"

#include "plugins/qoeq/ParameterIds.h"

#include <stdexcept>
#include <string>

namespace qo::plugins::qoeq
{

namespace
{
    juce::AudioParameterFloat& find(juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        // A missing ID gives null from getParameter, and a parameter of another type gives null
        // from the cast, so this one test covers both failures.
        if (auto* parameter = dynamic_cast<juce::AudioParameterFloat*>(tree.getParameter(id)))
            return *parameter;

        throw std::logic_error(std::string("the equaliser's parameter \"") + id +
                               "\" is missing from the tree or not a float parameter");
    }

    std::atomic<float>& raw(juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        // Only called once find() has vouched for the parameter, so the tree holds its raw value.
        return *tree.getRawParameterValue(id);
    }
} // namespace

EqParameters::EqParameters(juce::AudioProcessorValueTreeState& tree)
    : hpf(find(tree, ParameterIds::hpf)), lowGain(find(tree, ParameterIds::lowGain)),
      midGain(find(tree, ParameterIds::midGain)), midFreq(find(tree, ParameterIds::midFreq)),
      highGain(find(tree, ParameterIds::highGain)), hpfRaw(raw(tree, ParameterIds::hpf)),
      lowGainRaw(raw(tree, ParameterIds::lowGain)), midGainRaw(raw(tree, ParameterIds::midGain)),
      midFreqRaw(raw(tree, ParameterIds::midFreq)), highGainRaw(raw(tree, ParameterIds::highGain))
{
}

EqValues EqParameters::snapshot() const noexcept
{
    // Relaxed suffices: each load only has to yield a whole float, and nothing else is published
    // alongside these values.
    constexpr auto relaxed = std::memory_order_relaxed;
    return { hpfRaw.load(relaxed), lowGainRaw.load(relaxed), midGainRaw.load(relaxed), midFreqRaw.load(relaxed),
             highGainRaw.load(relaxed) };
}

} // namespace qo::plugins::qoeq
