// Text typed into a value chip, for rules like the equaliser's: a value comes back only inside
// the rule's range, finite, and outside the off zone unless the off text was typed.
#include "core/ValueText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    using Unit = qo::core::ValueTextRule::Unit;
    const qo::core::ValueTextRule rules[] = {
        { Unit::hertz, 20.0f, 500.0f, "off" },
        { Unit::decibels, -12.0f, 12.0f, {} },
        { Unit::hertz, 200.0f, 8000.0f, {} },
    };
    const auto& rule = rules[data[0] % 3];
    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));

    if (const auto value = qo::core::readValueText(text, rule))
    {
        if (!std::isfinite(*value) || *value < rule.min || *value > rule.max)
            std::abort();

        const bool off = *value < rule.min + qo::core::offTextStep;
        if (rule.offText.isNotEmpty() && off && !text.trim().equalsIgnoreCase(rule.offText))
            std::abort();
    }

    return 0;
}
