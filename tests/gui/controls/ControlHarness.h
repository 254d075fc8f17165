#pragma once

#include "core/StateManager.h"
#include "tests/PlainValues.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::gui::test
{

/** A mouse event as JUCE delivers it to listener for a press that happened on originator; lets
    tests drive mouse handlers without a window or a message loop. mods are the whole modifier
    state, buttons included. */
inline juce::MouseEvent mouseEventFor(juce::Component& listener, juce::Component& originator,
                                      juce::Point<float> position, juce::Point<float> down, juce::ModifierKeys mods,
                                      int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &listener,
             &originator,
             now,
             down,
             now,
             clicks,
             position != down };
}

/** A left-button mouse event on component at position, pressed at down. */
inline juce::MouseEvent mouseEvent(juce::Component& component, juce::Point<float> position, juce::Point<float> down,
                                   juce::ModifierKeys mods = {}, int clicks = 1)
{
    return mouseEventFor(component, component, position, down, mods.withFlags(juce::ModifierKeys::leftButtonModifier),
                         clicks);
}

/** A mouse event at (x, y) in component's coordinates, pressed at the same point. */
inline juce::MouseEvent mouseAt(juce::Component& component, float x, float y,
                                juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
{
    const juce::Point<float> position(x, y);
    return mouseEventFor(component, component, position, position, buttons);
}

/** Counts the host gestures and value changes of one parameter. */
class GestureCounter : public juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begun : ended); }

    int begun = 0;
    int ended = 0;
    int changes = 0;

private:
    juce::AudioProcessorParameter& parameter;
};

/** The tree takes parameter values, and records them for undo, when it is flushed. */
inline void flush(qo::core::StateManager& state)
{
    (void)state.apvts.copyState();
}

using qo::test::plain;
using qo::test::setPlain;

/** A plain value snapped to the parameter's grid, as controls set it. */
inline float snapped(const juce::RangedAudioParameter& p, float normalised)
{
    const auto& range = p.getNormalisableRange();
    return range.snapToLegalValue(range.convertFrom0to1(normalised));
}

} // namespace qo::gui::test
