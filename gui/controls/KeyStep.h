#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace qo::gui::KeyStep
{

/** One key step of a gain, in decibels. */
inline constexpr float decibelStep = 0.5f;
/** One key step of any other parameter (the frequencies): this share of its travel, on its own skew. */
inline constexpr float travelStep = 0.05f;
/** Shift makes a step this many times finer. */
inline constexpr float fineDivisor = 10.0f;
/** Page Up and Page Down move this many steps. */
inline constexpr int pageSteps = 10;

/** How a parameter steps. */
enum class Kind
{
    decibels,
    travel
};

/** Decibel parameters of the family step in decibels; every other parameter along its travel. */
Kind kindOf(const juce::RangedAudioParameter& parameter);

/** The plain value `steps` steps (negative: down; fractions for fine steps) away from plain, kept
    inside the range and on its grid. */
float stepped(const juce::NormalisableRange<float>& range, Kind kind, float plain, float steps);

/** What a key does on a focused knob. */
struct Action
{
    enum class Type
    {
        step,    // by `steps` steps
        toStart, // the range's start
        toEnd,   // the range's end
        typeValue,
        resetDefault
    };

    Type type = Type::step;
    float steps = 0.0f;

    bool operator==(const Action& other) const { return type == other.type && steps == other.steps; }
};

/** The knob's action for a key: arrows step (Up and Right up), Shift makes it fine, Page Up and
    Page Down move ten steps, Home and End go to the ends, Return types a value, Delete and
    Backspace reset the default. Nothing for other keys, and for any key held with Ctrl, Alt or
    Cmd: those belong to the editor and the host. */
std::optional<Action> actionFor(const juce::KeyPress& key);

} // namespace qo::gui::KeyStep
