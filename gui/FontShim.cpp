/*
 * Builds fonts and measures text, choosing JUCE 8's FontOptions or JUCE 7's Font constructors at
 * compile time from JUCE_MAJOR_VERSION.
 */
#include "gui/FontShim.h"

namespace qo::gui
{

juce::Font FontShim::make(const juce::Typeface::Ptr& typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    if (typeface != nullptr)
        return juce::Font(juce::FontOptions().withTypeface(typeface).withHeight(height));
    return juce::Font(juce::FontOptions().withHeight(height));
#else
    if (typeface != nullptr)
        return juce::Font(typeface).withHeight(height);
    return juce::Font(height);
#endif
}

juce::Font FontShim::makeFamily(const juce::String& familyName, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(familyName, height, juce::Font::plain));
#else
    return juce::Font(familyName, height, juce::Font::plain);
#endif
}

// Font::getStringWidthFloat is deprecated in JUCE 8; a glyph line measures the same on both.
float FontShim::textWidth(const juce::Font& font, const juce::String& text)
{
    // Empty text has no glyphs to bound, so it returns 0 without laying out a line.
    if (text.isEmpty())
        return 0.0f;

    juce::GlyphArrangement line;
    line.addLineOfText(font, text, 0.0f, 0.0f);
    // Index 0 with count -1 takes every glyph, and true includes whitespace, so trailing spaces
    // add to the width.
    return line.getBoundingBox(0, -1, true).getWidth();
}

} // namespace qo::gui
