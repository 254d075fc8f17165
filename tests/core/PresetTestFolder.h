#pragma once

#include <juce_core/juce_core.h>

/** The preset folder the tests' processors use, emptied on construction. The test program points
    HOME at a scratch folder, so this is never the real user's. */
struct PresetTestFolder
{
    PresetTestFolder() { base.deleteRecursively(); }

    ~PresetTestFolder() { base.deleteRecursively(); }

    juce::File base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Qo Audio");
    juce::File folder = base.getChildFile("QoEQ").getChildFile("Presets");
};
