#include "gui/qo_Typography.h"

#include "core/diag/Diagnostics.h"
#include "gui/FontShim.h"

#include <cstring>

namespace qo::gui
{
namespace
{
    /** Whether data starts like a font file that FreeType reads (TrueType, OpenType, collection,
        WOFF). JUCE 7 crashes on data that FreeType rejects; this keeps plain garbage away from it. */
    bool looksLikeFont(const void* data, int size)
    {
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
        return face != nullptr && face->getName().isNotEmpty() ? face : nullptr;
    }
} // namespace

TypefaceCache::TypefaceCache()
{
    displayFace = loadEmbeddedTypeface("HankenGrotesk");
    bodyFace = loadEmbeddedTypeface("Inter");
    displayBoldFace = loadEmbeddedTypefaceFile(displayBoldFile, EmbeddedResources::all());
    qo::core::Diagnostics::instance().log("typeface cache BUILD (must stay rare - see qo_Typography)");
}

juce::Typeface::Ptr loadEmbeddedTypeface(const char* familyName)
{
    return loadEmbeddedTypeface(familyName, EmbeddedResources::all());
}

juce::Typeface::Ptr loadEmbeddedTypeface(const char* familyName, const std::vector<EmbeddedResources::Entry>& resources)
{
    // The brand face wins for both roles when present; the role's own family is the fallback.
    for (const char* candidate : { "CoFoSans", familyName })
    {
        if (candidate == nullptr)
            continue;

        const juce::String wanted(candidate);
        for (const auto& resource : resources)
        {
            const auto& file = resource.fileName;
            const bool matches = wanted.isEmpty() || file.indexOfIgnoreCase(wanted) >= 0;
            if (!matches || !file.endsWithIgnoreCase(".ttf") || resource.data == nullptr)
                continue;
            return decode(resource);
        }
    }
    return nullptr;
}

juce::Typeface::Ptr loadEmbeddedTypefaceFile(const juce::String& fileName,
                                             const std::vector<EmbeddedResources::Entry>& resources)
{
    for (const auto& resource : resources)
        if (resource.fileName.equalsIgnoreCase(fileName) && resource.data != nullptr)
            return decode(resource);
    return nullptr;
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
        return FontShim::make(cache->displayBoldFace != nullptr ? cache->displayBoldFace : cache->displayFace, height);
    }
} // namespace Typography

} // namespace qo::gui
