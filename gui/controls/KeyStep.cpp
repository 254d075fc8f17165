/*
 * Maps keys to knob actions and computes key-stepped values. Decibel parameters move by fixed
 * decibel amounts, and other parameters move by a share of their normalised travel. Both kinds are
 * clamped to the range and snapped to its legal grid.
 */
#include "gui/controls/KeyStep.h"

#include "core/UnitParameter.h"

#include <cmath>

namespace qo::gui::KeyStep
{

Kind kindOf(const juce::RangedAudioParameter& parameter)
{
    // Only a UnitParameter whose text rule is in decibels steps in decibels. Any other parameter
    // type, or a UnitParameter with another unit, steps along its travel.
    if (const auto* unit = dynamic_cast<const qo::core::UnitParameter*>(&parameter))
        if (unit->getTextRule().unit == qo::core::ValueTextRule::Unit::decibels)
            return Kind::decibels;
    return Kind::travel;
}

float stepped(const juce::NormalisableRange<float>& range, Kind kind, float plain, float steps)
{
    if (kind == Kind::decibels)
        return range.snapToLegalValue(juce::jlimit(range.start, range.end, plain + steps * decibelStep));

    // Values on the range's grid sit a little off the steps' grid; without this, twenty steps
    // would stop short of the end.
    constexpr float grid = travelStep / fineDivisor;
    auto proportion = range.convertTo0to1(plain) + steps * travelStep;
    // The grid is 0.005. A proportion within 0.0005 of a multiple is pulled onto it: 0.99999 after
    // twenty steps gives 199.998 grid steps, rounds to 200, and becomes exactly 1.0 before
    // clamping.
    if (const float onGrid = std::round(proportion / grid) * grid; std::abs(onGrid - proportion) < grid * 0.1f)
        proportion = onGrid;
    return range.snapToLegalValue(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, proportion)));
}

std::optional<Action> actionFor(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return std::nullopt;

    // Shift gives 0.1 of a step, so Shift+Page Up moves 0.1 × 10 = 1.0 step and Shift+Left moves
    // -0.1.
    const float step = mods.isShiftDown() ? 1.0f / fineDivisor : 1.0f;
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return Action{ Action::Type::step, step };
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return Action{ Action::Type::step, -step };
    if (code == juce::KeyPress::pageUpKey)
        return Action{ Action::Type::step, step * (float)pageSteps };
    if (code == juce::KeyPress::pageDownKey)
        return Action{ Action::Type::step, -step * (float)pageSteps };
    if (code == juce::KeyPress::homeKey)
        return Action{ Action::Type::toStart };
    if (code == juce::KeyPress::endKey)
        return Action{ Action::Type::toEnd };
    if (code == juce::KeyPress::returnKey)
        return Action{ Action::Type::typeValue };
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return Action{ Action::Type::resetDefault };
    return std::nullopt;
}

} // namespace qo::gui::KeyStep
