#pragma once

#include "gui/EmbeddedResources.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace qo::gui
{

/** The typefaces of the editor, built from the embedded font files. Reach it only through
    juce::SharedResourcePointer<TypefaceCache>: editors and processors hold it so that it is built
    once per processor. Every build is logged, because a build outside any holder (a font asked for
    while no editor exists) rebuilds it each time. */
struct TypefaceCache
{
    TypefaceCache();

    /** File name of the embedded bold display face (titles). JUCE 7 cannot embolden a typeface made
        from memory, so the bold cut is embedded on its own. */
    static constexpr const char* displayBoldFile = "HankenBold.ttf";

    juce::Typeface::Ptr displayFace;     // null when no font could be loaded
    juce::Typeface::Ptr bodyFace;        // null when no font could be loaded
    juce::Typeface::Ptr displayBoldFace; // null when the bold file is missing or does not decode
};

/** The first embedded ".ttf" whose file name contains "CoFoSans", else familyName (ignoring
    case), as a typeface; null when nothing matches or the first match does not decode. */
juce::Typeface::Ptr loadEmbeddedTypeface(const char* familyName);

/** The same search over the given resources, in their order. */
juce::Typeface::Ptr loadEmbeddedTypeface(const char* familyName,
                                         const std::vector<EmbeddedResources::Entry>& resources);

/** The first of the resources whose file name is fileName (ignoring case) as a typeface; null when
    there is none or it does not decode. No brand-font preference. */
juce::Typeface::Ptr loadEmbeddedTypefaceFile(const juce::String& fileName,
                                             const std::vector<EmbeddedResources::Entry>& resources);

namespace Typography
{
    /** A font of the display role (captions, buttons, titles), height in pixels. */
    juce::Font displayFont(float height);
    /** A font of the body role (labels, values, running text), height in pixels. */
    juce::Font bodyFont(float height);
    /** The display role made bold (product titles), height in pixels; the regular display face
        when the bold face is missing. */
    juce::Font displayBoldFont(float height);
} // namespace Typography

} // namespace qo::gui
