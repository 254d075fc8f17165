/*
 * Checks the tap that copies the mean of a block's channels into a ring of fixed capacity per
 * point (input and output), but only for the points being listened to, and lets a consumer pop
 * them in order. Block builds two-channel data with a known mean, and popAll drains everything a
 * point holds. The tests cover five things: listening controls what gets copied; overflow drops
 * the excess and reports the gap once; listening again or discarding clears what was left; pops
 * take the oldest samples first; and a consumer thread sees every sample in order while another
 * thread pushes.
 */
#include "plugins/qoeq/AnalyzerTap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using qo::plugins::qoeq::AnalyzerSources;
using qo::plugins::qoeq::AnalyzerTap;

namespace
{
/** A block of two channels: left holds base + i, right base + i + 2, so their mean is base + i + 1. */
struct Block
{
    // For example, Block(4) holds left 0,1,2,3 and right 2,3,4,5, so the tap should yield 1,2,3,4.
    explicit Block(int n, float base = 0.0f) : left(size_t(n)), right(size_t(n))
    {
        for (int i = 0; i < n; ++i)
        {
            left[size_t(i)] = base + float(i);
            right[size_t(i)] = base + float(i) + 2.0f;
        }
    }

    // The pointers are refreshed on each call, so they always point at this Block's current
    // vectors. They are valid only while the Block lives.
    const float* const* channels()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }

    std::vector<float> left, right;
    const float* pointers[2] = {};
};

// The buffer is twice the capacity, so a single pop takes everything the ring can hold. It is then
// cut to the count that pop returns.
std::vector<float> popAll(AnalyzerTap& tap, AnalyzerTap::Point point)
{
    std::vector<float> out(size_t(AnalyzerTap::capacity) * 2);
    out.resize(size_t(tap.pop(point, out.data(), int(out.size()))));
    return out;
}
} // namespace

TEST(AnalyzerTap, CopiesTheMeanOfTheChannelsOnlyWhileListenedTo)
{
    AnalyzerTap tap;
    Block block(4);
    const std::vector<float> mean{ 1, 2, 3, 4 };

    EXPECT_EQ(tap.listening(), AnalyzerSources::off);
    tap.push(AnalyzerTap::input, block.channels(), 2, 4);
    tap.push(AnalyzerTap::output, block.channels(), 2, 4);
    EXPECT_TRUE(popAll(tap, AnalyzerTap::input).empty()) << "nobody listens: nothing is copied";

    const struct
    {
        AnalyzerSources sources;
        bool input, output;
    } cases[] = { { AnalyzerSources::input, true, false },
                  { AnalyzerSources::output, false, true },
                  { AnalyzerSources::both, true, true },
                  { AnalyzerSources::off, false, false } };
    for (const auto& c : cases)
    {
        tap.listen(c.sources);
        EXPECT_EQ(tap.listening(), c.sources);
        tap.push(AnalyzerTap::input, block.channels(), 2, 4);
        tap.push(AnalyzerTap::output, block.channels(), 2, 4);
        EXPECT_EQ(popAll(tap, AnalyzerTap::input), c.input ? mean : std::vector<float>{}) << int(c.sources);
        EXPECT_EQ(popAll(tap, AnalyzerTap::output), c.output ? mean : std::vector<float>{}) << int(c.sources);
    }

    // A mono block is its own mean; empty blocks and blocks without channels add nothing.
    tap.listen(AnalyzerSources::input);
    // With one channel, only left (0,1,2) is read. The pushes with zero channels and with zero
    // samples must add nothing after it.
    tap.push(AnalyzerTap::input, block.channels(), 1, 3);
    tap.push(AnalyzerTap::input, block.channels(), 0, 3);
    tap.push(AnalyzerTap::input, block.channels(), 2, 0);
    EXPECT_EQ(popAll(tap, AnalyzerTap::input), (std::vector<float>{ 0, 1, 2 }));
}

