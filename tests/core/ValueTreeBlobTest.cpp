/*
 * Tests ValueTreeBlob, a checking reader for the binary trees that juce::ValueTree::writeToStream
 * produces, and Lv2StateText's check on JUCE base64 state text. Trees that JUCE writes must read
 * back as equivalent. Every truncation, any count too large for the bytes that follow, and nesting
 * past maxDepth must fail isWellFormed and make read return an invalid tree. The Lv2StateText test
 * gives isSafeToDecode size prefixes that do or do not fit the characters after the dot.
 */
#include "core/ValueTreeBlob.h"
#include "core/Lv2StateText.h"

#include <gtest/gtest.h>

#include <string>

using qo::core::ValueTreeBlob;

namespace
{
juce::MemoryBlock bytesOf(const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    return out.getMemoryBlock();
}

// Holds an int, a double, a string, a bool, a 64-bit int, a nested array, a binary block and a
// void value, plus a child with its own child. The reader has to walk each of these to match the
// tree.
juce::ValueTree richTree()
{
    juce::ValueTree root("PARAMS");
    root.setProperty("i", 7, nullptr);
    root.setProperty("d", 1.5, nullptr);
    root.setProperty("s", "text", nullptr);
    root.setProperty("b", true, nullptr);
    root.setProperty("l", juce::int64(1) << 40, nullptr);
    root.setProperty("a", juce::Array<juce::var>{ 1, "two", juce::Array<juce::var>{ 3.0 } }, nullptr);
    root.setProperty("m", juce::var(juce::MemoryBlock("xyz", 3)), nullptr);
    root.setProperty("v", juce::var(), nullptr);
    juce::ValueTree child("PARAM");
    child.setProperty("id", "hpf", nullptr);
    child.appendChild(juce::ValueTree("DEEPER"), nullptr);
    root.appendChild(child, nullptr);
    return root;
}

/** A type name followed by hand-written counts. */
juce::MemoryBlock crafted(std::initializer_list<uint8_t> afterType)
{
    juce::MemoryOutputStream out;
    // writeString ends the name with a terminator, so the bytes passed in land where the property
    // count is read.
    out.writeString("PARAMS");
    for (auto b : afterType)
        out.writeByte(char(b));
    return out.getMemoryBlock();
}
} // namespace

TEST(ValueTreeBlob, ReadsWhatJuceWrites)
{
    const auto tree = richTree();
    auto bytes = bytesOf(tree);

    ASSERT_TRUE(ValueTreeBlob::isWellFormed(bytes.getData(), bytes.getSize()));
    EXPECT_TRUE(ValueTreeBlob::read(bytes.getData(), bytes.getSize()).isEquivalentTo(tree));

    // read stops at the end of the tree, so bytes after it do not change the result.
    bytes.append("trailing", 8);
    EXPECT_TRUE(ValueTreeBlob::read(bytes.getData(), bytes.getSize()).isEquivalentTo(tree));
}

TEST(ValueTreeBlob, RejectsEveryTruncation)
{
    const auto bytes = bytesOf(richTree());
    // Every prefix shorter than the whole, down to zero bytes, must fail. No count or length may
    // lead the reader past the size it was given.
    for (size_t n = 0; n < bytes.getSize(); ++n)
        EXPECT_FALSE(ValueTreeBlob::isWellFormed(bytes.getData(), n)) << n;
}

