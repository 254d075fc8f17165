#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qo::gui
{

/** The one place where font construction differs between JUCE 7 (Font constructors) and JUCE 8
    (FontOptions). */
class FontShim
{
public:
    /** A regular font of typeface, or of JUCE's default sans-serif face when typeface is null, at
        height pixels. */
    static juce::Font make(const juce::Typeface::Ptr& typeface, float height);

    /** A regular font of the installed family named familyName at height pixels; JUCE picks its
        own face when no such family is installed. */
    static juce::Font makeFamily(const juce::String& familyName, float height);

    /** The width in pixels of text set on one line in font: the bounding box of its glyphs.
        0 for empty text. */
    static float textWidth(const juce::Font& font, const juce::String& text);
};

} // namespace qo::gui
