/*
 * Checks the float parameters that ParameterFactory builds. It covers display text for hertz and
 * decibels, ranges with their step grid and skew, and what typed text does to a value. It also
 * checks that every step of a frequency range shows text that reads back to the same display. Text
 * goes through the base AudioProcessorParameter interface, as a host uses it, with plain values
 * converted to and from the normalised 0..1 form.
 */
#include "core/ParameterFactory.h"

#include <gtest/gtest.h>

#include <cmath>

using qo::core::ParameterFactory;

namespace
{
// Through the host's view of a parameter: AudioParameterFloat hides these overrides.
juce::String textAt(juce::AudioParameterFloat& p, float plain)
{
    // getText takes a normalised value, so the plain one is converted first.
    return static_cast<juce::AudioProcessorParameter&>(p).getText(p.convertTo0to1(plain), 0);
}

float valueOf(juce::AudioParameterFloat& p, const juce::String& text)
{
    // getValueForText returns a normalised value; converting it back lets the cases state their
    // expectations in hertz or decibels.
    return p.convertFrom0to1(static_cast<juce::AudioProcessorParameter&>(p).getValueForText(text));
}

// An off setting at the bottom of the range, as the equaliser's high-pass has.
bool offAtTheBottom(float hz)
{
    // Just above 20, so a value that snaps to 20.0 counts as off, while 20.1, the next step on the
    // 0.1 grid, does not.
    return hz <= 20.05f;
}
} // namespace

