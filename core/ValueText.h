#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qo::core
{

/** How one parameter's value is written and read as text: its unit, its plain range and, when it
    has one, its off setting (a word shown for its lowest values). */
struct ValueTextRule
{
    enum class Unit
    {
        decibels,
        hertz
    };

    /** Whether a plain value lies at the off setting. The product's own rule, so that what the
        text says and what the sound does cannot part. */
    using OffTest = bool (*)(float plain);

    Unit unit = Unit::decibels;
    float min = 0.0f;
    float max = 1.0f;
    /** Shown, and accepted, for the values isOff covers; empty for none. */
    juce::String offText;
    OffTest isOff = nullptr;

    /** Whether value shows the off text. */
    bool showsOff(float value) const noexcept { return offText.isNotEmpty() && isOff != nullptr && isOff(value); }
    /** Whether value shows in kilohertz ("1.3 kHz"), so that a bare typed number means kilohertz. */
    bool showsKilohertz(float value) const noexcept
    {
        return unit == Unit::hertz && !showsOff(value) && value >= 1000.0f;
    }
};

/** The text a value shows: "-3.5 dB"; "150 Hz" below 1 kHz, "1.3 kHz" from there; the off text
    where the rule says off. Pure; any thread. */
juce::String writeValueText(float value, const ValueTextRule& rule);

/** A value read from typed text. */
struct TypedValue
{
    /** Plain, inside the rule's range. */
    float value = 0.0f;
    /** The text said a value outside the range, and value is the nearer end. */
    bool clamped = false;
};

/** Reads text a user typed for a parameter that shows shown (its plain value while the user
    typed), or nothing when the text does not say a value of that parameter.

    Accepted: a decimal number, with a point or a comma, optionally signed, followed by a unit that
    belongs to the parameter, in any case and with any spacing ("dB" for decibels; "Hz", "k" or
    "kHz" for hertz), or none: a bare number is in the unit shown ("1.5" next to "1.0 kHz" is
    1.5 kHz, "700" next to "500 Hz" is 700 Hz); and the off text. A number beyond the range is
    clamped to it, and says so. A number at the off setting (at or below the value where the text
    turns to "off") switches off: it reads as the minimum.

    Refused: text without digits ("abc", "-", "nan", "inf", blank), anything after the number that
    is not such a unit ("0x10", "1e5", "1.5 kHz" for decibels, "-4.5 dB" for hertz), numbers too
    large for a float. Pure; any thread. */
std::optional<TypedValue> readValueText(const juce::String& text, const ValueTextRule& rule, float shown);

} // namespace qo::core
