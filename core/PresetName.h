#pragma once

#include <juce_core/juce_core.h>

namespace qo::core
{

/** The rules that turn a name a user typed into the name a user preset is stored under (its file
    name without the extension). Pure functions; any thread. */
class PresetName
{
public:
    PresetName() = delete;

    /** Bytes one file name may hold on the file systems the presets live on. */
    static constexpr int fileNameBytes = 255;
    /** What a save adds to the stored name: the extension, and for its hidden temporary beside the
        target a leading dot, "_temp", up to eight hex digits and a few digits of numbering. */
    static constexpr int extensionBytes = 9;
    static constexpr int temporaryExtraBytes = 1 + 5 + 8 + 3;
    /** The longest stored name in UTF-8 bytes. */
    static constexpr int maxBytes = fileNameBytes - extensionBytes - temporaryExtraBytes;

    /** The characters a stored name never holds (those JUCE's legal file names drop). */
    static constexpr const char* droppedCharacters = "\"#@,;:<>*^|?\\/";

    /** The stored name for a typed one: the dropped characters removed, blanks trimmed at both ends,
        cut to maxBytes of UTF-8 at a character boundary (and trimmed again). Empty when nothing is
        left. The result never ends in "*", so it never looks like a modified preset. */
    static juce::String stored(const juce::String& typed);

    /** Why a stored name cannot be saved, or None. */
    enum class Problem
    {
        none,
        empty,
        /** Starts with "." (".hidden", ".", ".."): hidden files are not listed as presets. */
        hidden
    };
    static Problem problemWith(const juce::String& storedName);

    /** Bytes the text takes as UTF-8. */
    static int utf8Bytes(const juce::String& text);
};

} // namespace qo::core
