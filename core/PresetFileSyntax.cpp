/*
 * Scans decoded preset text once and reports the first construct that XML forbids or that JUCE's
 * parser would mishandle. Scanner moves a single character pointer; document() chooses by what
 * starts there and hands tags and references to helpers, which move the pointer past what they
 * accept or else return false. A stack of open element names pairs end tags with start tags and
 * gives the depth.
 */
#include "core/PresetFileSyntax.h"

#include <cstring>
#include <set>
#include <vector>

namespace qo::core
{

namespace
{
    using Problem = PresetFileSyntax::Problem;

    // Only XML's four white-space characters.
    bool isSpace(juce::juce_wchar c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // As JUCE's parser reads names, so that a name passing here is the name it reads.
    bool isNameChar(juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // XML's allowed code points: most control characters, surrogates, U+FFFE, U+FFFF and anything
    // past U+10FFFF are out, so a character reference naming one of them fails.
    bool isXmlChar(juce::int64 c)
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
               (c >= 0x10000 && c <= 0x10ffff);
    }

    class Scanner
    {
    public:
        Scanner(const juce::String& text, int limit) : p(text.getCharPointer()), maxNesting(limit) {}

        Problem document()
        {
            // A byte-order mark decoded as a character.
            if (*p == 0xfeff)
                ++p;

            bool rootSeen = false;

            // The text's NUL terminator ends the scan.
            while (!p.isEmpty())
            {
                const auto c = *p;

                if (isSpace(c))
                {
                    ++p;
                    continue;
                }

                // Outside every element only space and markup may appear, so a stray character
                // there fails. Anywhere, '&' must begin a valid reference, and reference() moves p
                // past it.
                if (c == '&' || (c != '<' && open.empty()))
                {
                    // Text: only inside the root, and references only of the kinds XML defines.
                    if (open.empty() || !reference())
                        return Problem::malformed;
                    continue;
                }

                if (c != '<')
                {
                    ++p;
                    continue;
                }

                if (startsWith("<!--"))
                {
                    // Comments may appear before, inside and after the root; one that is never
                    // closed fails.
                    if (!skipPast("-->", 4))
                        return Problem::malformed;
                }
                else if (startsWith("<![CDATA["))
                {
                    if (open.empty() || !skipPast("]]>", 9))
                        return Problem::malformed;
                }
                else if (startsWith("<!"))
                {
                    // Any other "<!" is a document type or declaration; refusing it means no
                    // entity is ever defined.
                    return Problem::documentType;
                }
                else if (startsWith("<?"))
                {
                    // Processing instructions are allowed only before or after the root.
                    if (!open.empty())
                        return Problem::instructionInElement;
                    if (!skipPast("?>", 2))
                        return Problem::malformed;
                }
                else if (startsWith("</"))
                {
                    if (!endTag())
                        return Problem::malformed;
                    // Closing the last open element completes the root.
                    if (open.empty())
                        rootSeen = true;
                }
                else
                {
                    // A second root, or an element after the root was closed.
                    if (rootSeen && open.empty())
                        return Problem::malformed;

                    bool empty = false;
                    if (!startTag(empty))
                        return Problem::malformed;

                    // A self-closing tag pushes nothing but still counts a level. With maxNesting
                    // 32, it passes when 31 are open (32 levels) and fails when 32 are open. At
                    // top level it is the whole root.
                    if (empty)
                    {
                        if (open.empty())
                            rootSeen = true;
                        else if (int(open.size()) + 1 > maxNesting)
                            return Problem::tooDeep;
                    }
                    else
                    {
                        if (int(open.size()) + 1 > maxNesting)
                            return Problem::tooDeep;
                        open.push_back(pendingName);
                    }
                }
            }

            // Empty text, text holding only comments, or elements left open all fail here.
            return rootSeen && open.empty() ? Problem::none : Problem::malformed;
        }

    private:
        bool startsWith(const char* ascii) const
        {
            // Compares at most the literal's length; the text's NUL does not match, so near the
            // end this is simply false.
            return juce::CharPointer_ASCII(ascii).compareUpTo(p, int(std::strlen(ascii))) == 0;
        }

        bool skipPast(const char* terminator, int openerLength)
        {
            // Skips the whole opener first, so "<!-->" cannot end on its own dashes; reaching the
            // end of the text without the terminator fails.
            p += openerLength;
            const int length = int(std::strlen(terminator));

            while (!p.isEmpty())
            {
                if (startsWith(terminator))
                {
                    p += length;
                    return true;
                }
                ++p;
            }
            return false;
        }

        void skipSpace()
        {
            while (isSpace(*p))
                ++p;
        }

        bool name(juce::String& result)
        {
            const auto start = p;
            while (isNameChar(*p))
                ++p;

            // An empty name fails; otherwise the name is copied from the range just passed.
            if (p == start)
                return false;

            result = juce::String(start, p);
            return true;
        }

        /** At '&': one entity or character reference that XML itself defines. */
        bool reference()
        {
            ++p;

            if (*p == '#')
            {
                ++p;
                const bool hex = *p == 'x';
                if (hex)
                    ++p;

                juce::int64 code = 0;
                int digits = 0;
                // At most eight digits, so the code fits in int64; a ninth digit leaves p on a
                // digit rather than ';', and the reference fails.
                for (; digits < 8; ++digits, ++p)
                {
                    const int value = hex ? juce::CharacterFunctions::getHexDigitValue(*p)
                                          : (juce::CharacterFunctions::isDigit(*p) ? int(*p - '0') : -1);
                    if (value < 0)
                        break;
                    code = code * (hex ? 16 : 10) + value;
                }

                // E.g. "&#65;" passes; "&#;", "&#65" and "&#xD800;" fail.
                if (digits == 0 || *p != ';' || !isXmlChar(code))
                    return false;
                ++p;
                return true;
            }

            // Only XML's five predefined entities; any other name fails.
            for (const char* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                if (startsWith(entity))
                {
                    p += int(std::strlen(entity));
                    return true;
                }

            return false;
        }

        /** At '<': the name, attributes (each once, each value quoted) and the end of the tag. */
        bool startTag(bool& empty)
        {
            ++p;
            if (!name(pendingName))
                return false;

            attributeNames.clear();

            for (;;)
            {
                // Kept to tell whether space came before the next attribute.
                const auto before = p;
                skipSpace();

                if (*p == '>')
                {
                    ++p;
                    empty = false;
                    return true;
                }

                if (*p == '/')
                {
                    ++p;
                    // The slash must touch the '>': "<a/ >" fails.
                    if (*p != '>')
                        return false;
                    ++p;
                    empty = true;
                    return true;
                }

                // Attributes are set off from the name and from each other by white space.
                juce::String attribute;
                // insert's second is false for a name already seen, so <a x="1" x="2"> fails.
                if (p == before || !name(attribute) || !attributeNames.insert(attribute).second)
                    return false;

                skipSpace();
                if (*p != '=')
                    return false;
                ++p;
                skipSpace();

                const auto quote = *p;
                if (quote != '"' && quote != '\'')
                    return false;
                ++p;

                // The value runs to the same quote, so the other quote may appear inside; a raw
                // '<' or the end of the text fails.
                while (*p != quote)
                {
                    if (p.isEmpty() || *p == '<')
                        return false;

                    if (*p == '&')
                    {
                        if (!reference())
                            return false;
                    }
                    else
                    {
                        ++p;
                    }
                }
                ++p;
            }
        }

        /** At "</": the name of the element last opened. */
        bool endTag()
        {
            p += 2;
            juce::String closing;
            // Must match the innermost open element: "<a><b></a>" fails on b.
            if (!name(closing) || open.empty() || open.back() != closing)
                return false;

            // Space may come before '>', as in "</a >", but nothing else may.
            skipSpace();
            if (*p != '>')
                return false;
            ++p;

            open.pop_back();
            return true;
        }

        juce::String::CharPointerType p;
        const int maxNesting;
        // Names of the elements open now, innermost last; its size is the current depth.
        std::vector<juce::String> open;
        juce::String pendingName;
        std::set<juce::String> attributeNames;
    };
} // namespace

PresetFileSyntax::Problem PresetFileSyntax::check(const juce::String& text, int maxNesting)
{
    return Scanner(text, maxNesting).document();
}

} // namespace qo::core
