/*
 * Builds decibel and hertz parameters as UnitParameters; each gets one ValueTextRule, used both by
 * its text lambda and by the parameter. The hertz range is skewed so that the geometric mean of
 * its ends sits at half travel.
 */
#include "core/ParameterFactory.h"

#include "core/UnitParameter.h"

#include <cmath>

namespace qo::core
{

namespace
{
    // JUCE's skewed range maps proportion p to min + (max - min) * p^(1/skew); requiring p = 0.5
    // to give sqrt(min * max) yields this. E.g. 20 to 20000 Hz: mid 632.5, ratio 0.0307, skew
    // about 0.199. Needs 0 < min < max.
    float geometricMeanSkew(float min, float max)
    {
        const float mid = std::sqrt(min * max);
        return std::log(0.5f) / std::log((mid - min) / (max - min));
    }
} // namespace

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeDb(const juce::String& id, int versionHint,
                                                                    const juce::String& name, float min, float max,
                                                                    float defaultValue)
{
    // Copied into the lambda and into the parameter, so shown text and typed text use the same
    // bounds.
    const ValueTextRule rule{ ValueTextRule::Unit::decibels, min, max, {}, nullptr };
    const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction(
        [rule](float value, int) { return writeValueText(value, rule); });

    return std::make_unique<UnitParameter>(juce::ParameterID{ id, versionHint }, name,
                                           juce::NormalisableRange<float>(min, max, 0.01f), defaultValue, attributes,
                                           rule);
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeHz(const juce::String& id, int versionHint,
                                                                    const juce::String& name, float min, float max,
                                                                    float defaultValue, const juce::String& offText,
                                                                    ValueTextRule::OffTest isOff)
{
    const ValueTextRule rule{ ValueTextRule::Unit::hertz, min, max, offText, isOff };
    const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction(
        [rule](float value, int) { return writeValueText(value, rule); });

    // false: the skew runs from the low end rather than about the centre.
    const juce::NormalisableRange<float> range(min, max, 0.1f, geometricMeanSkew(min, max), false);

    return std::make_unique<UnitParameter>(juce::ParameterID{ id, versionHint }, name, range, defaultValue, attributes,
                                           rule);
}

} // namespace qo::core
