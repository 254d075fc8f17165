#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::gui::test
{

/** A mouse event at (x, y) in component's coordinates, pressed at the same point, as JUCE would
    deliver it; lets tests drive mouse handlers without a window or a message loop. */
inline juce::MouseEvent mouseAt(juce::Component& component, float x, float y,
                                juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
{
    const juce::Point<float> position(x, y);
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             buttons,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             1,
             false };
}

} // namespace qo::gui::test
