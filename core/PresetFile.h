#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qo::core
{

/** The user preset file: the parameter tree as XML, without the bypass parameter. */
class PresetFile
{
public:
    PresetFile() = delete;

    static constexpr const char* extension = ".qopreset";

    /** The file a preset of this name is saved to in a folder: the stored name (PresetName), plus
        the extension. File() when the stored name cannot be saved (empty, or hidden). */
    static juce::File fileFor(const juce::File& folder, const juce::String& name);

    /** Writes a copy of the state, every "bypass" child removed, through a hidden temporary file
        beside the target; on failure the target keeps its old content. */
    static bool write(const juce::ValueTree& state, const juce::File& target);

    /** The document's root as a tree, or an invalid tree if the file is missing, larger than
        maxBytes, not well-formed XML by XML's own rules (anything JUCE's parser would read only in
        part: see PresetFileSyntax), has a document type, or is nested deeper than maxNesting.
        Reads UTF-8 and UTF-16 with or without a byte-order mark (UTF-16 needs one) and takes other
        8-bit text as Windows-1252. */
    static juce::ValueTree read(const juce::File& file);

    /** read() on a file's bytes, already loaded. Any thread. */
    static juce::ValueTree parse(const void* data, size_t size);

    /** Element nesting accepted when reading. JUCE's XML parser recurses once per level, so a
        file of a few hundred kilobytes of nested tags would otherwise exhaust the host's stack. */
    static constexpr int maxNesting = 32;
    /** Largest file read: a preset takes under a kilobyte; this keeps a stray huge file from
        being loaded into the host's memory. */
    static constexpr juce::int64 maxBytes = 64 * 1024 * 1024;
};

} // namespace qo::core
