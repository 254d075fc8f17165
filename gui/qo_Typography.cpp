/*
 * Builds the editor's typefaces from the embedded font files once per shared cache, together with
 * each face's glyph coverage. For text a user typed, it picks a system fallback face when the
 * editor's face lacks glyphs. Typography's functions reach the cache through
 * SharedResourcePointer. forText asks coverageOf whether the font's face covers the text; if not,
 * fallbackFaceFor walks the ordered candidates from fallbackFacesFor. TypefaceCache::fallback
 * loads each candidate lazily on first use, cuts one face out of a collection, measures its
 * coverage and keeps the result, failures included, for the life of the cache.
 */
#include "gui/qo_Typography.h"

#include "core/diag/Diagnostics.h"
#include "gui/FontShim.h"

#include <algorithm>
#include <cstring>

namespace qo::gui
{
namespace
{
    /** Whether data starts like a font file that FreeType reads (TrueType, OpenType, collection,
        WOFF). JUCE 7 crashes on data that FreeType rejects; this keeps plain garbage away from it. */
    bool looksLikeFont(const void* data, int size)
    {
        // Fewer than 12 bytes are rejected before any tag is compared.
        if (data == nullptr || size < 12)
            return false;
        for (const char* tag : { "\0\1\0\0", "true", "OTTO", "ttcf", "wOFF", "wOF2" })
            if (std::memcmp(data, tag, 4) == 0)
                return true;
        return false;
    }

    juce::Typeface::Ptr decode(const EmbeddedResources::Entry& resource)
    {
        if (!looksLikeFont(resource.data, resource.size))
            return nullptr;

        auto face = juce::Typeface::createSystemTypefaceFor(resource.data, (size_t)resource.size);
        // A face that decodes with an empty name counts as a failure, so callers see null instead
        // of an unusable typeface.
        return face != nullptr && face->getName().isNotEmpty() ? face : nullptr;
    }

    GlyphCoverage coverageFor(const EmbeddedResources::Entry* resource, const juce::Typeface::Ptr& face)
    {
        // This keeps the header's rule that a null face goes with empty coverage, even when the
        // file itself could be parsed.
        if (resource == nullptr || face == nullptr)
            return {};
        return GlyphCoverage::ofFontFile(resource->data, (size_t)resource->size);
    }

    const EmbeddedResources::Entry* findEmbeddedFile(const juce::String& fileName,
                                                     const std::vector<EmbeddedResources::Entry>& resources)
    {
        // The name must match exactly (ignoring case), and entries without data are skipped.
        // Unlike findEmbeddedTypeface, no brand preference applies.
        for (const auto& resource : resources)
            if (resource.fileName.equalsIgnoreCase(fileName) && resource.data != nullptr)
                return &resource;
        return nullptr;
    }

    /** Turns a font collection in data into its face at index, as a font file of one face (both JUCE
        7 and 8 decode the first face of a collection only); whether data now holds it. A file of one
        face is kept as it is. */
    bool singleFace(juce::MemoryBlock& data, int index)
    {
        const auto* bytes = static_cast<const juce::uint8*>(data.getData());
        const size_t size = data.getSize();
        // Reads a big-endian 32-bit value and yields 0 past the end of the data, so a truncated or
        // bad offset turns into a zero that the checks below reject.
        const auto u32 = [&](size_t at) -> size_t
        {
            return at + 4 <= size ? ((size_t)bytes[at] << 24) | ((size_t)bytes[at + 1] << 16) |
                                        ((size_t)bytes[at + 2] << 8) | bytes[at + 3]
                                  : 0;
        };
        // Data that is not a collection is left untouched and is usable only as face 0.
        if (size < 16 || std::memcmp(bytes, "ttcf", 4) != 0)
            return index == 0;
        // The collection header holds the face count at byte 8, and the directory offsets follow
        // from byte 12, one per face.
        if (index < 0 || (size_t)index >= u32(8))
            return false;

        // The face's table directory moves to the front; its table offsets count from the file's
        // start either way. It may overwrite the collection's header and the other directories,
        // never a table.
        const size_t directory = u32(12 + 4 * (size_t)index);
        // The table count is the 16-bit value at offset 4 of the face's directory.
        const size_t tables = directory + 6 <= size ? ((size_t)bytes[directory + 4] << 8) | bytes[directory + 5] : 0;
        // The directory is a 12-byte header plus a 16-byte record per table. Example: 10 tables
        // take 172 bytes, so a directory at offset 32 is copied to bytes 0..171.
        const size_t directoryBytes = 12 + 16 * tables;
        if (tables == 0 || directory + directoryBytes > size)
            return false;
        // Each record holds its table's offset at +8. An offset inside the bytes about to be
        // overwritten rejects the face, because the move would otherwise corrupt that table.
        for (size_t i = 0; i < tables; ++i)
            if (u32(directory + 12 + 16 * i + 8) < directoryBytes)
                return false;
        // memmove, because the source and the destination can overlap. The block keeps its full
        // size; only its front changes.
        std::memmove(data.getData(), bytes + directory, directoryBytes);
        return true;
    }

