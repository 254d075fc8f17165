/*
 * Checks JUCE's binary value-tree bytes before JUCE parses them, and judges whether names and
 * property values write and read back unchanged. Checker moves a cursor between pos and end,
 * reading each tree's type string, property count, properties, child count and children in that
 * order, and recursing into children and arrays. Each count is checked against the bytes left
 * before anything loops over it. read calls isWellFormed and only then hands the same bytes to
 * juce::ValueTree::readFromData.
 */
#include "core/ValueTreeBlob.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qo::core
{

namespace
{
    // The var stream markers of juce::var::writeToStream.
    enum Marker : uint8_t
    {
        intMarker = 1,
        boolTrueMarker = 2,
        boolFalseMarker = 3,
        doubleMarker = 4,
        stringMarker = 5,
        int64Marker = 6,
        arrayMarker = 7,
        binaryMarker = 8,
    };

    /** Walks the structure without building anything; every count is checked against the bytes left. */
    class Checker
    {
    public:
        Checker(const uint8_t* begin, size_t size) : pos(begin), end(begin + size) {}

        // depth counts both tree nesting and array nesting, so the two together stay within
        // maxDepth; an empty type name is refused.
        bool tree(int depth)
        {
            size_t typeLength = 0;
            if (depth > ValueTreeBlob::maxDepth || !string(typeLength) || typeLength == 0)
                return false;

            int numProperties = 0;
            // Every property needs at least a one-character name, its terminator and a size byte.
            if (!compressedInt(numProperties) || numProperties < 0 || !atLeast(size_t(numProperties) * 3))
                return false;

            for (int i = 0; i < numProperties; ++i)
            {
                size_t nameLength = 0;
                if (!string(nameLength) || nameLength == 0 || !var(depth))
                    return false;
            }

            int numChildren = 0;
            // Every child needs at least a type character, its terminator and two counts.
            if (!compressedInt(numChildren) || numChildren < 0 || !atLeast(size_t(numChildren) * 4))
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (!tree(depth + 1))
                    return false;

            return true;
        }

    private:
        bool atLeast(size_t n) const { return size_t(end - pos) >= n; }

        bool skip(size_t n)
        {
            if (!atLeast(n))
                return false;
            pos += n;
            return true;
        }

        bool string(size_t& length)
        {
            // The search stops at end, so a name with no terminator inside the bytes fails instead
            // of reading past them.
            const auto* terminator = static_cast<const uint8_t*>(std::memchr(pos, 0, size_t(end - pos)));
            if (terminator == nullptr)
                return false;
            length = size_t(terminator - pos);
            pos = terminator + 1;
            return true;
        }

        bool compressedInt(int& value)
        {
            if (!atLeast(1))
                return false;

            // The low seven bits give the byte count and the top bit the sign; bytes 0x82 0x10
            // 0x01 read as two bytes, magnitude 0x0110 = 272, value -272.
            const uint8_t sizeByte = *pos++;
            const int numBytes = sizeByte & 0x7f;

            if (numBytes > 4 || !atLeast(size_t(numBytes)))
                return false;

            uint32_t magnitude = 0;
            for (int i = 0; i < numBytes; ++i)
                magnitude |= uint32_t(pos[i]) << (8 * i);
            pos += numBytes;

            // Bounding the magnitude keeps the negation below and every later size_t conversion
            // within int range.
            if (magnitude > uint32_t(INT32_MAX))
                return false;

            value = (sizeByte & 0x80) != 0 ? -int(magnitude) : int(magnitude);
            return true;
        }

        bool var(int depth)
        {
            int numBytes = 0;
            // Checking the declared size against the bytes left lets the skips in the switch rely
            // on it for string, binary and unknown markers.
            if (!compressedInt(numBytes) || numBytes < 0 || !atLeast(size_t(numBytes)))
                return false;

            // A size of zero holds no marker at all and stands for an empty var.
            if (numBytes == 0)
                return true;

            const auto* payloadEnd = pos + numBytes;
            const uint8_t marker = *pos++;
            // The marker byte is part of numBytes: a size of 5 with intMarker leaves a payload of
            // 4 and is accepted, while a size of 3 leaves 2 and is refused.
            const size_t payload = size_t(numBytes - 1);

            switch (marker)
            {
            case intMarker:
                return payload == 4 && skip(4);
            case int64Marker:
            case doubleMarker:
                return payload == 8 && skip(8);
            case boolTrueMarker:
            case boolFalseMarker:
                return payload == 0;
            case stringMarker:
            case binaryMarker:
                return skip(payload);
            case arrayMarker:
                return array(depth, payloadEnd);
            default:
                // Unknown markers are passed over by their declared size rather than refused.
                return skip(payload);
            }
        }

        bool array(int depth, const uint8_t* payloadEnd)
        {
            if (depth + 1 > ValueTreeBlob::maxDepth)
                return false;

            const auto* outerEnd = end;
            // Narrowing end to the array's payload keeps the elements from reading past it; the
            // outer end is restored whether or not they pass.
            end = payloadEnd;

            int count = 0;
            // Each element needs at least its own size byte, so count cannot exceed the bytes left
            // in the payload.
            bool ok = compressedInt(count) && count >= 0 && atLeast(size_t(count));

            for (int i = 0; ok && i < count; ++i)
                ok = var(depth + 1);

            // Bytes left over inside the array payload also make it malformed.
            ok = ok && pos == payloadEnd;
            end = outerEnd;
            return ok;
        }

        const uint8_t* pos;
        const uint8_t* end;
    };
} // namespace

bool ValueTreeBlob::isWellFormed(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;

    Checker checker(static_cast<const uint8_t*>(data), size);
    return checker.tree(0);
}

bool ValueTreeBlob::readsBack(const juce::String& text)
{
    if (text.isEmpty())
        return false;

    // JUCE keeps the bytes it read; an overlong or broken sequence among them decodes to other
    // characters (NUL, a surrogate) than a writer would encode. Only the canonical form is kept.
    juce::String canonical;
    for (auto c = text.getCharPointer(); !c.isEmpty();)
    {
        const auto ch = c.getAndAdvance();
        // These are the decoded characters an overlong or broken UTF-8 sequence can produce; any
        // one of them fails the name.
        if (ch == 0 || uint32_t(ch) > 0x10ffff || (ch >= 0xd800 && ch <= 0xdfff))
            return false;
        canonical += ch;
    }

    // Re-encoding and comparing the bytes catches input that decodes cleanly but was not written
    // in canonical form.
    return std::strcmp(canonical.toRawUTF8(), text.toRawUTF8()) == 0;
}

bool ValueTreeBlob::isPlainValue(const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return true;
    if (value.isDouble())
        return std::isfinite(static_cast<double>(value));
    if (value.isString())
        return value.toString().isEmpty() || readsBack(value.toString());
    if (value.isBinaryData())
        return true;
    if (const auto* array = value.getArray())
        return std::all_of(array->begin(), array->end(), [](const juce::var& v) { return isPlainValue(v); });
    return false;
}

juce::ValueTree ValueTreeBlob::read(const void* data, size_t size)
{
    // Parsing only after the full check keeps readFromData from acting on damaged or truncated
    // bytes; either case returns an invalid tree.
    if (!isWellFormed(data, size))
        return {};

    return juce::ValueTree::readFromData(data, size);
}

} // namespace qo::core
