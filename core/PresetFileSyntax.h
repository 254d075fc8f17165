#pragma once

#include <juce_core/juce_core.h>

namespace qo::core
{

/** The markup of a preset file, checked by XML's own rules before JUCE's parser sees the text.

    JUCE's parser recurses once per element, expands entities a document type declares without
    bound, and quietly ends an element at an attribute value it cannot read (or ignores what follows
    the root), so a damaged file would load with some values silently at their defaults. A file
    that passes this check is one JUCE reads whole. */
class PresetFileSyntax
{
public:
    PresetFileSyntax() = delete;

    enum class Problem
    {
        none,
        /** A document type declaration (or any other "<!" markup but comments and CDATA): presets
            never need one, and its entities could take the parser minutes. */
        documentType,
        /** A processing instruction inside an element: presets never hold one, and JUCE's parser
            loops without end on one followed by text. Before and after the root they are read. */
        instructionInElement,
        /** Elements nested deeper than the limit. */
        tooDeep,
        /** Not well-formed: a broken tag or attribute, unbalanced or mismatched tags, an unknown
            entity, no root, text, a second root or other content after it. */
        malformed
    };

    /** Checks decoded text (no byte-order mark) in one pass, without recursion or allocation
        proportional to the nesting. Pure; any thread. */
    static Problem check(const juce::String& text, int maxNesting);
};

} // namespace qo::core
