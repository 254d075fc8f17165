#include "core/ValueText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{
using qo::core::readValueText;
using qo::core::ValueTextRule;
using Unit = ValueTextRule::Unit;

const ValueTextRule gain{ Unit::decibels, -12.0f, 12.0f, {} };
const ValueTextRule hpf{ Unit::hertz, 20.0f, 500.0f, "off" };
const ValueTextRule midFreq{ Unit::hertz, 200.0f, 8000.0f, {} };

struct ReadCase
{
    const ValueTextRule* rule;
    const char* text;
    std::optional<float> expected; // nothing: refused
};

const char* ruleName(const ValueTextRule* rule)
{
    return rule == &gain ? "gain" : rule == &hpf ? "hpf" : "midFreq";
}

TEST(ValueText, ReadsNumbersWithUnitsThatFitAndRefusesTheRest)
{
    const std::nullopt_t refused = std::nullopt;
    const std::string tooLargeForAFloat(400, '9');
    const ReadCase cases[] = {
        // What the parameters display reads back.
        { &gain, "-3.5 dB", -3.5f },
        { &gain, "12.0 dB", 12.0f },
        { &hpf, "off", 20.0f },
        { &hpf, "150 Hz", 150.0f },
        { &midFreq, "1.3 kHz", 1300.0f },
        // Units in any case and spacing; a bare number; signs.
        { &gain, "4db", 4.0f },
        { &gain, " -4.5   DB ", -4.5f },
        { &gain, "+6", 6.0f },
        { &gain,
          "\xe2\x88\x92"
          "2",
          -2.0f }, // U+2212, the typeset minus
        { &gain, ".5", 0.5f },
        { &gain, "3.", 3.0f },
        { &midFreq, "1.5kHz", 1500.0f },
        { &midFreq, "1.5 KHZ", 1500.0f },
        { &midFreq, "1.5 k Hz", 1500.0f },
        { &midFreq, "2k", 2000.0f },
        { &midFreq, " 2 K ", 2000.0f },
        { &midFreq, "350hz", 350.0f },
        { &midFreq, "350", 350.0f },
        { &hpf, "OFF", 20.0f },
        { &hpf, " Off ", 20.0f },
        { &hpf, "0.1k", 100.0f },
        // A decimal comma reads as a point.
        { &gain, "1,5", 1.5f },
        { &gain, "-1,25 dB", -1.25f },
        { &midFreq, "1,5 kHz", 1500.0f },
        { &hpf, "87,5", 87.5f },
        // Out of range: clamped; a typed frequency on hpf never lands in the off zone.
        { &gain, "30", 12.0f },
        { &gain, "-99 dB", -12.0f },
        { &midFreq, "9 kHz", 8000.0f },
        { &midFreq, "50", 200.0f },
        { &hpf, "20 Hz", 20.1f },
        { &hpf, "20.05", 20.1f },
        { &hpf, "20.07", 20.1f },
        { &hpf, "5", 20.1f },
        { &hpf, "-3", 20.1f },
        { &hpf, "20.2", 20.2f },
        { &hpf, "2 kHz", 500.0f },
        // Not a value of the parameter.
        { &gain, "abc", refused },
        { &gain, "nan", refused },
        { &gain, "NaN dB", refused },
        { &gain, "inf", refused },
        { &gain, "-inf", refused },
        { &gain, "-", refused },
        { &gain, "+", refused },
        { &gain, ",", refused },
        { &gain, "0x10", refused },
        { &gain, "1e999999999999", refused },
        { &gain, "1e3", refused },
        { &gain, "", refused },
        { &gain, "   ", refused },
        { &gain, "1.5 kHz", refused },
        { &gain, "1k", refused },
        { &gain, "3 Hz", refused },
        { &gain, "off", refused },
        { &gain, "1.2.3", refused },
        { &gain, "1,5,0", refused },
        { &gain, "- 3", refused },
        { &gain, "3 dB dB", refused },
        { &hpf, "-4.5 dB", refused },
        { &hpf, "none", refused },
        { &hpf, "offf", refused },
        { &midFreq, "off", refused },
        { &midFreq, "300 apples", refused },
        { &midFreq, "1.5 kHzz", refused },
        { &midFreq, "kHz", refused },
        { &midFreq, tooLargeForAFloat.c_str(), refused },
    };

    for (const auto& c : cases)
    {
        const auto read = readValueText(juce::String::fromUTF8(c.text), *c.rule);
        const auto label = std::string(ruleName(c.rule)) + " \"" + c.text + "\"";
        ASSERT_EQ(read.has_value(), c.expected.has_value())
            << label << (read ? " read as " + std::to_string(*read) : "");
        if (read)
        {
            EXPECT_FLOAT_EQ(*read, *c.expected) << label;
        }
    }
}

} // namespace
