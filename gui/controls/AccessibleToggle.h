#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qo::gui
{

/** How assistive technology sees an on/off control: a toggle button, checkable, checked while on,
    whose press and toggle actions flip it. Title, description and help are the component's own.
    Message thread only; the component outlives the handler (JUCE owns it through the component). */
class AccessibleToggle : public juce::AccessibilityHandler
{
public:
    AccessibleToggle(juce::Component& component, std::function<bool()> isOn, std::function<void()> flip);

    juce::AccessibleState getCurrentState() const override;

private:
    std::function<bool()> isOn;
};

} // namespace qo::gui
