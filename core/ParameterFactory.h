#pragma once

#include "core/ValueText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qo::core
{

/** Makes the family's continuous parameters, so every product shows units the same way. Each is a
    UnitParameter: typed text is read by readValueText, and text that says no value of the
    parameter changes nothing. */
class ParameterFactory
{
public:
    ParameterFactory() = delete;

    /** A gain in decibels: 0.01 grid, linear travel, "-3.5 dB" text. */
    static std::unique_ptr<juce::AudioParameterFloat>
    makeDb(const juce::String& id, int versionHint, const juce::String& name, float min, float max, float defaultValue);

    /** A frequency in hertz: 0.1 grid, geometric mean at mid travel, "150 Hz" / "1.3 kHz" text.
        A non-empty offText is shown for the values isOff covers (the product's own test, which
        its sound follows too), and a typed value there switches off. */
    static std::unique_ptr<juce::AudioParameterFloat> makeHz(const juce::String& id, int versionHint,
                                                             const juce::String& name, float min, float max,
                                                             float defaultValue, const juce::String& offText = {},
                                                             ValueTextRule::OffTest isOff = nullptr);
};

} // namespace qo::core
