#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qo::gui::EditorScale
{

inline constexpr float minimum = 0.75f;
inline constexpr float maximum = 2.0f;

/** scale limited to [minimum, maximum]; a value that is not a number gives 1. */
float clamp(float scale);

/** The scale a scale file's text asks for: its number when it lies in [0.74, 2.01] (clamped to
    [minimum, maximum], so 0.745 reads as 0.75 and 2.005 as 2), otherwise nothing. Text that is
    not a number reads as 0 and so gives nothing. */
std::optional<float> fromFileText(const juce::String& text);

/** The scale an editor opens at: the file's usable value wins over the saved state's. The file
    may be File(), missing, a directory or unreadable; the state's value is clamped. Message
    thread (reads the file). */
float opening(float stateScale, const juce::File& scaleFile);

/** The file's text for scale: four decimals, no line break ("1.2500"). */
juce::String toFileText(float scale);

} // namespace qo::gui::EditorScale
