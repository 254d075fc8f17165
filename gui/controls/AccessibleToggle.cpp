/*
 * Presents a component to assistive technology as a toggle button whose press and toggle actions
 * both run the flip callback, and whose checked state is read from isOn each time it is asked.
 */
#include "gui/controls/AccessibleToggle.h"

namespace qo::gui
{
namespace
{
    juce::AccessibilityActions flipping(const std::function<void()>& flip)
    {
        return juce::AccessibilityActions()
            .addAction(juce::AccessibilityActionType::press, flip)
            .addAction(juce::AccessibilityActionType::toggle, flip);
    }
} // namespace

AccessibleToggle::AccessibleToggle(juce::Component& component, std::function<bool()> on, std::function<void()> flip)
    : juce::AccessibilityHandler(component, juce::AccessibilityRole::toggleButton, flipping(flip)), isOn(std::move(on))
{
}

juce::AccessibleState AccessibleToggle::getCurrentState() const
{
    auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
    // Always checkable, and checked only while isOn returns true, so the reported state follows
    // the control.
    return isOn() ? state.withChecked() : state;
}

} // namespace qo::gui