TEST(AnalyzerTap, DropsWhatDoesNotFitAndStartsAfreshWhenListenedToAgain)
{
    AnalyzerTap tap;
    tap.listen(AnalyzerSources::output);
    // big fills all but ten slots. more starts at capacity, so its means are capacity+1 onwards,
    // and only the first ten (ending at capacity+10) fit.
    Block big(AnalyzerTap::capacity - 10), more(30, float(AnalyzerTap::capacity));
    tap.push(AnalyzerTap::output, big.channels(), 2, AnalyzerTap::capacity - 10);
    tap.push(AnalyzerTap::output, more.channels(), 2, 30);

    auto got = popAll(tap, AnalyzerTap::output);
    ASSERT_EQ(got.size(), size_t(AnalyzerTap::capacity)) << "full, and the rest dropped";
    EXPECT_EQ(got.back(), float(AnalyzerTap::capacity) + 10.0f) << "the first ten of the later block fit";
    // The consumer hears of the gap once: what comes after it does not join what came before.
    EXPECT_TRUE(tap.takeDropped(AnalyzerTap::output));
    EXPECT_FALSE(tap.takeDropped(AnalyzerTap::output));
    EXPECT_FALSE(tap.takeDropped(AnalyzerTap::input));

    // Samples left over from an earlier listening are not shown as new.
    tap.push(AnalyzerTap::output, more.channels(), 2, 30);
    // Going through off and then listening again must throw away the thirty samples still held
    // from before.
    tap.listen(AnalyzerSources::off);
    tap.listen(AnalyzerSources::both);
    EXPECT_TRUE(popAll(tap, AnalyzerTap::output).empty());
    tap.push(AnalyzerTap::output, more.channels(), 2, 5);
    tap.discard(AnalyzerTap::output);
    EXPECT_TRUE(popAll(tap, AnalyzerTap::output).empty());

    // Partial pops take the oldest first.
    Block ramp(6);
    tap.push(AnalyzerTap::output, ramp.channels(), 2, 6);
    float two[2];
    // ramp's means are 1..6. Popping two takes 1 and 2, leaving 3..6, and a negative count pops
    // nothing.
    ASSERT_EQ(tap.pop(AnalyzerTap::output, two, 2), 2);
    EXPECT_EQ(two[0], 1.0f);
    EXPECT_EQ(popAll(tap, AnalyzerTap::output), (std::vector<float>{ 3, 4, 5, 6 }));
    EXPECT_EQ(tap.pop(AnalyzerTap::output, two, -1), 0);
}

TEST(AnalyzerTap, AConsumerThreadGetsEverySampleInOrderWhileTheAudioThreadWrites)
{
    AnalyzerTap tap;
    tap.listen(AnalyzerSources::input);
    constexpr int blocks = 4000, blockSize = 64;
    std::atomic<long> consumed{ 0 };
    std::atomic<bool> gaveUp{ false };

    // The audio thread never overfills the ring here, so nothing may be lost.
    std::thread audio(
        [&]
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (int b = 0; b < blocks && !gaveUp; ++b)
            {
                // The producer waits until the next block fits: pushed minus consumed must stay at
                // or below capacity - blockSize. The deadline sets gaveUp so that neither thread
                // waits forever.
                while (long(b) * blockSize - consumed.load() > AnalyzerTap::capacity - blockSize)
                {
                    if (std::chrono::steady_clock::now() > deadline)
                        gaveUp = true;
                    if (gaveUp)
                        return;
                    std::this_thread::yield();
                }
                // Each block starts at b * blockSize, so the means run 1, 2, 3, … without a break
                // across blocks. This matches expected on the consumer's side.
                Block block(blockSize, float(b * blockSize));
                tap.push(AnalyzerTap::input, block.channels(), 2, blockSize);
            }
        });

    std::vector<float> got(1000);
    float expected = 1.0f;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (consumed < long(blocks) * blockSize && !HasFailure() && !gaveUp)
    {
        const int n = tap.pop(AnalyzerTap::input, got.data(), int(got.size()));
        for (int i = 0; i < n && !HasFailure(); ++i, expected += 1.0f)
            EXPECT_EQ(got[size_t(i)], expected) << "after " << consumed << " samples";
        consumed += n;
        if (std::chrono::steady_clock::now() > deadline)
            gaveUp = true;
    }
    // This releases the producer when the consumer stopped early, for example on a failure, so
    // join cannot hang.
    gaveUp = true;
    audio.join();
    EXPECT_EQ(consumed, long(blocks) * blockSize) << "every sample, once";
}
