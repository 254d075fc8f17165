#pragma once

#include "gui/EmbeddedResources.h"
#include "gui/GlyphCoverage.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace qo::gui
{

/** A system typeface with letters the editor's own faces lack: a font file (a face of a collection)
    or, with no file, an installed family found by name. */
struct FallbackFace
{
    juce::String family;
    juce::String file;
    int faceIndex = 0;
};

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

    /** The characters each face has glyphs for; empty beside a null face. */
    GlyphCoverage displayCoverage, bodyCoverage, displayBoldCoverage;

    /** The coverage of one of the faces above; null for any other typeface (JUCE's default face). */
    const GlyphCoverage* coverageOf(const juce::Typeface* face) const;

    struct LoadedFallback
    {
        juce::Typeface::Ptr face; // null when it is not installed or does not decode
        GlyphCoverage coverage;   // empty for a face found by name
    };
    /** The fallback face, loaded on first use and kept while the cache lives (a collection's face
        is tens of megabytes, so it is read only when a name needs it). Message thread. */
    const LoadedFallback& fallback(const FallbackFace& wanted);

private:
    std::map<juce::String, LoadedFallback> fallbacks;
};

/** The first embedded ".ttf" whose file name contains "CoFoSans", else familyName (ignoring
    case), as a typeface; null when nothing matches or the first match does not decode. */
juce::Typeface::Ptr loadEmbeddedTypeface(const char* familyName);

/** The resource that loadEmbeddedTypeface(familyName, resources) decodes; null when none matches. */
const EmbeddedResources::Entry* findEmbeddedTypeface(const char* familyName,
                                                     const std::vector<EmbeddedResources::Entry>& resources);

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

    /** System typefaces with letters for Chinese, Japanese and Korean, most wanted first for text
        (the Japanese face first when text holds kana, the Korean one when it holds Hangul). */
    std::vector<FallbackFace> fallbackFacesFor(const juce::String& text);

    /** The first of fallbackFacesFor(text) that is installed and has a glyph for every character
        of text; null when none has. Message thread. */
    juce::Typeface::Ptr fallbackFaceFor(const juce::String& text);

    /** The font to draw or edit text a user typed (preset names) in, where font is one of the
        roles above: font itself when its face has a glyph for every character of text, else the
        installed fallback family at the same height, so that names in any script show their
        letters instead of empty boxes. font unchanged when no fallback is installed or font is
        not one of the editor's faces. Message thread. */
    juce::Font forText(const juce::Font& font, const juce::String& text);
} // namespace Typography

} // namespace qo::gui
