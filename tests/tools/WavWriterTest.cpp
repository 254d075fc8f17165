/*
 * Checks the WAV writer in two ways: writing through TestAudio at each supported bit depth and
 * reading the file back for its sample format and length, and calling WavWriter::create directly
 * to see who owns the stream afterwards.
 */
#include "tools/WavWriter.h"
#include "tests/tools/TestAudio.h"

#include <gtest/gtest.h>

using qo::tests::TestAudio;
using qo::tools::WavWriter;

TEST(WavWriter, SampleFormatPerBitDepth)
{
    const struct
    {
        int bits;
        bool isFloat;
    } cases[] = { { 16, false }, { 24, false }, { 32, true } };

    const auto signal = TestAudio::makeSignal(2, 480, 48000.0, 3);
    // The same temporary file is written over by each case, and the final float check reuses it.
    const juce::TemporaryFile file(".wav");

    for (const auto& c : cases)
    {
        ASSERT_TRUE(TestAudio::write(file.getFile(), signal, 48000.0, c.bits)) << c.bits;
        const auto read = TestAudio::read(file.getFile());
        ASSERT_TRUE(read.has_value()) << c.bits;
        EXPECT_EQ(read->bitsPerSample, c.bits);
        EXPECT_EQ(read->isFloat, c.isFloat) << c.bits;
        EXPECT_EQ(read->buffer.getNumSamples(), signal.getNumSamples()) << c.bits;
    }

    // Only float carries the samples unchanged.
    ASSERT_TRUE(TestAudio::write(file.getFile(), signal, 48000.0, 32));
    EXPECT_EQ(TestAudio::describeDifference(TestAudio::read(file.getFile())->buffer, signal), "");
}

TEST(WavWriter, StreamOwnership)
{
    const struct
    {
        int bits;
        bool created;
    } cases[] = { { 32, true }, { 16, true }, { 12, false } };

    for (const auto& c : cases)
    {
        auto memory = std::make_unique<juce::MemoryOutputStream>();
        // The raw pointer is kept so the test can later check whether the stream stayed with the
        // caller.
        auto* raw = memory.get();
        // create takes a unique_ptr to the base OutputStream by reference, so the
        // MemoryOutputStream is moved into that type first.
        std::unique_ptr<juce::OutputStream> stream = std::move(memory);
        const auto writer = WavWriter::create(stream, 44100.0, 2, c.bits);

        EXPECT_EQ(writer != nullptr, c.created) << c.bits;
        // The stream goes to the writer, or stays with the caller for another try.
        EXPECT_EQ(stream.get(), c.created ? nullptr : raw) << c.bits;
    }
}
