#pragma once

#include <juce_graphics/juce_graphics.h>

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

/** How a design of baseWidth x baseHeight units is drawn in a window of whatever size a host gives
    it: one scale for both axes, and where the scaled design's top-left corner sits (window
    pixels). */
struct Placement
{
    float scale = 1.0f;
    juce::Point<int> offset;

    bool operator==(const Placement& other) const { return scale == other.scale && offset == other.offset; }
};

/** The largest scale in [minimum, maximum] at which the whole design fits the window, centred on
    each axis where room is left over. A window too small even for the minimum scale puts the
    design at the top left (offset 0 on that axis), so the header stays in view. Sizes of 0 or
    less count as 1. */
Placement place(int baseWidth, int baseHeight, int windowWidth, int windowHeight);

/** The window size, in whole pixels, that shows the design at scale with no room left over. */
juce::Point<int> windowSizeFor(int baseWidth, int baseHeight, float scale);

} // namespace qo::gui::EditorScale
