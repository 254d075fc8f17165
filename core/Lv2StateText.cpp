/*
 * Checks the state string in one pass: the digits up to the dot, then the payload's alphabet, and
 * its length against the declared size.
 */
#include "core/Lv2StateText.h"

#include <cstring>

namespace qo::core
{

bool Lv2StateText::isSafeToDecode(const char* text, size_t length)
{
    if (text == nullptr)
        return false;

    if (const auto* nul = static_cast<const char*>(std::memchr(text, 0, length)))
        length = size_t(nul - text);

    size_t i = 0;
    size_t declared = 0;

    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        declared = declared * 10 + size_t(text[i] - '0');
        // Checked on every digit, so a long run of digits is refused before size_t can overflow.
        if (declared > maxBytes)
            return false;
    }

    if (i == 0 || i == length || text[i] != '.')
        return false;

    // JUCE's encoder writes '.', '+', digits and letters; six bits each.
    size_t characters = 0;
    for (++i; i < length; ++i, ++characters)
    {
        const char c = text[i];
        if (!(c == '.' || c == '+' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }

    // E.g. "3.abcd": four characters hold 24 bits, exactly 3 bytes, and pass; "3.abc" holds 18
    // bits and fails.
    return declared * 8 <= characters * 6;
}

} // namespace qo::core
