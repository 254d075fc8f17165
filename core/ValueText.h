#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qo::core
{

/** What typed text may say for one parameter: its unit, its plain range and, when it has one, the
    word shown at its minimum ("off"). */
struct ValueTextRule
{
    enum class Unit
    {
        decibels,
        hertz
    };

    Unit unit = Unit::decibels;
    float min = 0.0f;
    float max = 1.0f;
    /** Shown, and accepted, for the minimum; empty for none. */
    juce::String offText;
};

/** Values up to min + offTextZone show the off text; the minimum is the off switch. */
inline constexpr float offTextZone = 0.05f;
/** The lowest value that is not off lies one grid step of a frequency above the minimum. */
inline constexpr float offTextStep = 0.1f;

/** Reads text a user typed for a parameter as a plain value in the rule's range, or nothing when
    it does not say a value of that parameter.

    Accepted: a decimal number, with a point or a comma, optionally signed, followed by a unit that
    belongs to the parameter, in any case and with any spacing ("dB" for decibels; "Hz", "k" or
    "kHz" for hertz), or none; and the off text. Numbers beyond the range are clamped to it. When
    the rule has an off text, a typed number never lands in the off zone: it asks for the filter to
    be in, so "20 Hz" and anything below min + offTextStep read as min + offTextStep.

    Refused: text without digits ("abc", "-", "nan", "inf", blank), anything after the number that
    is not such a unit ("0x10", "1e5", "1.5 kHz" for decibels, "-4.5 dB" for hertz), numbers too
    large for a float. Pure; any thread. */
std::optional<float> readValueText(const juce::String& text, const ValueTextRule& rule);

} // namespace qo::core
