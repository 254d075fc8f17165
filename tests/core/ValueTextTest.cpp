/*
 * Checks readValueText and writeValueText against three parameter rules: a decibel gain, a
 * high-pass frequency whose bottom reads as "off", and a mid frequency shown in hertz or
 * kilohertz. The first test passes typed text, together with the value on display, to the reader.
 * It then compares the value read and the clamped flag, or it expects a refusal. The second test
 * formats values, then reads the bare number back next to the same value. That makes both
 * functions agree on which unit a number without a unit is in.
 */
#include "core/ValueText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{
using qo::core::readValueText;
using qo::core::ValueTextRule;
using qo::core::writeValueText;
using Unit = ValueTextRule::Unit;

// The equaliser's off setting: its lowest grid value, where the display says "off".
bool offAtTheBottom(float hz)
{
    // The threshold sits just above 20, so "20.05" typed on the high-pass reads as off (20), while
    // "20.07" is kept as typed.
    return hz <= 20.05f;
}

// Fields in order, as the cases bear out: unit, the lowest and highest value a read is clamped to,
// the word shown for off, and the test that picks the values shown that way.
const ValueTextRule gain{ Unit::decibels, -12.0f, 12.0f, {}, nullptr };
const ValueTextRule hpf{ Unit::hertz, 20.0f, 500.0f, "off", offAtTheBottom };
const ValueTextRule midFreq{ Unit::hertz, 200.0f, 8000.0f, {}, nullptr };

// The outcome of a read that succeeds. clamped says the typed number lay outside the rule's range
// and was moved to the nearer end, e.g. "30" on gain gives 12 with clamped set.
struct Read
{
    float value;
    bool clamped = false;
};

struct ReadCase
{
    const ValueTextRule* rule;
    float shown; // the value on display while the user typed
    const char* text;
    std::optional<Read> expected; // nothing: refused
};

const char* ruleName(const ValueTextRule* rule)
{
    // Rules are told apart by address. Any rule other than gain or hpf is labelled midFreq.
    return rule == &gain ? "gain" : rule == &hpf ? "hpf" : "midFreq";
}

