/*
 * Checks the frame ProcessorBase puts around a product's DSP hooks, using a RecordingProcessor
 * that logs every prepareDsp block size and every processDsp chunk and adds 1.0 to each sample it
 * sees. Each test calls prepareToPlay before processBlock, as a host does. It then compares the
 * log and the buffer with ramp-filled copies that are bit-identical. The cases cover splitting
 * long blocks, unprepared or empty buffers, tiny prepared sizes, denormal flushing that lasts only
 * while processing, accepted bus layouts and what a host reads from the processor.
 */
#include "core/ProcessorBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
/** Records every call the frame makes into the product's hooks. */
class RecordingProcessor : public qo::core::ProcessorBase
{
public:
    // The parameter layout is empty, so HostFacingIdentity sees only the parameters the base adds
    // itself.
    explicit RecordingProcessor(bool stereoOnly = false)
        : ProcessorBase({ "Recorder", "0.1", 2, stereoOnly }, juce::AudioProcessorValueTreeState::ParameterLayout(), {})
    {
    }

    // There is one entry per processDsp call. The test compares start with offsets into the host's
    // own buffer, which shows that each chunk is processed in place rather than in a copy.
    struct Call
    {
        const float* start;
        int numSamples;
        int numChannels;
        // Read inside the hook, so the test sees the denormal state while processing runs, not
        // after it.
        bool denormalsFlushed;
    };

    // Logged so a test can compare the size the base passes on with each size the host asked for.
    void prepareDsp(double, int blockSize) override { preparedBlockSizes.push_back(blockSize); }

    void processDsp(juce::AudioBuffer<float>& buffer) override
    {
        calls.push_back({ buffer.getReadPointer(0), buffer.getNumSamples(), buffer.getNumChannels(),
                          juce::FloatVectorOperations::areDenormalsDisabled() });
        // Adding 1.0 marks every sample the hook touched. A sample that is skipped or processed
        // twice ends up 1.0 away from the expected value.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::add(buffer.getWritePointer(ch), 1.0f, buffer.getNumSamples());
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    std::vector<int> preparedBlockSizes;
    std::vector<Call> calls;
};

// Fills each channel with i * 1e-3 - ch, so every channel and position holds a different value.
// For example, channel 1, sample 3 holds 0.003 - 1 = -0.997. Two calls with the same sizes give
// bit-identical buffers.
juce::AudioBuffer<float> ramp(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(ch, i, static_cast<float>(i) * 1e-3f - static_cast<float>(ch));
    return buffer;
}

// Compares the bytes with memcmp, so any changed bit counts as a difference. Buffers of different
// shapes also count as different.
bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), sizeof(float) * size_t(a.getNumSamples())) != 0)
            return false;
    return true;
}
} // namespace

// 2000 samples against a prepared size of 512 must split into 512, 512 and 512, then the remainder
// 2000 - 1536 = 464.
TEST(ProcessorBase, SplitsLongBlocksIntoPreparedSizeChunksInPlace)
{
    RecordingProcessor p;
    p.prepareToPlay(48000.0, 512);
    auto buffer = ramp(2, 2000);
    const auto before = ramp(2, 2000);
    juce::MidiBuffer midi;

    p.processBlock(buffer, midi);

    ASSERT_EQ(p.calls.size(), 4u);
    const int expectedSizes[] = { 512, 512, 512, 464 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(p.calls[i].numSamples, expectedSizes[i]);
        EXPECT_EQ(p.calls[i].numChannels, 2);
        // Each chunk must start at the host buffer's own pointer, advanced by 512 for each earlier
        // chunk.
        EXPECT_EQ(p.calls[i].start, buffer.getReadPointer(0) + 512 * int(i)) << "chunk " << i;
    }

    // Every sample went through the hook exactly once.
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 2000; ++s)
            ASSERT_FLOAT_EQ(buffer.getSample(ch, s), before.getSample(ch, s) + 1.0f) << ch << "/" << s;
}

// A block exactly at the prepared size goes through as one call that starts at the buffer itself.
TEST(ProcessorBase, BlocksWithinTheLimitGoThroughWhole)
{
    RecordingProcessor p;
    p.prepareToPlay(44100.0, 512);
    auto buffer = ramp(1, 512);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);

    ASSERT_EQ(p.calls.size(), 1u);
    EXPECT_EQ(p.calls[0].numSamples, 512);
    EXPECT_EQ(p.calls[0].start, buffer.getReadPointer(0));
}

