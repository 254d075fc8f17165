#include "core/ValueText.h"

#include <cmath>
#include <limits>

namespace qo::core
{

std::optional<float> readValueText(const juce::String& text, const ValueTextRule& rule)
{
    const auto trimmed = text.trim();
    const bool hasOffText = rule.offText.isNotEmpty();

    if (hasOffText && trimmed.equalsIgnoreCase(rule.offText))
        return rule.min;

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
    for (; !cursor.isEmpty(); ++cursor)
        if (!juce::CharacterFunctions::isWhitespace(*cursor))
            unit += juce::CharacterFunctions::toLowerCase(*cursor);

    double factor = 0.0;
    if (unit.isEmpty())
        factor = 1.0;
    else if (rule.unit == ValueTextRule::Unit::decibels && unit == "db")
        factor = 1.0;
    else if (rule.unit == ValueTextRule::Unit::hertz && unit == "hz")
        factor = 1.0;
    else if (rule.unit == ValueTextRule::Unit::hertz && (unit == "k" || unit == "khz"))
        factor = 1000.0;
    else
        return std::nullopt;

    const double value = (negative ? -1.0 : 1.0) * number.getDoubleValue() * factor;
    if (!std::isfinite(value) || std::abs(value) > (double)std::numeric_limits<float>::max())
        return std::nullopt;

    // A typed frequency asks for the filter to be in: "20 Hz" is what the lowest value above the
    // off zone shows, and the off zone is reached only through the off text. Anything below that
    // value would snap to the grid's minimum, which is off.
    if (hasOffText && value < (double)(rule.min + offTextStep))
        return rule.min + offTextStep;

    return juce::jlimit(rule.min, rule.max, (float)value);
}

} // namespace qo::core
