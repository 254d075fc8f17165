#pragma once

#include <juce_core/juce_core.h>

namespace qo::core
{

/** <user application data>/Qo Audio/<productName>: where a product keeps its presets and its
    editor scale (roaming AppData on Windows, ~/.config or XDG_CONFIG_HOME on Linux). Worked out
    afresh on every call and not created. File() when the system names no such folder, so that
    nothing is ever written relative to the host's working directory. Any thread. */
juce::File productFolder(const juce::String& productName);

/** The same under a given application-data folder; File() when that is File() or the root. */
juce::File productFolderUnder(const juce::File& applicationData, const juce::String& productName);

} // namespace qo::core
