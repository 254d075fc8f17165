/*
 * Turns scales into window sizes and back, and reads and writes the scale file. opening prefers a
 * usable file value over the clamped state value; place finds the scale fitting a window and its
 * centring offset; windowSizeFor gives the window that scale fills exactly.
 */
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
    // File() or a missing file falls back to the state's scale.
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

Placement place(int baseWidth, int baseHeight, int windowWidth, int windowHeight)
{
    const auto width = static_cast<float>(juce::jmax(1, windowWidth));
    const auto height = static_cast<float>(juce::jmax(1, windowHeight));
    // A 600 by 400 design in a 900 by 500 window: min(1.5, 1.25) gives 1.25, drawn 750 by 500,
    // offset (75, 0).
    const float scale =
        clamp(juce::jmin(width / static_cast<float>(baseWidth), height / static_cast<float>(baseHeight)));

    // Whole-pixel offsets keep the design's edges as sharp as at the window's own origin.
    const auto spare = [scale](int window, int base)
    { return juce::jmax(0, (window - juce::roundToInt(static_cast<float>(base) * scale)) / 2); };
    return { scale, { spare(windowWidth, baseWidth), spare(windowHeight, baseHeight) } };
}

juce::Point<int> windowSizeFor(int baseWidth, int baseHeight, float scale)
{
    return { juce::roundToInt(static_cast<float>(baseWidth) * scale),
             juce::roundToInt(static_cast<float>(baseHeight) * scale) };
}

} // namespace qo::gui::EditorScale
