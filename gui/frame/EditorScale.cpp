#include "gui/frame/EditorScale.h"

#include <cmath>

namespace qo::gui::EditorScale
{

float clamp(float scale)
{
    if (std::isnan(scale))
        return 1.0f;
    return juce::jlimit(minimum, maximum, scale);
}

std::optional<float> fromFileText(const juce::String& text)
{
    const auto value = static_cast<float>(text.getDoubleValue());
    // A little slack around the limits, so that values rounded on the way in still count.
    if (value >= 0.74f && value <= 2.01f)
        return clamp(value);
    return std::nullopt;
}

float opening(float stateScale, const juce::File& scaleFile)
{
    const float fromState = clamp(stateScale);
    if (scaleFile == juce::File() || !scaleFile.existsAsFile())
        return fromState;

    juce::FileInputStream in(scaleFile);
    if (!in.openedOk())
        return fromState;

    return fromFileText(in.readEntireStreamAsString()).value_or(fromState);
}

juce::String toFileText(float scale)
{
    return juce::String(static_cast<double>(scale), 4);
}

} // namespace qo::gui::EditorScale
