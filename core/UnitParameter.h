#pragma once

#include "core/ValueText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace qo::core
{

/** A continuous parameter in decibels or hertz whose typed text is read by readValueText: the
    editor's value chips and hosts' text entry (VST3 string-to-value) read it the same way. Text
    that does not say a value of this parameter leaves it where it is: where a value must be
    returned (getValueForText), that is the current one. */
class UnitParameter : public juce::AudioParameterFloat
{
public:
    UnitParameter(const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
                  float defaultValue, const juce::AudioParameterFloatAttributes& attributes, ValueTextRule rule);

    /** The plain value the text says, clamped to the range, with a bare number in the unit the
        parameter shows now; nothing when the text is refused. Any thread. */
    std::optional<TypedValue> readText(const juce::String& text) const;

    /** The unit, range and off text the parameter reads and shows. */
    const ValueTextRule& getTextRule() const noexcept { return rule; }

private:
    float getValueForText(const juce::String& text) const override;

    const ValueTextRule rule;
};

} // namespace qo::core