TEST(ValueText, ReadsNumbersWithUnitsThatFitAndRefusesTheRest)
{
    const std::nullopt_t refused = std::nullopt;
    // Four hundred nines is far past the float range, so the last row checks that such a number is
    // refused, not clamped to 8000.
    const std::string tooLargeForAFloat(400, '9');
    const ReadCase cases[] = {
        // What the parameters display reads back.
        { &gain, 0.0f, "-3.5 dB", Read{ -3.5f } },
        { &gain, 0.0f, "12.0 dB", Read{ 12.0f } },
        { &hpf, 150.0f, "off", Read{ 20.0f } },
        { &hpf, 20.0f, "150 Hz", Read{ 150.0f } },
        { &midFreq, 1000.0f, "1.3 kHz", Read{ 1300.0f } },
        // Units in any case and spacing; a bare number; signs.
        { &gain, 0.0f, "4db", Read{ 4.0f } },
        { &gain, 0.0f, " -4.5   DB ", Read{ -4.5f } },
        { &gain, 0.0f, "+6", Read{ 6.0f } },
        { &gain, 0.0f,
          "\xe2\x88\x92"
          "2",
          Read{ -2.0f } }, // U+2212, the typeset minus
        { &gain, 0.0f, ".5", Read{ 0.5f } },
        { &gain, 0.0f, "3.", Read{ 3.0f } },
        { &midFreq, 500.0f, "1.5kHz", Read{ 1500.0f } },
        { &midFreq, 500.0f, "1.5 KHZ", Read{ 1500.0f } },
        { &midFreq, 500.0f, "1.5 k Hz", Read{ 1500.0f } },
        { &midFreq, 500.0f, "2k", Read{ 2000.0f } },
        { &midFreq, 3000.0f, " 2 K ", Read{ 2000.0f } },
        { &midFreq, 3000.0f, "350hz", Read{ 350.0f } },
        { &hpf, 150.0f, "OFF", Read{ 20.0f } },
        { &hpf, 150.0f, " Off ", Read{ 20.0f } },
        { &hpf, 150.0f, "0.1k", Read{ 100.0f } },
        // A bare number is in the unit on display: kilohertz from "1.0 kHz" up, else hertz.
        { &midFreq, 1000.0f, "1.5", Read{ 1500.0f } },
        { &midFreq, 1000.0f, "1,5", Read{ 1500.0f } },
        { &midFreq, 2500.0f, "3", Read{ 3000.0f } },
        { &midFreq, 500.0f, "700", Read{ 700.0f } },
        { &midFreq, 999.0f, "350", Read{ 350.0f } },
        { &hpf, 150.0f, "87,5", Read{ 87.5f } },
        { &hpf, 20.0f, "100", Read{ 100.0f } }, // "off" shows no unit: hertz
        // A decimal comma reads as a point.
        { &gain, 0.0f, "1,5", Read{ 1.5f } },
        { &gain, 0.0f, "-1,25 dB", Read{ -1.25f } },
        { &midFreq, 1000.0f, "1,5 kHz", Read{ 1500.0f } },
        // Out of range: the nearer end, and said so.
        { &gain, 0.0f, "30", Read{ 12.0f, true } },
        { &gain, 0.0f, "-99 dB", Read{ -12.0f, true } },
        { &midFreq, 1000.0f, "9", Read{ 8000.0f, true } },
        { &midFreq, 1000.0f, "0", Read{ 200.0f, true } },
        { &midFreq, 1000.0f, "-5", Read{ 200.0f, true } },
        { &midFreq, 1000.0f, "50 Hz", Read{ 200.0f, true } },
        { &midFreq, 500.0f, "1500", Read{ 1500.0f } },
        { &midFreq, 1000.0f, "1500", Read{ 8000.0f, true } },
        { &hpf, 150.0f, "2 kHz", Read{ 500.0f, true } },
        // On the high-pass, what the display would call off is off.
        { &hpf, 150.0f, "20", Read{ 20.0f } },
        { &hpf, 150.0f, "20 Hz", Read{ 20.0f } },
        { &hpf, 150.0f, "20.05", Read{ 20.0f } },
        { &hpf, 150.0f, "20.07", Read{ 20.07f } },
        { &hpf, 150.0f, "20.1", Read{ 20.1f } },
        { &hpf, 150.0f, "5", Read{ 20.0f, true } },
        { &hpf, 150.0f, "-3", Read{ 20.0f, true } },
        { &hpf, 150.0f, "20.2", Read{ 20.2f } },
        // Not a value of the parameter.
        { &gain, 0.0f, "abc", refused },
        { &gain, 0.0f, "nan", refused },
        { &gain, 0.0f, "NaN dB", refused },
        { &gain, 0.0f, "inf", refused },
        { &gain, 0.0f, "-inf", refused },
        { &gain, 0.0f, "-", refused },
        { &gain, 0.0f, "+", refused },
        { &gain, 0.0f, ",", refused },
        { &gain, 0.0f, "0x10", refused },
        { &gain, 0.0f, "1e999999999999", refused },
        { &gain, 0.0f, "1e3", refused },
        { &gain, 0.0f, "", refused },
        { &gain, 0.0f, "   ", refused },
        { &gain, 0.0f, "1.5 kHz", refused },
        { &gain, 0.0f, "1k", refused },
        { &gain, 0.0f, "3 Hz", refused },
        { &gain, 0.0f, "off", refused },
        { &gain, 0.0f, "1.2.3", refused },
        { &gain, 0.0f, "1,5,0", refused },
        { &gain, 0.0f, "- 3", refused },
        { &gain, 0.0f, "3 dB dB", refused },
        { &hpf, 150.0f, "-4.5 dB", refused },
        { &hpf, 150.0f, "none", refused },
        { &hpf, 150.0f, "offf", refused },
        { &midFreq, 1000.0f, "off", refused },
        { &midFreq, 1000.0f, "300 apples", refused },
        { &midFreq, 1000.0f, "1.5 kHzz", refused },
        { &midFreq, 1000.0f, "kHz", refused },
        { &midFreq, 1000.0f, tooLargeForAFloat.c_str(), refused },
    };

    for (const auto& c : cases)
    {
        // The value on display decides the unit of a bare number. For example, "1500" next to 500
        // is 1500 Hz. Next to 1000, which shows "1.0 kHz", it is 1500 kHz, which is clamped to
        // 8000.
        const auto read = readValueText(juce::String::fromUTF8(c.text), *c.rule, c.shown);
        // The label pairs the typed text with what the display showed, so a failure shows which
        // unit a bare number was taken in.
        const auto label = std::string(ruleName(c.rule)) + " \"" + c.text + "\" next to \"" +
                           writeValueText(c.shown, *c.rule).toStdString() + "\"";
        // ASSERT ends the test at the first mismatch in whether a value was read, so expected is
        // never dereferenced while empty.
        ASSERT_EQ(read.has_value(), c.expected.has_value())
            << label << (read ? " read as " + std::to_string(read->value) : "");
        if (read)
        {
            EXPECT_FLOAT_EQ(read->value, c.expected->value) << label;
            EXPECT_EQ(read->clamped, c.expected->clamped) << label;
        }
    }
}

// At the unit boundary, 999.6 rounds to "1000 Hz" but is still written in hertz. A bare "1000"
// typed next to it must then read as hertz too, not as 1000 kHz.
TEST(ValueText, WritesTheUnitTheReaderTakesABareNumberIn)
{
    const struct
    {
        const ValueTextRule* rule;
        float value;
        const char* text;
    } cases[] = {
        { &gain, -3.5f, "-3.5 dB" },     { &gain, 12.0f, "12.0 dB" },      { &hpf, 20.0f, "off" },
        { &hpf, 20.04f, "off" },         { &hpf, 20.1f, "20 Hz" },         { &hpf, 150.4f, "150 Hz" },
        { &midFreq, 999.6f, "1000 Hz" }, { &midFreq, 1000.0f, "1.0 kHz" }, { &midFreq, 8000.0f, "8.0 kHz" },
    };

    for (const auto& c : cases)
    {
        const auto text = writeValueText(c.value, *c.rule);
        EXPECT_EQ(text, c.text) << ruleName(c.rule) << " at " << c.value;
        // The number on display, typed again bare, means the value on display.
        const auto number = text.upToFirstOccurrenceOf(" ", false, false);
        // Only a plain number is typed back. "off" fails this test and is skipped, since the
        // display shows no number for it.
        if (number.containsOnly("-.0123456789"))
        {
            const auto read = readValueText(number, *c.rule, c.value);
            ASSERT_TRUE(read.has_value()) << text;
            // Kilohertz text keeps one decimal, so a bare number may miss by up to 50 Hz. Hertz
            // text is whole, so it may miss by at most 0.5, e.g. 150.4 shows 150.
            EXPECT_NEAR(read->value, c.value, c.value >= 1000.0f ? 50.0f : 0.5f) << text;
        }
    }
}

} // namespace
