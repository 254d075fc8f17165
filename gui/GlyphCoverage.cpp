/*
 * Reads the Unicode character map of a TrueType or OpenType file into sorted code-point ranges and
 * answers lookups from them. ofFontFile finds the first face, its cmap table and the first Unicode
 * subtables of formats 12 and 4, then passes one of them to readFormat12 or readFormat4. Every
 * read goes through Bytes, where a read past the end yields 0.
 */
#include "gui/GlyphCoverage.h"

#include <algorithm>
#include <iterator>

namespace qo::gui
{
namespace
{
    /** Big-endian reads that refuse to run past the data. */
    struct Bytes
    {
        const juce::uint8* data;
        size_t size;

        // Checking offset first keeps size − offset from wrapping around.
        bool has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
        juce::uint32 u16(size_t offset) const
        {
            return has(offset, 2) ? (juce::uint32)((data[offset] << 8) | data[offset + 1]) : 0u;
        }
        juce::uint32 u32(size_t offset) const { return has(offset, 4) ? (u16(offset) << 16) | u16(offset + 2) : 0u; }
    };

    using Ranges = std::vector<std::pair<juce::uint32, juce::uint32>>;

    void add(Ranges& ranges, juce::uint32 first, juce::uint32 last)
    {
        // A range starting right after the previous one is merged into it, so consecutive mapped
        // characters from format 4 become one range.
        if (!ranges.empty() && ranges.back().second + 1 == first)
            ranges.back().second = last;
        else
            ranges.emplace_back(first, last);
    }

    // Segment mapping to delta values (the map every TrueType font has for the basic plane).
    Ranges readFormat4(const Bytes& b, size_t at)
    {
        Ranges ranges;
        // In format 4, the segment count times two sits at +6 and the end codes start at +14. A
        // 2-byte pad follows, then the start codes, deltas and range offsets, each an array of
        // 16-bit values, one per segment. The check below bounds all four arrays at once.
        const size_t segments = b.u16(at + 6) / 2;
        const size_t ends = at + 14;
        const size_t starts = ends + 2 * segments + 2;
        const size_t deltas = starts + 2 * segments;
        const size_t rangeOffsets = deltas + 2 * segments;
        if (!b.has(at, rangeOffsets + 2 * segments - at))
            return {};

        for (size_t i = 0; i < segments; ++i)
        {
            const auto start = b.u16(starts + 2 * i);
            const auto end = b.u16(ends + 2 * i);
            const auto delta = b.u16(deltas + 2 * i);
            const auto rangeOffset = b.u16(rangeOffsets + 2 * i);
            // c is 32-bit, so the loop ends at end even when end is 0xffff; 0xffff itself is never
            // added.
            for (auto c = start; c <= end && c != 0xffff; ++c)
            {
                juce::uint32 glyph = 0;
                // A nonzero range offset counts in bytes from its own slot to the glyph entry for
                // start, then two bytes per character. The delta is added modulo 65536, both here
                // and to a looked-up glyph.
                if (rangeOffset == 0)
                    glyph = (c + delta) & 0xffffu;
                else if (const size_t slot = rangeOffsets + 2 * i + rangeOffset + 2 * (c - start); b.has(slot, 2))
                    if (const auto g = b.u16(slot); g != 0)
                        glyph = (g + delta) & 0xffffu;
                if (glyph != 0)
                    add(ranges, c, c);
            }
        }
        return ranges;
    }

    // Segmented coverage (fonts beyond the basic plane).
    Ranges readFormat12(const Bytes& b, size_t at)
    {
        Ranges ranges;
        const size_t groups = b.u32(at + 12);
        // Each group is 12 bytes: first code point, last code point and the glyph of the first.
        if (!b.has(at + 16, groups * 12))
            return {};
        for (size_t i = 0; i < groups; ++i)
        {
            const size_t g = at + 16 + 12 * i;
            auto first = b.u32(g);
            // Ends are capped at the highest Unicode code point. Groups are added unmerged and may
            // arrive unordered, hence the sort in ofFontFile.
            const auto last = std::min(b.u32(g + 4), (juce::uint32)0x10ffff);
            // Glyph 0 is the missing-glyph box.
            if (b.u32(g + 8) == 0)
                ++first;
            if (first <= last)
                ranges.emplace_back(first, last);
        }
        return ranges;
    }
} // namespace

GlyphCoverage GlyphCoverage::ofFontFile(const void* data, size_t size)
{
    GlyphCoverage coverage;
    if (data == nullptr)
        return coverage;

    const Bytes b{ static_cast<const juce::uint8*>(data), size };
    size_t font = 0;
    // In a collection, the offset of the first face's table directory sits at byte 12.
    if (b.u32(0) == 0x74746366) // "ttcf": the first face of the collection
        font = b.u32(12);

    size_t cmap = 0;
    // The table count is at +4; 16-byte records follow from +12, each holding its table's offset
    // at +8.
    const size_t tables = b.u16(font + 4);
    for (size_t i = 0; i < tables && cmap == 0; ++i)
        if (const size_t record = font + 12 + 16 * i; b.u32(record) == 0x636d6170) // "cmap"
            cmap = b.u32(record + 8);
    if (cmap == 0)
        return coverage;

    // The full Unicode map wins over the basic-plane one.
    size_t format4 = 0, format12 = 0;
    const size_t encodings = b.u16(cmap + 2);
    for (size_t i = 0; i < encodings; ++i)
    {
        const size_t record = cmap + 4 + 8 * i;
        const auto platform = b.u16(record);
        const auto encoding = b.u16(record + 2);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const size_t at = cmap + b.u32(record + 4);
        if (!unicode)
            continue;
        if (b.u16(at) == 12 && format12 == 0)
            format12 = at;
        else if (b.u16(at) == 4 && format4 == 0)
            format4 = at;
    }

    if (format12 != 0)
        coverage.ranges = readFormat12(b, format12);
    else if (format4 != 0)
        coverage.ranges = readFormat4(b, format4);

    std::sort(coverage.ranges.begin(), coverage.ranges.end());
    return coverage;
}

bool GlyphCoverage::covers(juce::juce_wchar character) const
{
    const auto c = (juce::uint32)character;
    if (c < 0x20 || c == 0x7f)
        return true;
    // Searching with the largest second value finds the first range starting after c. The range
    // before it starts at or before c, and covers c when its end reaches c.
    const auto after = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(c, (juce::uint32)0xffffffff));
    return after != ranges.begin() && std::prev(after)->second >= c;
}

bool GlyphCoverage::covers(const juce::String& text) const
{
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (!covers(*p))
            return false;
    return true;
}

} // namespace qo::gui
