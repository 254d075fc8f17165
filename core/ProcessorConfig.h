#pragma once

#include <juce_core/juce_core.h>

namespace qo::core
{

/** A product's identity, handed by the concrete processor to ProcessorBase. */
struct ProcessorConfig
{
    juce::String name;
    juce::String version;
    int stateVersion = 1;
    bool stereoOnly = false;
};

} // namespace qo::core
