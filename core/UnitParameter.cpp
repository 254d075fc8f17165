#include "core/UnitParameter.h"

namespace qo::core
{

UnitParameter::UnitParameter(const juce::ParameterID& id, const juce::String& name,
                             juce::NormalisableRange<float> range, float defaultValue,
                             const juce::AudioParameterFloatAttributes& attributes, ValueTextRule textRule)
    : juce::AudioParameterFloat(id, name, std::move(range), defaultValue, attributes), rule(std::move(textRule))
{
}

std::optional<float> UnitParameter::readText(const juce::String& text) const
{
    return readValueText(text, rule);
}

float UnitParameter::getValueForText(const juce::String& text) const
{
    // A host must be handed some value; the current one changes nothing.
    return convertTo0to1(readText(text).value_or(get()));
}

} // namespace qo::core