// The hook must not run before any prepareToPlay, on buffers with zero samples or zero channels,
// or after releaseResources. An empty calls log covers all of these cases.
TEST(ProcessorBase, UnpreparedOrEmptyBlocksPassUntouched)
{
    RecordingProcessor p;
    juce::MidiBuffer midi;

    auto unprepared = ramp(2, 300);
    p.processBlock(unprepared, midi);
    EXPECT_TRUE(identical(unprepared, ramp(2, 300)));

    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> noSamples(2, 0);
    juce::AudioBuffer<float> noChannels(0, 64);
    p.processBlock(noSamples, midi);
    p.processBlock(noChannels, midi);

    p.releaseResources();
    auto released = ramp(2, 300);
    p.processBlock(released, midi);
    EXPECT_TRUE(identical(released, ramp(2, 300)));

    EXPECT_TRUE(p.calls.empty());
}

// Host sizes 0 and 1 both prepare the DSP for 1, so chunking never works with a size of zero.
// After a prepare with 0, maxBlockSize is 1, and a 3-sample block goes through as three 1-sample
// chunks.
TEST(ProcessorBase, TinyHostBlockSizesPrepareForSingleSamples)
{
    RecordingProcessor p;
    p.prepareToPlay(48000.0, 0);
    p.prepareToPlay(48000.0, 1);
    p.prepareToPlay(48000.0, 2);
    EXPECT_EQ(p.preparedBlockSizes, (std::vector<int>{ 1, 1, 2 }));

    p.prepareToPlay(48000.0, 0);
    EXPECT_EQ(p.maxBlockSize, 1);
    auto buffer = ramp(2, 3);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    ASSERT_EQ(p.calls.size(), 3u);
    for (auto& c : p.calls)
        EXPECT_EQ(c.numSamples, 1);
}

// Runs once with the host's flushing off and once with it on. Denormals must be disabled inside
// every chunk, and the host's own setting must be back afterwards. 200 samples at 64 split into
// 64, 64, 64 and 8, which makes 4 calls.
TEST(ProcessorBase, FlushesDenormalsOnlyWhileProcessing)
{
    using juce::FloatVectorOperations;
    RecordingProcessor p;
    p.prepareToPlay(48000.0, 64);
    juce::MidiBuffer midi;

    for (const bool flushingBefore : { false, true })
    {
        FloatVectorOperations::disableDenormalisedNumberSupport(flushingBefore);
        auto buffer = ramp(2, 200);
        p.calls.clear();
        p.processBlock(buffer, midi);

        ASSERT_EQ(p.calls.size(), 4u);
        for (const auto& call : p.calls)
            EXPECT_TRUE(call.denormalsFlushed);
        EXPECT_EQ(FloatVectorOperations::areDenormalsDisabled(), flushingBefore);
    }
    // Turns flushing off again so later tests on this thread do not start with it on.
    FloatVectorOperations::disableDenormalisedNumberSupport(false);
}

// The flexible processor takes mono to mono and stereo to stereo, while the stereo-only one takes
// only stereo to stereo. Both refuse mismatched, disabled and 5.1 layouts.
TEST(ProcessorBase, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool flexible, stereoOnly;
    } cases[] = {
        { Set::mono(), Set::mono(), true, false },
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::stereo(), false, false },
        { Set::stereo(), Set::mono(), false, false },
        { Set::disabled(), Set::disabled(), false, false },
        { Set::create5point1(), Set::create5point1(), false, false },
    };

    RecordingProcessor flexible;
    RecordingProcessor stereoOnly(true);

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(flexible.isBusesLayoutSupported(layout), c.flexible) << c.in.getDescription();
        EXPECT_EQ(stereoOnly.isBusesLayoutSupported(layout), c.stereoOnly) << c.in.getDescription();
    }
}

// With an empty layout, the base's bypass parameter must be the last entry in the host-visible
// list, must be the one getBypassParameter returns, and must start off.
TEST(ProcessorBase, HostFacingIdentity)
{
    RecordingProcessor p;
    EXPECT_EQ(p.getName(), "Recorder");
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");

    const auto& params = p.getParameters();
    ASSERT_FALSE(params.isEmpty());
    EXPECT_EQ(params.getLast(), p.getBypassParameter());
    ASSERT_NE(p.bypass, nullptr);
    EXPECT_EQ(p.bypass->getParameterID(), "bypass");
    EXPECT_EQ(p.bypass->getName(100), "Bypass");
    EXPECT_FALSE(p.bypass->get());
}
