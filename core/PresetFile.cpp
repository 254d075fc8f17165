#include "core/PresetFile.h"

#include "core/PresetFileSyntax.h"
#include "core/PresetName.h"

namespace qo::core
{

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
    if (!file.existsAsFile() || file.getSize() > maxBytes)
        return {};

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return {};

    return parse(bytes.getData(), bytes.getSize());
}

juce::ValueTree PresetFile::parse(const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > size_t(maxBytes))
        return {};

    // As JUCE's XML reader decodes files: UTF-16 or UTF-8 (each with its byte-order mark), or
    // Windows-1252 for bytes that are not UTF-8, as hand-edited files often are. The decoder reads
    // a little past short inputs (a lone byte-order mark); zeros after the data keep that inside.
    juce::MemoryBlock bytes(data, size);
    bytes.append("\0\0\0\0", 4);
    const auto text = juce::String::createStringFromData(bytes.getData(), static_cast<int>(size));

    // Checked before JUCE's parser runs: it could recurse past the stack, expand a document
    // type's entities for minutes, or read a damaged file only in part without saying so.
    if (PresetFileSyntax::check(text, maxNesting) != PresetFileSyntax::Problem::none)
        return {};

    const auto xml = juce::XmlDocument::parse(text);
    if (xml == nullptr)
        return {};

    return juce::ValueTree::fromXml(*xml);
}

} // namespace qo::core
