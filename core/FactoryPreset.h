#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace qo::core
{

/** A built-in preset: plain parameter values in the parameters' own units. Parameters it does
    not list take their defaults when it is loaded. */
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

} // namespace qo::core
