/*
 * Turns a value into display text, and typed text back into a value, under one ValueTextRule.
 * writeValueText shows decibels with one decimal. For hertz it shows the off text, or kilohertz
 * with one decimal, or whole hertz. readValueText accepts the off text, or an optional sign, then
 * digits with one separator, then an optional unit. It then scales the number, clamps it and maps
 * a result that would show as off to the minimum.
 */
#include "core/ValueText.h"

#include <cmath>
#include <limits>

namespace qo::core
{

juce::String writeValueText(float value, const ValueTextRule& rule)
{
    if (rule.unit == ValueTextRule::Unit::decibels)
        return juce::String(static_cast<double>(value), 1) + " dB";

    if (rule.showsOff(value))
        return rule.offText;

    if (rule.showsKilohertz(value))
        return juce::String(static_cast<double>(value / 1000.0f), 1) + " kHz";

    return juce::String(static_cast<int>(std::roundf(value))) + " Hz";
}

std::optional<TypedValue> readValueText(const juce::String& text, const ValueTextRule& rule, float shown)
{
    const auto trimmed = text.trim();

    if (rule.offText.isNotEmpty() && trimmed.equalsIgnoreCase(rule.offText))
        return TypedValue{ rule.min, false };

    auto cursor = trimmed.getCharPointer();
    bool negative = false;
    // U+2212 is the minus sign that typeset text (and some keyboards) give.
    if (*cursor == '-' || *cursor == 0x2212)
    {
        negative = true;
        ++cursor;
    }
    else if (*cursor == '+')
    {
        ++cursor;
    }

    // Digits with at most one decimal separator; a comma is one too, as German writes it.
    juce::String number;
    // Digits are counted apart from the separator, so a lone "." or "," is refused.
    int digits = 0;
    bool separator = false;
    for (;; ++cursor)
    {
        const auto c = *cursor;
        if (juce::CharacterFunctions::isDigit(c))
        {
            number += c;
            ++digits;
        }
        else if ((c == '.' || c == ',') && !separator)
        {
            number += '.';
            separator = true;
        }
        else
        {
            break;
        }
    }

    if (digits == 0)
        return std::nullopt;

    juce::String unit;
    // Whitespace after the number is dropped and case is folded, so "1.5 KHz" reads as the unit
    // "khz".
    for (; !cursor.isEmpty(); ++cursor)
        if (!juce::CharacterFunctions::isWhitespace(*cursor))
            unit += juce::CharacterFunctions::toLowerCase(*cursor);

    double factor = 0.0;
    // A bare number takes the unit shown now: while the display is in kilohertz, "2" means 2000
    // Hz.
    if (unit.isEmpty())
        factor = rule.showsKilohertz(shown) ? 1000.0 : 1.0;
    else if (rule.unit == ValueTextRule::Unit::decibels && unit == "db")
        factor = 1.0;
    else if (rule.unit == ValueTextRule::Unit::hertz && unit == "hz")
        factor = 1.0;
    else if (rule.unit == ValueTextRule::Unit::hertz && (unit == "k" || unit == "khz"))
        factor = 1000.0;
    else
        return std::nullopt;

    const double value = (negative ? -1.0 : 1.0) * number.getDoubleValue() * factor;
    // Refusing values no float can hold keeps the float cast below defined.
    if (!std::isfinite(value) || std::abs(value) > (double)std::numeric_limits<float>::max())
        return std::nullopt;

    const auto limited = juce::jlimit(rule.min, rule.max, (float)value);
    // Clamping is judged on the unrounded double: with a max of 20000, "25k" gives 20000 with
    // clamped true.
    const bool clamped = value < (double)rule.min || value > (double)rule.max;
    // What the display would call off is off, even where the grid keeps a value above the minimum.
    if (rule.showsOff(limited))
        return TypedValue{ rule.min, clamped };

    return TypedValue{ limited, clamped };
}

} // namespace qo::core
