#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace qo::gui
{

/** The characters a font file has glyphs for, read from its character map. JUCE 7 cannot tell a
    missing glyph from a present one (FreeType hands back the ".notdef" box for both), so the map is
    read from the file itself. Immutable after construction; any thread. */
class GlyphCoverage
{
public:
    /** Covers nothing. */
    GlyphCoverage() = default;

    /** The coverage of a TrueType or OpenType file (or the first face of a collection) in memory;
        covers nothing when the data holds no Unicode character map it can read. */
    static GlyphCoverage ofFontFile(const void* data, size_t size);

    /** Whether every character of text has a glyph. Control characters count as covered: they are
        never drawn. Empty text is covered. */
    bool covers(const juce::String& text) const;
    bool covers(juce::juce_wchar character) const;

    /** Whether the map held any character at all. */
    bool isEmpty() const noexcept { return ranges.empty(); }

private:
    /** Sorted, disjoint, inclusive ranges of code points. */
    std::vector<std::pair<juce::uint32, juce::uint32>> ranges;
};

} // namespace qo::gui
