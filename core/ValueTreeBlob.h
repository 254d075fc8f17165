#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace qo::core
{

/** Guarded reading of JUCE's binary value-tree form from outside bytes (host state blobs).

    juce::ValueTree::readFromStream trusts the counts it reads: a damaged blob can make it loop
    billions of times, reserve gigabytes or recurse until the stack runs out, and a truncated one
    yields half a tree. The whole structure is checked against the bytes first. */
class ValueTreeBlob
{
public:
    ValueTreeBlob() = delete;

    /** True if the bytes hold one complete value tree in the form writeToStream produces
        (trailing bytes after it are allowed). */
    static bool isWellFormed(const void* data, size_t size);

    /** The tree the bytes hold, or an invalid tree if they are not well formed. */
    static juce::ValueTree read(const void* data, size_t size);

    /** True when a name is written and read back as itself: not empty, every character a Unicode
        scalar value other than NUL, held as canonical UTF-8. Names JUCE read from bytes that are
        not UTF-8 can be none of these, and a tree holding one would be saved as bytes that no
        longer read back the same. */
    static bool readsBack(const juce::String& text);

    /** A property value that writes and reads back as itself: an int, a 64-bit int, a bool, a
        finite double, a string that readsBack, binary data, or an array of such values. */
    static bool isPlainValue(const juce::var& value);

    /** Deepest nesting of children and arrays accepted. */
    static constexpr int maxDepth = 64;
};

} // namespace qo::core
