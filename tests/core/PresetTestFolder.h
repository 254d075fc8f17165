#pragma once

#include <juce_core/juce_core.h>

/** The preset folder the tests' processors use, emptied on construction and destruction. The
    test program points HOME at a scratch folder, so this is never the real user's. The maker's
    folder also holds the diagnostic log, which stays. */
struct PresetTestFolder
{
    PresetTestFolder() { clear(); }
    ~PresetTestFolder() { clear(); }

    void clear() const
    {
        for (const auto& child : base.findChildFiles(juce::File::findFilesAndDirectories, false))
            if (child.getFileName() != "diag")
                child.deleteRecursively();
    }

    juce::File base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Qo Audio");
    juce::File folder = base.getChildFile("QoEQ").getChildFile("Presets");
};
