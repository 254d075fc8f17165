#include "core/ParameterFactory.h"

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
        if (offText.isNotEmpty() && value <= min + 0.05f)
            return offText;

        if (value < 1000.0f)
            return juce::String(static_cast<int>(std::roundf(value))) + " Hz";

        return juce::String(static_cast<double>(value / 1000.0f), 1) + " kHz";
    }

    /** Reads typed text back into a plain value. Accepts what the parameters display: a number with
        an optional "Hz"/"dB" suffix, "k"/"kHz" (when kiloAllowed) for thousands, and offText for the
        minimum. With an offText, a typed number never lands in the off zone but on the lowest
        frequency that is in. Anything else falls back to the leading number. */
    float parseValueText(const juce::String& text, float min, const juce::String& offText, bool kiloAllowed)
    {
        const auto trimmed = text.trim();
        const bool hasOffText = offText.isNotEmpty();

        if (hasOffText && trimmed.equalsIgnoreCase(offText))
            return min;

        const auto start = trimmed.getCharPointer();
        auto cursor = start;
        double number = juce::CharacterFunctions::readDoubleValue(cursor);

        // A typed "nan" would survive the range's clamping and land in the parameter.
        if (std::isnan(number))
            return min;

        if (cursor == start)
            return static_cast<float>(number);

        const auto suffix = juce::String(cursor).trim().toLowerCase();

        if (kiloAllowed && (suffix == "k" || suffix == "khz"))
            number *= 1000.0;

        // A typed frequency asks for the filter to be in: "20 Hz" is what 20.1 Hz shows, and the
        // off zone is reached only through the off text.
        if (hasOffText && number <= static_cast<double>(min + 0.05f))
            return min + 0.1f;

        return static_cast<float>(number);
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
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction([](float value, int) { return dbText(value); })
                          .withValueFromStringFunction([min](const juce::String& text)
                                                       { return parseValueText(text, min, {}, false); });

    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{ id, versionHint }, name,
                                                       juce::NormalisableRange<float>(min, max, 0.01f), defaultValue,
                                                       attributes);
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeHz(const juce::String& id, int versionHint,
                                                                    const juce::String& name, float min, float max,
                                                                    float defaultValue, const juce::String& offText)
{
    auto attributes =
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction([min, offText](float value, int) { return hzText(value, min, offText); })
            .withValueFromStringFunction([min, offText](const juce::String& text)
                                         { return parseValueText(text, min, offText, true); });

    const juce::NormalisableRange<float> range(min, max, 0.1f, geometricMeanSkew(min, max), false);

    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{ id, versionHint }, name, range, defaultValue,
                                                       attributes);
}

} // namespace qo::core