TEST(ParameterFactory, DisplayTexts)
{
    // As used here, the arguments are id, version hint, name, range start, end and default, then
    // the off text and the test that decides it; noOffHz passes no off text.
    auto wideHz = ParameterFactory::makeHz("f", 1, "F", 20.0f, 20000.0f, 20.0f, "off", offAtTheBottom);
    auto noOffHz = ParameterFactory::makeHz("m", 1, "M", 200.0f, 8000.0f, 1000.0f, {});
    auto db = ParameterFactory::makeDb("g", 1, "G", -12.0f, 12.0f, 0.0f);

    // Below 1 kHz, hertz shows as a whole number; from 1000 up it shows in kHz with one decimal.
    // The unit follows the value, not its rounded text, so 999.6 reads "1000 Hz" while 1000 reads
    // "1.0 kHz".
    const struct
    {
        juce::AudioParameterFloat* param;
        float value;
        const char* text;
    } cases[] = {
        { wideHz.get(), 20.0f, "off" },        { wideHz.get(), 20.04f, "off" },
        { wideHz.get(), 20.1f, "20 Hz" },      { wideHz.get(), 150.4f, "150 Hz" },
        { wideHz.get(), 999.6f, "1000 Hz" },   { wideHz.get(), 999.9f, "1000 Hz" },
        { wideHz.get(), 1000.0f, "1.0 kHz" },  { wideHz.get(), 1300.0f, "1.3 kHz" },
        { wideHz.get(), 8000.0f, "8.0 kHz" },  { noOffHz.get(), 200.0f, "200 Hz" },
        { noOffHz.get(), 1000.0f, "1.0 kHz" }, { db.get(), 0.0f, "0.0 dB" },
        { db.get(), -3.5f, "-3.5 dB" },        { db.get(), 12.0f, "12.0 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ(textAt(*c.param, c.value), c.text) << c.param->paramID << " at " << c.value;
}

TEST(ParameterFactory, RangesGridsAndSkews)
{
    auto hz = ParameterFactory::makeHz("hpf", 1, "HPF", 20.0f, 500.0f, 20.0f, "off", offAtTheBottom);
    auto db = ParameterFactory::makeDb("g", 1, "G", -12.0f, 12.0f, 3.0f);

    EXPECT_EQ(hz->getParameterID(), "hpf");
    EXPECT_EQ(hz->getVersionHint(), 1);
    // Frequency sits on a 0.1 Hz grid and gain on a 0.01 dB grid. The hertz range is skewed, not
    // symmetrically, so the middle of the normalised range lands near 100 Hz, far below the linear
    // midpoint of 260.
    EXPECT_FLOAT_EQ(hz->range.interval, 0.1f);
    EXPECT_FALSE(hz->range.symmetricSkew);
    EXPECT_NEAR(hz->convertFrom0to1(0.5f), 100.0f, 0.05f);
    EXPECT_FLOAT_EQ(db->range.interval, 0.01f);
    EXPECT_FLOAT_EQ(db->range.skew, 1.0f);
    EXPECT_FLOAT_EQ(db->get(), 3.0f);

    // Values set from the host's normalised form land on the grid.
    for (float n : { 0.123f, 0.5071f, 0.9999f })
    {
        // Multiplying by the inverse of the grid step must give a whole number within float error:
        // a gain of 1.23 times 100 is 123.
        const float g = db->convertFrom0to1(n);
        EXPECT_NEAR(g * 100.0f, std::round(g * 100.0f), 1e-3f) << g;
        const float f = hz->convertFrom0to1(n);
        EXPECT_NEAR(f * 10.0f, std::round(f * 10.0f), 1e-2f) << f;
    }
}

TEST(ParameterFactory, TypedTextThatSaysNoValueLeavesTheParameterWhereItIs)
{
    auto hz = ParameterFactory::makeHz("m", 1, "M", 200.0f, 8000.0f, 1000.0f, {});
    auto hpf = ParameterFactory::makeHz("hpf", 1, "HPF", 20.0f, 500.0f, 20.0f, "off", offAtTheBottom);
    auto db = ParameterFactory::makeDb("g", 1, "G", -12.0f, 12.0f, 0.0f);

    // Away from the defaults and the range ends, so that a refusal cannot pass for one of them.
    *hz = 2500.0f;
    *hpf = 180.0f;
    *db = -7.5f;

    // Accepted: a comma as the decimal point, a unit with or without a space and in any case, and
    // a bare number in the unit shown. Out-of-range values are clamped, so 9 kHz becomes the 8 kHz
    // top. On the high-pass, "off" or anything at or below 20 switches it off, so 5 becomes 20.
    // Anything else leaves the value where it was: a wrong unit, "off" where there is none,
    // non-finite or hex text, a bare sign, or nothing.
    const struct
    {
        juce::AudioParameterFloat* param;
        const char* text;
        float expected;
    } cases[] = {
        { hz.get(), "1.5 kHz", 1500.0f },
        { hz.get(), "1,5 kHz", 1500.0f },
        { hz.get(), "350hz", 350.0f },
        { hz.get(), "9 kHz", 8000.0f },
        { hz.get(), "off", 2500.0f },
        { hz.get(), "300 apples", 2500.0f },
        { hz.get(), "nan", 2500.0f },
        { hpf.get(), "OFF", 20.0f },
        { hpf.get(), "20 Hz", 20.0f },
        { hpf.get(), "5", 20.0f },
        { hpf.get(), "90", 90.0f },
        { hz.get(), "3", 3000.0f }, // a bare number in the unit shown ("2.5 kHz")
        { hpf.get(), "none", 180.0f },
        { hpf.get(), "-4.5 dB", 180.0f },
        { hpf.get(), "abc", 180.0f },
        { db.get(), "-3.5 dB", -3.5f },
        { db.get(), "1,5", 1.5f },
        { db.get(), "1.5 kHz", -7.5f },
        { db.get(), "1k", -7.5f },
        { db.get(), "abc", -7.5f },
        { db.get(), "nan", -7.5f },
        { db.get(), "inf", -7.5f },
        { db.get(), "-", -7.5f },
        { db.get(), "0x10", -7.5f },
        { db.get(), "1e999999999999", -7.5f },
        { db.get(), "", -7.5f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR(valueOf(*c.param, c.text), c.expected, 0.05f) << c.param->paramID << " \"" << c.text << "\"";
}

TEST(ParameterFactory, EveryFrequencyTextRoundTrips)
{
    for (auto& p : { ParameterFactory::makeHz("hpf", 1, "HPF", 20.0f, 500.0f, 20.0f, "off", offAtTheBottom),
                     ParameterFactory::makeHz("midFreq", 1, "Mid Freq", 200.0f, 8000.0f, 1000.0f, {}) })
    {
        const auto& range = p->range;
        // The number of grid steps across the range, such as (500 - 20) / 0.1 = 4800 for the
        // high-pass, so every reachable value is visited.
        const int steps = juce::roundToInt((range.end - range.start) / range.interval);

        for (int i = 0; i <= steps; ++i)
        {
            const float plain = range.start + static_cast<float>(i) * range.interval;
            const auto shown = textAt(*p, plain);
            const float typed = valueOf(*p, shown);
            const auto again = textAt(*p, typed);

            // 999.5 to 999.9 show "1000 Hz", which reads back as 1000 and shows as "1.0 kHz"; 20.1 to
            // 20.4 show "20 Hz", which typed on the high-pass switches it off, as "20" does.
            if (shown == "1000 Hz")
                ASSERT_EQ(again, "1.0 kHz") << p->paramID << " at " << plain;
            else if (shown == "20 Hz" && p->paramID == "hpf")
                ASSERT_EQ(again, "off") << p->paramID << " at " << plain;
            else
                ASSERT_EQ(again, shown) << p->paramID << " at " << plain;

            // How far the read-back value may land from the original: half the display's last
            // digit. That is 50 Hz with one decimal in kHz and 0.5 Hz for whole hertz. On the
            // high-pass, 20.1 to 20.4 show "20 Hz" and read back as 20, at most 0.4 away.
            const float resolution = shown.endsWith("kHz") ? 50.0f : shown == "20 Hz" ? 0.45f : 0.5f;
            ASSERT_LE(std::abs(typed - plain), resolution + 0.01f) << p->paramID << " at " << plain;
        }
    }
}
