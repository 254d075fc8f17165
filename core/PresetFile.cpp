#include "core/PresetFile.h"

#include "core/PresetName.h"

#include <algorithm>
#include <cstring>

namespace qo::core
{

namespace
{
    /** Deepest element nesting in the text, counted without parsing; stops counting past limit. */
    int nestingDepth(const juce::String& text, int limit)
    {
        int depth = 0, deepest = 0;
        auto p = text.getCharPointer();

        const auto skipPast = [&p](const char* terminator)
        {
            const int length = int(std::strlen(terminator));
            while (!p.isEmpty() && juce::CharPointer_ASCII(terminator).compareUpTo(p, length) != 0)
                ++p;
            for (int i = 0; i < length && !p.isEmpty(); ++i)
                ++p;
        };

        while (!p.isEmpty() && deepest <= limit)
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }

            ++p;
            const auto c = *p;
            if (c == '!' || c == '?')
            {
                // Comments, CDATA and declarations hold no elements.
                if (juce::CharPointer_ASCII("!--").compareUpTo(p, 3) == 0)
                    skipPast("-->");
                else if (juce::CharPointer_ASCII("![CDATA[").compareUpTo(p, 8) == 0)
                    skipPast("]]>");
                else
                    skipPast(">");
                continue;
            }

            const bool closing = c == '/';
            juce::juce_wchar quote = 0, previous = 0;
            while (!p.isEmpty())
            {
                const auto ch = p.getAndAdvance();
                if (quote != 0)
                {
                    if (ch == quote)
                        quote = 0;
                }
                else if (ch == '"' || ch == '\'')
                {
                    quote = ch;
                }
                else if (ch == '>')
                {
                    if (closing)
                        --depth;
                    else if (previous != '/')
                        deepest = std::max(deepest, ++depth);
                    else
                        deepest = std::max(deepest, depth + 1);
                    break;
                }
                previous = ch;
            }
        }

        return deepest;
    }
} // namespace

juce::File PresetFile::fileFor(const juce::File& folder, const juce::String& name)
{
    const auto stored = PresetName::stored(name);

    if (PresetName::problemWith(stored) != PresetName::Problem::none || folder == juce::File())
        return {};

    return folder.getChildFile(stored + extension);
}

bool PresetFile::write(const juce::ValueTree& state, const juce::File& target)
{
    auto copy = state.createCopy();

    for (int i = copy.getNumChildren(); --i >= 0;)
        if (copy.getChild(i)["id"].toString() == "bypass")
            copy.removeChild(i, nullptr);

    const auto xml = copy.createXml();
    if (xml == nullptr)
        return false;

    // JUCE's own temporary would sit in the folder as "Name_temp1a2b.qopreset" and be listed as
    // a user preset by another instance, or for good after a crash during the save.
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk())
            return false;

        xml->writeTo(out, juce::XmlElement::TextFormat());
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::ValueTree PresetFile::read(const juce::File& file)
{
    if (!file.existsAsFile())
        return {};

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return {};

    // As JUCE's XML reader decodes files: UTF-16 or UTF-8 (each with its byte-order mark), or
    // Windows-1252 for bytes that are not UTF-8, as hand-edited files often are.
    const auto* data = static_cast<const char*>(bytes.getData());
    const auto size = static_cast<int>(bytes.getSize());
    const auto text = juce::String::createStringFromData(data, size);

    if (nestingDepth(text, maxNesting) > maxNesting)
        return {};

    const auto xml = juce::XmlDocument::parse(text);
    if (xml == nullptr)
        return {};

    return juce::ValueTree::fromXml(*xml);
}

} // namespace qo::core
