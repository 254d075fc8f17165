/*
 * Reads typed text for a float parameter by calling readValueText with the parameter's own rule
 * and current value. It also gives hosts a normalised value worked out from that text.
 */
#include "core/UnitParameter.h"

namespace qo::core
{

UnitParameter::UnitParameter(const juce::ParameterID& id, const juce::String& name,
                             juce::NormalisableRange<float> range, float defaultValue,
                             const juce::AudioParameterFloatAttributes& attributes, ValueTextRule textRule)
    : juce::AudioParameterFloat(id, name, std::move(range), defaultValue, attributes), rule(std::move(textRule))
{
}

std::optional<TypedValue> UnitParameter::readText(const juce::String& text) const
{
    // Passing the current value lets a bare number follow the unit shown now, for example
    // kilohertz.
    return readValueText(text, rule, get());
}

float UnitParameter::getValueForText(const juce::String& text) const
{
    // A host must be handed some value; the current one changes nothing.
    const auto typed = readText(text);
    return convertTo0to1(typed ? typed->value : get());
}

} // namespace qo::core
