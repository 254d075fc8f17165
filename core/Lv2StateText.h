#pragma once

#include <cstddef>

namespace qo::core
{

/** The state string JUCE's LV2 wrapper stores for the plug-in: the state blob's size in decimal,
    a dot, then the blob in JUCE's base-64 variant (juce::MemoryBlock::toBase64Encoding).

    JUCE's wrapper decodes it before the plug-in sees anything, and sizes its buffer from the
    number before the dot without looking at the rest: "-1." or "4294967295." asks for all the
    address space (std::bad_alloc ends the host), "2000000000." for two gigabytes of zeros. */
class Lv2StateText
{
public:
    Lv2StateText() = delete;

    /** True when JUCE may decode the text: the size is plain decimal digits, at most maxBytes, and
        no larger than what the characters after the dot hold, and those characters are all of
        JUCE's alphabet. Reads at most `length` bytes and stops at a NUL, as JUCE's wrapper does.
        Pure; any thread. */
    static bool isSafeToDecode(const char* text, size_t length);

    /** Largest state accepted: the family's states are a few hundred bytes. */
    static constexpr size_t maxBytes = 16 * 1024 * 1024;
};

} // namespace qo::core
