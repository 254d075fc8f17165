/*
 * Checks the keyboard rules for stepping a control and the grouping of rapid steps into undo
 * steps, each as a table of cases run through one call. KeyStep::actionFor turns a key press into
 * an optional action and KeyStep::stepped moves a value by a number of steps on a range. StepBurst
 * keeps state between calls, so its table runs in order through one instance and each row depends
 * on the rows before it.
 */
#include "gui/controls/KeyStep.h"
#include "gui/controls/StepBurst.h"

#include <gtest/gtest.h>

namespace
{
namespace KeyStep = qo::gui::KeyStep;
using Action = KeyStep::Action;
using Type = Action::Type;
using Key = juce::KeyPress;

// Plain arrows step by one, Shift makes it a tenth and Page keys make it ten. Ctrl, Alt or Command
// with an arrow or Home gives no action, as do keys outside the table.
TEST(KeyStep, KeysOnAKnob)
{
    const juce::ModifierKeys none, shift(juce::ModifierKeys::shiftModifier), ctrl(juce::ModifierKeys::ctrlModifier),
        alt(juce::ModifierKeys::altModifier), command(juce::ModifierKeys::commandModifier);
    struct Case
    {
        int code;
        juce::ModifierKeys mods;
        std::optional<Action> action;
    };
    const Case cases[] = {
        { Key::upKey, none, Action{ Type::step, 1.0f } },
        { Key::rightKey, none, Action{ Type::step, 1.0f } },
        { Key::downKey, none, Action{ Type::step, -1.0f } },
        { Key::leftKey, none, Action{ Type::step, -1.0f } },
        { Key::upKey, shift, Action{ Type::step, 0.1f } },
        { Key::leftKey, shift, Action{ Type::step, -0.1f } },
        { Key::pageUpKey, none, Action{ Type::step, 10.0f } },
        { Key::pageDownKey, none, Action{ Type::step, -10.0f } },
        { Key::pageUpKey, shift, Action{ Type::step, 1.0f } },
        { Key::homeKey, none, Action{ Type::toStart } },
        { Key::endKey, none, Action{ Type::toEnd } },
        { Key::returnKey, none, Action{ Type::typeValue } },
        { Key::deleteKey, none, Action{ Type::resetDefault } },
        { Key::backspaceKey, none, Action{ Type::resetDefault } },
        { Key::upKey, ctrl, std::nullopt },
        { Key::downKey, alt, std::nullopt },
        { Key::homeKey, command, std::nullopt },
        { 'z', command, std::nullopt },
        { Key::spaceKey, none, std::nullopt },
        { Key::tabKey, none, std::nullopt },
        { Key::escapeKey, none, std::nullopt },
        { 'a', none, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const Key key(c.code, c.mods, 0);
        const auto action = KeyStep::actionFor(key);
        // ASSERT rather than EXPECT, so a mismatch stops this case before c.action is dereferenced
        // when it is empty.
        ASSERT_EQ(action.has_value(), c.action.has_value()) << key.getTextDescription();
        if (action)
        {
            EXPECT_EQ(action->type, c.action->type) << key.getTextDescription();
            EXPECT_FLOAT_EQ(action->steps, c.action->steps) << key.getTextDescription();
        }
    }
}

// A decibel step is 0.5 dB from wherever the value stands (0.33 goes to 0.83, not to a
// half-decibel grid) and is clamped at ±12. A travel step is a share of the normalised travel, so
// steps are even on the skewed scale rather than in hertz.
TEST(KeyStep, GainsStepInDecibelsFrequenciesAlongTheirTravel)
{
    const juce::NormalisableRange<float> gain(-12.0f, 12.0f, 0.01f);
    // The family's frequency travel: geometric mean at the middle.
    juce::NormalisableRange<float> freq(200.0f, 8000.0f, 0.1f);
    // With this skew, 1264.9 Hz maps to proportion 0.5, so the travel cases below start from the
    // exact middle.
    freq.setSkewForCentre(std::sqrt(200.0f * 8000.0f));

    struct Case
    {
        const juce::NormalisableRange<float>* range;
        KeyStep::Kind kind;
        float from;
        float steps;
        float expected;
    };
    const Case cases[] = {
        { &gain, KeyStep::Kind::decibels, 0.0f, 1.0f, 0.5f },
        { &gain, KeyStep::Kind::decibels, 0.0f, -0.1f, -0.05f },
        { &gain, KeyStep::Kind::decibels, 11.8f, 1.0f, 12.0f },
        { &gain, KeyStep::Kind::decibels, -12.0f, -10.0f, -12.0f },
        { &gain, KeyStep::Kind::decibels, 0.33f, 1.0f, 0.83f },
        // 1265 Hz is the middle of the travel: ten steps up reach the end, ten down the start.
        { &freq, KeyStep::Kind::travel, 1264.9f, 10.0f, 8000.0f },
        { &freq, KeyStep::Kind::travel, 1264.9f, -10.0f, 200.0f },
        { &freq, KeyStep::Kind::travel, 200.0f, 20.0f, 8000.0f },
        { &freq, KeyStep::Kind::travel, 8000.0f, 1.0f, 8000.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(KeyStep::stepped(*c.range, c.kind, c.from, c.steps), c.expected, 0.06f)
            << c.from << " by " << c.steps;

    // Ten fine steps make one step, wherever the skew puts it.
    float fine = 1000.0f;
    // Ten tenth-steps from 1000 Hz must land within 0.5 Hz of one whole step, which holds only if
    // stepping works on the normalised proportion.
    for (int i = 0; i < 10; ++i)
        fine = KeyStep::stepped(freq, KeyStep::Kind::travel, fine, 0.1f);
    EXPECT_NEAR(fine, KeyStep::stepped(freq, KeyStep::Kind::travel, 1000.0f, 1.0f), 0.5f);
}

// A step begins a new undo step when its source differs from the last, when more than gapMs has
// passed since the last step, when the value was not untouched, or when the clock went backwards.
TEST(StepBurst, StepsOfOneSourceCloseTogetherAndUntouchedAreOneUndoStep)
{
    using Source = qo::gui::StepBurst::Source;
    constexpr double gap = qo::gui::StepBurst::gapMs;
    struct Step
    {
        Source source;
        double at;
        bool untouched;
        bool begins;
        const char* why;
    };
    // The gap is measured from the previous step, not from the burst's first: the third row is 100
    // + gap after the first yet still joins the burst.
    const Step steps[] = {
        { Source::keys, 1000.0, true, true, "the first step" },
        { Source::keys, 1100.0, true, false, "soon after" },
        { Source::keys, 1100.0 + gap, true, false, "just within the gap" },
        { Source::keys, 1100.0 + 2 * gap + 1, true, true, "after a pause longer than the gap" },
        { Source::keys, 1100.0 + 2 * gap + 50, false, true, "another edit in between" },
        { Source::wheel, 1100.0 + 2 * gap + 100, true, true, "the wheel after keys" },
        { Source::wheel, 1100.0 + 2 * gap + 150, true, false, "the wheel again" },
        { Source::wheel, 10.0, true, true, "a clock that went back" },
    };
    qo::gui::StepBurst burst;
    for (const auto& s : steps)
        EXPECT_EQ(burst.beginsUndoStep(s.source, s.at, s.untouched), s.begins) << s.why;

    burst.end();
    // end() closes the burst, so even a wheel step right after one begins anew.
    EXPECT_TRUE(burst.beginsUndoStep(Source::wheel, 20.0, true)) << "after end()";
}

} // namespace