TEST(ValueTreeBlob, RejectsCountsTheBytesCannotHold)
{
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = {
        // Counts like these make juce::ValueTree::readFromStream loop or reserve for billions of entries.
        { "2^31-1 properties", crafted({ 4, 0xff, 0xff, 0xff, 0x7f, 0 }) },
        { "2^31-1 children", crafted({ 0, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "negative children", crafted({ 0, 0x81, 5 }) },
        { "five-byte count", crafted({ 5, 1, 0, 0, 0, 0, 0 }) },
        { "property of 2^30 bytes", crafted({ 1, 1, 'x', 0, 4, 0, 0, 0, 0x40, 8, 0 }) },
        { "array of 2^31-1 items", crafted({ 1, 1, 'x', 0, 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 }) },
        { "int of wrong size", crafted({ 1, 1, 'x', 0, 1, 3, 1, 0, 0, 0 }) },
        { "empty property name", crafted({ 1, 1, 0, 0, 0 }) },
        { "empty type", juce::MemoryBlock("\0\0\0", 3) },
    };

    for (const auto& c : cases)
    {
        // Each blob must fail both checks: read returns an invalid tree here, not whatever part it
        // got through.
        EXPECT_FALSE(ValueTreeBlob::isWellFormed(c.bytes.getData(), c.bytes.getSize())) << c.what;
        EXPECT_FALSE(ValueTreeBlob::read(c.bytes.getData(), c.bytes.getSize()).isValid()) << c.what;
    }
}

TEST(ValueTreeBlob, LimitsNesting)
{
    // Each loop step hangs one more child below the last, so depth children give depth plus one
    // levels.
    const auto nested = [](int depth)
    {
        juce::ValueTree root("T");
        auto at = root;
        for (int i = 0; i < depth; ++i)
        {
            juce::ValueTree child("T");
            at.appendChild(child, nullptr);
            at = child;
        }
        return bytesOf(root);
    };

    // maxDepth passes and one more fails, which pins the limit exactly.
    const auto ok = nested(ValueTreeBlob::maxDepth);
    const auto tooDeep = nested(ValueTreeBlob::maxDepth + 1);
    EXPECT_TRUE(ValueTreeBlob::isWellFormed(ok.getData(), ok.getSize()));
    EXPECT_FALSE(ValueTreeBlob::isWellFormed(tooDeep.getData(), tooDeep.getSize()));

    // Deep enough to exhaust the stack of an unguarded recursive reader.
    juce::MemoryOutputStream deep;
    // Each step writes a type "T" with no properties and one child, and no step ever closes a
    // level. The check must refuse this without following all 200000 levels.
    for (int i = 0; i < 200000; ++i)
    {
        deep.writeString("T");
        deep.writeCompressedInt(0);
        deep.writeCompressedInt(1);
    }
    EXPECT_FALSE(ValueTreeBlob::isWellFormed(deep.getData(), deep.getDataSize()));
}

TEST(Lv2StateText, OnlyASizeItsCharactersHoldReachesJucesDecoder)
{
    juce::MemoryBlock blob;
    // Appends one byte per step, so JUCE's text starts with the size 300 and the characters after
    // the dot hold exactly 300 bytes.
    for (int i = 0; i < 300; ++i)
        blob.append(&i, 1);
    const auto good = blob.toBase64Encoding();
    // Only the characters after the dot are kept, so each case can put its own size in front.
    const auto data = good.fromFirstOccurrenceOf(".", false, false);

    const struct
    {
        const char* what;
        juce::String text;
        bool safe;
    } cases[] = {
        { "as JUCE writes it", good, true },
        { "smaller than the data", "100." + data, true },
        { "empty state", "0.", true },
        { "minus one", "-1." + data, false },
        { "all bits of 32", "4294967295." + data, false },
        { "two gigabytes", "2000000000." + data, false },
        { "beyond 64 bits", "99999999999999999999." + data, false },
        { "one byte more than the characters hold", "301." + data, false },
        { "no size", "." + data, false },
        { "no dot", "300", false },
        { "spaces before the size", " 300." + data, false },
        { "a character JUCE's alphabet lacks", "300." + data.replaceSection(5, 1, "/"), false },
    };

    // A size up to what the characters hold passes, so 100 and 0 are safe. 301, a negative size,
    // overflowing sizes, a missing or padded size, and a character outside JUCE's alphabet are
    // not.
    for (const auto& c : cases)
        EXPECT_EQ(qo::core::Lv2StateText::isSafeToDecode(c.text.toRawUTF8(), c.text.getNumBytesAsUTF8()), c.safe)
            << c.what;

    // The host hands over the bytes with their terminator; what follows it is not the string's.
    std::string withTail(good.toRawUTF8());
    // The size counts the terminator and the bytes after it. The result must come from the text up
    // to the terminator alone.
    withTail.push_back('\0');
    withTail += "junk";
    EXPECT_TRUE(qo::core::Lv2StateText::isSafeToDecode(withTail.data(), withTail.size()));
    // A null pointer is refused even with a size that is not zero.
    EXPECT_FALSE(qo::core::Lv2StateText::isSafeToDecode(nullptr, 10));
}
