#include "core/ParameterFactory.h"

#include "core/UnitParameter.h"

#include <cmath>

namespace qo::core
{

namespace
{
    juce::String dbText(float value)
    {
        return juce::String(static_cast<double>(value), 1) + " dB";
    }

    juce::String hzText(float value, float min, const juce::String& offText)
    {
        if (offText.isNotEmpty() && value <= min + offTextZone)
            return offText;

        if (value < 1000.0f)
            return juce::String(static_cast<int>(std::roundf(value))) + " Hz";

        return juce::String(static_cast<double>(value / 1000.0f), 1) + " kHz";
    }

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
    const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction(
        [](float value, int) { return dbText(value); });

    return std::make_unique<UnitParameter>(juce::ParameterID{ id, versionHint }, name,
                                           juce::NormalisableRange<float>(min, max, 0.01f), defaultValue, attributes,
                                           ValueTextRule{ ValueTextRule::Unit::decibels, min, max, {} });
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeHz(const juce::String& id, int versionHint,
                                                                    const juce::String& name, float min, float max,
                                                                    float defaultValue, const juce::String& offText)
{
    const auto attributes = juce::AudioParameterFloatAttributes().withStringFromValueFunction(
        [min, offText](float value, int) { return hzText(value, min, offText); });

    const juce::NormalisableRange<float> range(min, max, 0.1f, geometricMeanSkew(min, max), false);

    return std::make_unique<UnitParameter>(juce::ParameterID{ id, versionHint }, name, range, defaultValue, attributes,
                                           ValueTextRule{ ValueTextRule::Unit::hertz, min, max, offText });
}

} // namespace qo::core
