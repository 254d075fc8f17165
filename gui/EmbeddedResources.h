#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qo::gui
{

/** The files embedded in the plug-in (fonts, images, design tokens), in embedding order. */
class EmbeddedResources
{
public:
    struct Entry
    {
        juce::String resourceName; // e.g. "Inter_ttf"
        juce::String fileName;     // the original file name, e.g. "Inter.ttf"
        const void* data = nullptr;
        int size = 0;
    };

    static const std::vector<Entry>& all();
};

} // namespace qo::gui
