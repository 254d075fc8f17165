#include "core/MeterBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
