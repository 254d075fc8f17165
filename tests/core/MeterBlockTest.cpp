#include "core/MeterBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

TEST(MeterBlock, ANonFiniteSampleReadsAsAnInfiniteClip)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    // Positions in the vector part (lanes of both halves of an 8-sample step) and in the tail.
    struct Case
    {
        float value;
        int position;
    };
    const Case cases[] = { { nan, 0 }, { nan, 3 }, { nan, 5 }, { nan, 17 }, { inf, 2 }, { inf, 6 }, { -inf, 17 } };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer(2, 18);
        buffer.clear();
        buffer.setSample(0, 1, 0.25f);
        buffer.setSample(0, c.position, c.value);
        buffer.setSample(1, 9, 0.5f);

        qo::core::MeterBlock block;
        block.measure(buffer);
        const auto label = juce::String(c.value) + " at " + juce::String(c.position);
        EXPECT_EQ(block.peak[0].load(), inf) << label;
        EXPECT_EQ(block.rms[0].load(), inf) << label;
        EXPECT_TRUE(block.clipped.load()) << label;
        EXPECT_EQ(block.peak[1].load(), 0.5f) << label << ": the other channel keeps its own level";

        // Later finite blocks cannot lower it; only the reader does.
        buffer.clear();
        buffer.setSample(0, 4, 0.1f);
        block.measure(buffer);
        EXPECT_EQ(block.peak[0].load(), inf) << label;
    }
}

} // namespace

namespace
{
/** The levels as the contract defines them, written out plainly. */
qo::core::MeterBlock::Levels definedLevels(const float* x, int n)
{
    double partial[8] = {};
    float peak = 0.0f;
    const int vectorPart = n / 8 * 8;
    for (int i = 0; i < vectorPart; ++i)
        partial[i % 8] += static_cast<double>(x[i] * x[i]);
    double sum = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
                 ((partial[4] + partial[5]) + (partial[6] + partial[7]));
    for (int i = vectorPart; i < n; ++i)
        sum += static_cast<double>(x[i] * x[i]);
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(x[i]));
    return { peak, sum };
}
} // namespace

// Every path (the baseline one, and the AVX2 one where this CPU has it) against the definition,
// to the bit, over lengths around the 8-sample steps, at levels from loud to denormal.
TEST(MeterBlock, LevelsAreTheSameBitsOnEveryPath)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> x(1100);

    for (const float scale : { 1.0f, 1000.0f, 1e-20f, 1e-40f })
        for (const int n : { 0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 512, 1037 })
            for (const bool withAvx2 : { false, true })
            {
                for (auto& v : x)
                    v = noise(rng) * scale;
                const auto expected = definedLevels(x.data(), n);
                const auto got = qo::core::MeterBlock::levels(x.data(), n, withAvx2);
                const auto label = "scale " + std::to_string(scale) + ", " + std::to_string(n) + " samples" +
                                   (withAvx2 ? ", AVX2 where available" : ", baseline");
                EXPECT_EQ(std::memcmp(&got.peak, &expected.peak, sizeof(float)), 0) << label;
                EXPECT_EQ(std::memcmp(&got.sumOfSquares, &expected.sumOfSquares, sizeof(double)), 0) << label;
            }

    // measure() takes both channels of a stereo block in one pass where it can.
    for (const int n : { 1, 8, 13, 64, 512, 1037 })
    {
        juce::AudioBuffer<float> buffer(2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, noise(rng) * (c == 0 ? 0.5f : 0.01f));

        qo::core::MeterBlock block;
        block.measure(buffer);
        for (int c = 0; c < 2; ++c)
        {
            const auto expected = definedLevels(buffer.getReadPointer(c), n);
            const auto rms = static_cast<float>(std::sqrt(expected.sumOfSquares / n));
            EXPECT_EQ(block.peak[c].load(), expected.peak) << n << " samples, channel " << c;
            EXPECT_EQ(block.rms[c].load(), rms) << n << " samples, channel " << c;
        }
    }
}
