// Text typed into a value chip, for rules like the equaliser's: a value comes back only inside the
// rule's range and finite, an off value only as the minimum, and what a chip shows for it reads
// back.
#include "core/ValueText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    using Unit = qo::core::ValueTextRule::Unit;
    const auto offAtTheBottom = [](float plain) { return plain <= 20.0f; };
    const qo::core::ValueTextRule rules[] = {
        { Unit::hertz, 20.0f, 500.0f, "off", offAtTheBottom },
        { Unit::decibels, -12.0f, 12.0f, {}, nullptr },
        { Unit::hertz, 200.0f, 8000.0f, {}, nullptr },
    };
    const auto& rule = rules[data[0] % 3];
    // What the chip showed while the user typed: the bottom, the top, or a value in between.
    const float shownAt[] = { rule.min, rule.max, 0.5f * (rule.min + rule.max), 1000.0f };
    const float shown = std::fmin(rule.max, std::fmax(rule.min, shownAt[data[1] % 4]));
    // Typed text and hosts' strings reach the reader as valid Unicode; a juce::String holding
    // broken UTF-8 is no input it can meet (JUCE's own iteration steps past its end).
    const auto* bytes = reinterpret_cast<const char*>(data + 2);
    const auto length = static_cast<int>(size - 2);
    if (!juce::CharPointer_UTF8::isValidString(bytes, length))
        return 0;
    const auto text = juce::String::fromUTF8(bytes, length);

    if (const auto typed = qo::core::readValueText(text, rule, shown))
    {
        const float value = typed->value;
        if (!std::isfinite(value) || value < rule.min || value > rule.max)
            std::abort();
        if (rule.showsOff(value) && value != rule.min)
            std::abort();
        if (!qo::core::readValueText(qo::core::writeValueText(value, rule), rule, value))
            std::abort();
    }

    return 0;
}