    bool holdsAnyOf(const juce::String& text,
                    std::initializer_list<std::pair<juce::juce_wchar, juce::juce_wchar>> blocks)
    {
        // Returns at the first character that falls inside any of the inclusive ranges.
        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
            for (const auto& [first, last] : blocks)
                if (*p >= first && *p <= last)
                    return true;
        return false;
    }
} // namespace

TypefaceCache::TypefaceCache()
{
    const auto& resources = EmbeddedResources::all();
    // Both roles prefer a CoFoSans file when one is embedded (see findEmbeddedTypeface). Because
    // "HankenBold.ttf" does not contain "HankenGrotesk", the bold file is never picked for the
    // regular display role.
    const auto* display = findEmbeddedTypeface("HankenGrotesk", resources);
    const auto* body = findEmbeddedTypeface("Inter", resources);
    const auto* displayBold = findEmbeddedFile(displayBoldFile, resources);
    displayFace = display != nullptr ? decode(*display) : nullptr;
    bodyFace = body != nullptr ? decode(*body) : nullptr;
    displayBoldFace = displayBold != nullptr ? decode(*displayBold) : nullptr;
    displayCoverage = coverageFor(display, displayFace);
    bodyCoverage = coverageFor(body, bodyFace);
    displayBoldCoverage = coverageFor(displayBold, displayBoldFace);
    // Logged on every build, so builds that happen outside any holder show up as repeated lines.
    qo::core::Diagnostics::instance().log("typeface cache BUILD (must stay rare - see qo_Typography)");
}

juce::Typeface::Ptr loadEmbeddedTypeface(const char* familyName)
{
    return loadEmbeddedTypeface(familyName, EmbeddedResources::all());
}

const TypefaceCache::LoadedFallback& TypefaceCache::fallback(const FallbackFace& wanted)
{
    // The face index is part of the key, so the faces of one collection are cached apart.
    const auto key = wanted.family + "|" + wanted.file + "|" + juce::String(wanted.faceIndex);
    if (const auto it = fallbacks.find(key); it != fallbacks.end())
        return it->second;

    // The entry is created before loading, so a missing or undecodable face is also remembered and
    // is not read from disk again.
    auto& loaded = fallbacks[key];
    if (wanted.file.isEmpty())
    {
        // The installed family list is gathered once per process, not once per cache.
        static const auto installed = juce::Font::findAllTypefaceNames();
        if (installed.contains(wanted.family))
            loaded.face = FontShim::makeFamily(wanted.family, 10.0f).getTypefacePtr();
        return loaded;
    }

    juce::MemoryBlock data;
    // A read failure or a collection face that cannot be moved to the front leaves the entry
    // empty, with a null face.
    if (!juce::File(wanted.file).loadFileAsData(data) || !singleFace(data, wanted.faceIndex))
        return loaded;
    // Coverage is read after singleFace, so it describes the chosen face and not the collection's
    // first one.
    loaded.coverage = GlyphCoverage::ofFontFile(data.getData(), data.getSize());
    // Empty coverage means the file could not be parsed, and then JUCE is not asked to decode it.
    if (!loaded.coverage.isEmpty() && looksLikeFont(data.getData(), (int)data.getSize()))
        loaded.face = juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    qo::core::Diagnostics::instance().log("fallback typeface %s %s", wanted.family.toRawUTF8(),
                                          loaded.face != nullptr ? "loaded" : "not usable");
    return loaded;
}

const GlyphCoverage* TypefaceCache::coverageOf(const juce::Typeface* face) const
{
    if (face == nullptr)
        return nullptr;
    // Pointer identity covers faces made by this cache.
    if (face == displayFace.get())
        return &displayCoverage;
    if (face == bodyFace.get())
        return &bodyCoverage;
    if (face == displayBoldFace.get())
        return &displayBoldCoverage;
    // A face of an earlier cache (a font made while no editor held this one) is the same file.
    for (const auto& [ours, coverage] :
         { std::pair{ displayBoldFace.get(), &displayBoldCoverage }, std::pair{ displayFace.get(), &displayCoverage },
           std::pair{ bodyFace.get(), &bodyCoverage } })
        if (ours != nullptr && ours->getName() == face->getName() && ours->getStyle() == face->getStyle())
            return coverage;
    return nullptr;
}

juce::Typeface::Ptr loadEmbeddedTypeface(const char* familyName, const std::vector<EmbeddedResources::Entry>& resources)
{
    const auto* resource = findEmbeddedTypeface(familyName, resources);
    return resource != nullptr ? decode(*resource) : nullptr;
}

const EmbeddedResources::Entry* findEmbeddedTypeface(const char* familyName,
                                                     const std::vector<EmbeddedResources::Entry>& resources)
{
    // The brand face wins for both roles when present; the role's own family is the fallback.
    for (const char* candidate : { "CoFoSans", familyName })
    {
        // Skips a null familyName, so only the brand face is searched then.
        if (candidate == nullptr)
            continue;

        const juce::String wanted(candidate);
        for (const auto& resource : resources)
        {
            const auto& file = resource.fileName;
            // An empty name matches any ".ttf", so the first embedded ".ttf" is taken.
            const bool matches = wanted.isEmpty() || file.indexOfIgnoreCase(wanted) >= 0;
            if (!matches || !file.endsWithIgnoreCase(".ttf") || resource.data == nullptr)
                continue;
            return &resource;
        }
    }
    return nullptr;
}

juce::Typeface::Ptr loadEmbeddedTypefaceFile(const juce::String& fileName,
                                             const std::vector<EmbeddedResources::Entry>& resources)
{
    const auto* resource = findEmbeddedFile(fileName, resources);
    return resource != nullptr ? decode(*resource) : nullptr;
}

namespace Typography
{
    juce::Font displayFont(float height)
    {
        const juce::SharedResourcePointer<TypefaceCache> cache;
        return FontShim::make(cache->displayFace, height);
    }

