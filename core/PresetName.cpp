/*
 * Turns a typed preset name into the name it is stored under: forbidden characters dropped, blanks
 * trimmed, then cut to maxBytes of UTF-8 at a character boundary. problemWith classifies a stored
 * name as empty or hidden.
 */
#include "core/PresetName.h"

namespace qo::core
{

int PresetName::utf8Bytes(const juce::String& text)
{
    return (int)text.getNumBytesAsUTF8();
}

juce::String PresetName::stored(const juce::String& typed)
{
    const auto cleaned = typed.removeCharacters(droppedCharacters).trim();

    if (utf8Bytes(cleaned) <= maxBytes)
        return cleaned;

    // Counting characters would let 128 two-byte letters past a 255-byte file-name limit.
    const auto start = cleaned.getCharPointer();
    auto end = start;
    for (int bytes = 0; !end.isEmpty(); ++end)
    {
        bytes += (int)juce::CharPointer_UTF8::getBytesRequiredFor(*end);
        // With maxBytes 229, 114 two-byte letters take 228 bytes and the 115th would make 230, so
        // end stops before it and only whole characters are kept.
        if (bytes > maxBytes)
            break;
    }
    return juce::String(start, end).trimEnd();
}

PresetName::Problem PresetName::problemWith(const juce::String& storedName)
{
    if (storedName.isEmpty())
        return Problem::empty;
    if (storedName.startsWithChar('.'))
        return Problem::hidden;
    return Problem::none;
}

} // namespace qo::core