    juce::Font bodyFont(float height)
    {
        const juce::SharedResourcePointer<TypefaceCache> cache;
        return FontShim::make(cache->bodyFace, height);
    }

    juce::Font displayBoldFont(float height)
    {
        const juce::SharedResourcePointer<TypefaceCache> cache;
        // Without a bold face the regular display face is used, so titles still draw, only not
        // bold.
        return FontShim::make(cache->displayBoldFace != nullptr ? cache->displayBoldFace : cache->displayFace, height);
    }

    std::vector<FallbackFace> fallbackFacesFor(const juce::String& text)
    {
        // Debian's fonts-noto-cjk holds one collection: Japanese, Korean, Simplified and Traditional
        // Chinese faces, in that order.
        const juce::String noto{ "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc" };
        std::vector<FallbackFace> faces{
            { "Noto Sans CJK SC", noto, 2 },
            { "Noto Sans CJK JP", noto, 0 },
            { "Noto Sans CJK TC", noto, 3 },
            { "Noto Sans CJK KR", noto, 1 },
            { "Droid Sans Fallback", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0 },
            { "WenQuanYi Micro Hei", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0 },
            { "WenQuanYi Zen Hei", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0 },
            { "Microsoft YaHei", {}, 0 },
            { "Yu Gothic UI", {}, 0 },
            { "Malgun Gothic", {}, 0 },
            { "PingFang SC", {}, 0 },
            { "Hiragino Sans", {}, 0 },
        };
        // Han characters are drawn the way the language around them draws them.
        const auto toFront = [&faces](const char* family)
        {
            const auto it = std::find_if(faces.begin(), faces.end(),
                                         [family](const FallbackFace& f) { return f.family == family; });
            // Rotation moves the named face to the front and keeps the others in order. Example:
            // for "Noto Sans CJK JP" the order becomes JP, SC, TC, KR, then the rest.
            std::rotate(faces.begin(), it, std::next(it));
        };
        // Kana is checked first, so text with both kana and Hangul puts the Japanese face first.
        if (holdsAnyOf(text, { { 0x3040, 0x30ff }, { 0x31f0, 0x31ff }, { 0xff66, 0xff9f } }))
            toFront("Noto Sans CJK JP");
        else if (holdsAnyOf(text, { { 0x1100, 0x11ff }, { 0x3130, 0x318f }, { 0xac00, 0xd7af } }))
            toFront("Noto Sans CJK KR");
        return faces;
    }

    juce::Typeface::Ptr fallbackFaceFor(const juce::String& text)
    {
        const juce::SharedResourcePointer<TypefaceCache> cache;
        // Candidates are tried in order, and each one up to the first that fits is loaded, and its
        // file read, on its first use.
        for (const auto& candidate : fallbackFacesFor(text))
        {
            const auto& loaded = cache->fallback(candidate);
            // A face found by name has no coverage to ask; the system's own font picking chose it.
            if (loaded.face != nullptr && (loaded.coverage.isEmpty() || loaded.coverage.covers(text)))
                return loaded.face;
        }
        return nullptr;
    }

    juce::Font forText(const juce::Font& font, const juce::String& text)
    {
        const juce::SharedResourcePointer<TypefaceCache> cache;
        const auto* coverage = cache->coverageOf(font.getTypefacePtr().get());
        // A null coverage means the font is not one of the editor's faces, so it is returned
        // unchanged.
        if (coverage == nullptr || coverage->covers(text))
            return font;

        const auto face = fallbackFaceFor(text);
        // Only the face changes; the height stays the same, so the layout still fits.
        return face == nullptr ? font : FontShim::make(face, font.getHeight());
    }
} // namespace Typography

} // namespace qo::gui
