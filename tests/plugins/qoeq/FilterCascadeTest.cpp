/*
 * Checks each vectorised FilterCascade kernel against FilterCascade::processScalar, the per-sample
 * reference, by running identical noise through two sets of four SvfFilter stages and comparing
 * outputs and per-channel states as raw bytes. Before every block, runBlock copies the cascade's
 * coefficients into the reference stages but keeps the reference's own states, so only the order
 * of arithmetic can make the two sides differ. design and redesign draw new random coefficients at
 * block boundaries, and blockLength and the inline draws give awkward block lengths. A
 * parameterised suite covers each path the machine can run. A last test checks processGliding:
 * stages that did not move match still processing, and a glide from each stage's own shape equals
 * no glide.
 */
#include "plugins/qoeq/FilterCascade.h"
#include "plugins/qoeq/StageDesign.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <vector>

using qo::plugins::qoeq::EqValues;
using qo::plugins::qoeq::FilterCascade;
using qo::plugins::qoeq::StageDesign;
using qo::plugins::qoeq::SvfFilter;

namespace
{
// Draws a random design for one stage: one of six types, a frequency of 10 × 2000^u for u in [0,
// 1), which spreads 10 Hz to 20 kHz evenly in octaves (u = 0.5 gives about 447 Hz), q from 0.3 to
// 2.3 and gain from −12 to +12 dB.
void design(SvfFilter& f, std::mt19937& rng)
{
    static const SvfFilter::Type types[] = { SvfFilter::highPass,  SvfFilter::lowShelf, SvfFilter::bell,
                                             SvfFilter::highShelf, SvfFilter::lowPass,  SvfFilter::allPass };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    f.setTypeAndFrequency(types[rng() % 6], 10.0f * std::pow(2000.0f, unit(rng)));
    f.q = 0.3f + 2.0f * unit(rng);
    f.gainDb = -12.0f + 24.0f * unit(rng);
    // Runs last so the coefficients come from the final type, frequency, q and gain set above.
    f.updateCoefficients();
}

/** One block through the cascade on path and through the reference: the reference stages first
    take the cascade's coefficients and keep their own states. */
void runBlock(std::array<SvfFilter, 4>& fast, std::array<SvfFilter, 4>& slow, int numStages,
              std::vector<float> (&fastData)[2], std::vector<float> (&slowData)[2], int numChannels, int pos, int block,
              FilterCascade::Path path)
{
    // Assigning whole stages would also copy the cascade's states and hide any divergence; saving
    // and restoring the reference's states lets each side keep its own history from block to
    // block.
    for (int s = 0; s < 4; ++s)
    {
        const auto states = slow[s].states;
        slow[s] = fast[s];
        slow[s].states = states;
    }

    // The cascade calls take arrays of stage and channel pointers; offsetting by pos makes each
    // block process its slice of the long buffers in place.
    SvfFilter* fastStages[] = { &fast[0], &fast[1], &fast[2], &fast[3] };
    SvfFilter* slowStages[] = { &slow[0], &slow[1], &slow[2], &slow[3] };
    float* fastCh[] = { fastData[0].data() + pos, fastData[1].data() + pos };
    float* slowCh[] = { slowData[0].data() + pos, slowData[1].data() + pos };

    FilterCascade::process(fastStages, numStages, fastCh, numChannels, block, path);
    // The same stages, inputs and coefficients through the reference, so any difference in output
    // or state comes from the kernel.
    FilterCascade::processScalar(slowStages, numStages, slowCh, numChannels, block);
}
} // namespace

// Uses only the default path from best(), across two sample rates, mono and stereo, and three or
// four stages, with a fixed seed so every run sees the same noise and designs.
TEST(FilterCascade, FastPathMatchesTheScalarOrderBitForBit)
{
    std::mt19937 rng(99);
    std::normal_distribution<float> noise(0.0f, 0.3f);

    for (const double sampleRate : { 44100.0, 96000.0 })
        for (const int numChannels : { 1, 2 })
            for (const int numStages : { 3, 4 })
            {
                std::array<SvfFilter, 4> fast, slow;
                for (int s = 0; s < 4; ++s)
                {
                    // Both copies are prepared for two channels of state, even in the mono cases.
                    fast[s].prepare(sampleRate, 2);
                    slow[s].prepare(sampleRate, 2);
                }

                std::vector<float> fastData[2], slowData[2];
                const int total = 40000;
                for (int c = 0; c < 2; ++c)
                {
                    fastData[c].resize(total);
                    for (auto& x : fastData[c])
                        x = noise(rng);
                    // Exact zeros of both signs are placed in the noise; memcmp tells +0 from −0
                    // where == would not, so a kernel that loses the sign of zero fails.
                    fastData[c][100] = 0.0f;
                    fastData[c][101] = -0.0f;
                    slowData[c] = fastData[c];
                }

                // Block sizes shorter than the pipeline's depth included; new designs between blocks.
                for (int pos = 0; pos < total;)
                {
                    // One draw in three gives a block of 1 to 8 samples, the rest 1 to 700, each
                    // clipped to what is left of the 40000.
                    const int block = std::min(total - pos, int(rng() % 3 == 0 ? 1 + rng() % 8 : 1 + rng() % 700));
                    // New designs for all four stages every block; the reference receives them
                    // through runBlock's copy.
                    for (auto& f : fast)
                        design(f, rng);
                    runBlock(fast, slow, numStages, fastData, slowData, numChannels, pos, block, FilterCascade::best());

                    for (int s = 0; s < 4; ++s)
                        for (int c = 0; c < 2; ++c)
                        {
                            // All four stages are checked even when only three run, so a kernel
                            // that touched the unused stage's state would also fail here.
                            ASSERT_EQ(std::memcmp(&fast[s].states[c], &slow[s].states[c], sizeof(SvfFilter::State)), 0)
                                << "stage " << s << " channel " << c << " after sample " << pos + block;
                        }
                    pos += block;
                }

                // Outputs are compared once at the end over the whole signal; the states were
                // already compared after each block.
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(std::memcmp(fastData[c].data(), slowData[c].data(), sizeof(float) * total), 0)
                        << "fs " << sampleRate << ", " << numChannels << " ch, " << numStages << " stages, channel "
                        << c;
            }
}

namespace
{
// Names a path for the skip messages, the recorded property and the parameterised test names; "?"
// covers a value outside the three listed.
const char* nameOf(FilterCascade::Path path)
{
    switch (path)
    {
    case FilterCascade::Path::scalar:
        return "scalar";
    case FilterCascade::Path::sse:
        return "sse";
    case FilterCascade::Path::avx2:
        return "avx2";
    }
    return "?";
}

/** New coefficients for the four stages, three ways: the equaliser's own designs from random
    settings, random designs of every filter type, and those with random output mixes. */
void redesign(std::array<SvfFilter, 4>& stages, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Each call chooses one of the three kinds of design with equal chance.
    switch (rng() % 3)
    {
    case 0:
    {
        // Random settings across the processor's parameter ranges: 20 to 500, three gains of ±12
        // dB, and 200 × 40^u, which spans 200 to 8000 in octaves.
        const EqValues settings{ 20.0f + 480.0f * unit(rng), -12.0f + 24.0f * unit(rng), -12.0f + 24.0f * unit(rng),
                                 200.0f * std::pow(40.0f, unit(rng)), -12.0f + 24.0f * unit(rng) };
        StageDesign::apply(settings, stages[0], stages[1], stages[2], stages[3]);
        break;
    }
    case 1:
        for (auto& f : stages)
            design(f, rng);
        break;
    default:
        for (auto& f : stages)
        {
            design(f, rng);
            // Overwrites the design's output mix with values in [−2, 2), so the kernels are also
            // checked with mixes no filter type sets.
            f.m0 = -2.0f + 4.0f * unit(rng);
            f.m1 = -2.0f + 4.0f * unit(rng);
            f.m2 = -2.0f + 4.0f * unit(rng);
        }
        break;
    }
}

/** Block lengths: mostly short (1, 2, shorter than the pipeline's fill, not a multiple of four),
    some long. */
int blockLength(std::mt19937& rng)
{
    // Each of the four ranges is drawn with equal chance, so three blocks in four are at most 80
    // samples long.
    switch (rng() % 4)
    {
    case 0:
        return 1 + int(rng() % 2);
    case 1:
        return 1 + int(rng() % 9);
    case 2:
        return 1 + int(rng() % 80);
    default:
        return 1 + int(rng() % 700);
    }
}

// Counts subnormal output samples, which shows whether the silent tails reached the range where
// flush-to-zero matters.
bool isDenormal(float x)
{
    return x != 0.0f && std::fpclassify(x) == FP_SUBNORMAL;
}

// An empty fixture, there so TEST_P can take the path as its parameter.
class FilterCascadePath : public testing::TestWithParam<FilterCascade::Path>
{
};
} // namespace

// Every kernel this machine can run against the per-sample reference: outputs and states compared
// as bits after every block, with new coefficients at every block boundary, with and without
// flush-to-zero, through noise and into long silent tails that decay into the denormal range.
TEST_P(FilterCascadePath, MatchesTheScalarOrderBitForBit)
{
    const auto path = GetParam();
    // A path this processor cannot execute is skipped, not failed; the line on standard output
    // shows the skip in plain test logs as well.
    if (!FilterCascade::available(path))
    {
        std::cout << "[ path     ] " << nameOf(path) << ": not available on this machine, skipped\n";
        GTEST_SKIP() << nameOf(path) << " is not available on this machine";
    }
    std::cout << "[ path     ] " << nameOf(path) << ": ran" << (path == FilterCascade::best() ? " (the default)" : "")
              << "\n";
    RecordProperty("path", nameOf(path));

    // Fixed seed, so failures can be reproduced block for block.
    std::mt19937 rng(2024);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    int blocks = 0;

    for (const bool flushToZero : { false, true })
        for (const int numChannels : { 1, 2 })
            for (const int numStages : { 3, 4 })
            {
                // Optional so the scope that disables denormals exists only in the flush-to-zero
                // rounds and ends with each loop body, restoring the previous mode.
                std::optional<juce::ScopedNoDenormals> noDenormals;
                if (flushToZero)
                    noDenormals.emplace();

                std::array<SvfFilter, 4> fast, slow;
                // Only the cascade's stages are prepared; the reference takes everything but its
                // states from them in runBlock.
                for (auto& f : fast)
                    f.prepare(48000.0, 2);

                // Noise with exact zeros of both signs, then silence long enough for the states of
                // every stage to decay past the smallest normal float.
                const int sounding = 6000, total = 60000;
                // 6000 sounding samples followed by 54000 of silence per channel.
                std::vector<float> fastData[2], slowData[2];
                for (int c = 0; c < 2; ++c)
                {
                    fastData[c].assign(total, 0.0f);
                    for (int i = 0; i < sounding; ++i)
                        fastData[c][size_t(i)] = noise(rng);
                    fastData[c][100] = 0.0f;
                    fastData[c][101] = -0.0f;
                    slowData[c] = fastData[c];
                }

                const auto label = [&]
                {
                    return std::string(nameOf(path)) + (flushToZero ? ", flush-to-zero, " : ", ") +
                           std::to_string(numChannels) + " ch, " + std::to_string(numStages) + " stages";
                };

                int denormalOutputs = 0;
                // blocks counts every block over all eight combinations, for the report at the
                // end.
                for (int pos = 0; pos < total; ++blocks)
                {
                    const int block = std::min(total - pos, blockLength(rng));
                    // The silent tail keeps one design per stretch so that its decay runs its course.
                    if (pos < sounding || rng() % 64 == 0)
                        redesign(fast, rng);
                    runBlock(fast, slow, numStages, fastData, slowData, numChannels, pos, block, path);
                    const float* fastCh[] = { fastData[0].data() + pos, fastData[1].data() + pos };
                    const float* slowCh[] = { slowData[0].data() + pos, slowData[1].data() + pos };

                    for (int c = 0; c < 2; ++c)
                    {
                        // Here outputs are compared after every block, along with the states of
                        // all four stages on both channels.
                        ASSERT_EQ(std::memcmp(fastCh[c], slowCh[c], sizeof(float) * size_t(block)), 0)
                            << label() << ", channel " << c << ", block of " << block << " at " << pos;
                        for (int s = 0; s < 4; ++s)
                            ASSERT_EQ(std::memcmp(&fast[s].states[size_t(c)], &slow[s].states[size_t(c)],
                                                  sizeof(SvfFilter::State)),
                                      0)
                                << label() << ", stage " << s << ", channel " << c << " after sample " << pos + block;
                    }
                    // Only channel 0 of the cascade's output is counted.
                    for (int i = 0; i < block; ++i)
                        denormalOutputs += isDenormal(fastCh[0][i]) ? 1 : 0;
                    pos += block;
                }

                // The tails must really have reached the range where flush-to-zero makes a difference.
                if (flushToZero)
                    EXPECT_EQ(denormalOutputs, 0) << label();
                else
                    EXPECT_GT(denormalOutputs, 0) << label();
            }

    // Adds the block count to gtest's XML report.
    RecordProperty("blocks", blocks);
    std::cout << "[ path     ] " << nameOf(path) << ": " << blocks << " blocks, 0 mismatches\n";
}

// The scalar path is processScalar itself: the reference, not a case.
INSTANTIATE_TEST_SUITE_P(Paths, FilterCascadePath, testing::Values(FilterCascade::Path::sse, FilterCascade::Path::avx2),
                         [](const testing::TestParamInfo<FilterCascade::Path>& info)
                         { return std::string(nameOf(info.param)); });

// Checks 200 random trials of three 100-sample blocks in stereo through all four stages.
TEST(FilterCascade, AGlideLandsOnItsTargetAndAStillStageIsUntouched)
{
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    constexpr int block = 100;

    for (int trial = 0; trial < 200; ++trial)
    {
        std::array<SvfFilter, 4> gliding, reference;
        // Each stage's shape before stage 1 is redesigned; the glide runs from these to the
        // current designs.
        SvfFilter::Shape from[4];
        for (int s = 0; s < 4; ++s)
        {
            gliding[s].prepare(48000.0, 2);
            design(gliding[s], rng);
            from[s] = gliding[s].shape();
        }
        // Stage 1 moves; the others keep their design.
        design(gliding[1], rng);
        // The reference takes designs and states as they stand before any audio runs.
        reference = gliding;

        std::vector<float> a[2], b[2];
        for (int c = 0; c < 2; ++c)
        {
            a[c].resize(3 * block);
            for (auto& x : a[c])
                x = noise(rng);
            b[c] = a[c];
        }

        SvfFilter* glidingStages[] = { &gliding[0], &gliding[1], &gliding[2], &gliding[3] };
        SvfFilter* referenceStages[] = { &reference[0], &reference[1], &reference[2], &reference[3] };
        float* aCh[] = { a[0].data(), a[1].data() };
        float* bCh[] = { b[0].data(), b[1].data() };

        // The glide's block, then still blocks: the stages that did not move and everything after
        // the glide run exactly as the still design does (the reference starts from the same
        // states after the glide).
        FilterCascade::processGliding(glidingStages, from, 4, aCh, 2, block);
        // Stage 0 kept its design and is first in the chain, so alone through the reference it
        // sees the same input as in the glide and must end with the same state.
        SvfFilter* onlyStage0[] = { &reference[0] };
        FilterCascade::processScalar(onlyStage0, 1, bCh, 2, block);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(gliding[0].states[size_t(c)].ic1eq, reference[0].states[size_t(c)].ic1eq) << trial;
        // Later stages were fed the output of stage 1's glide, which still processing cannot
        // reproduce, so the reference takes their states instead.
        for (int s = 1; s < 4; ++s)
            reference[s].states = gliding[s].states;

        // The remaining 200 samples through the default path and through the reference, now from
        // the same states.
        float* aRest[] = { a[0].data() + block, a[1].data() + block };
        float* bRest[] = { b[0].data() + block, b[1].data() + block };
        FilterCascade::process(glidingStages, 4, aRest, 2, 2 * block);
        FilterCascade::processScalar(referenceStages, 4, bRest, 2, 2 * block);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(a[c].data() + block, b[c].data() + block, sizeof(float) * 2 * block), 0) << trial;

        // A glide from every stage's own shape is no glide at all.
        for (int c = 0; c < 2; ++c)
            std::copy(a[c].begin(), a[c].begin() + block, b[c].begin());
        // b's first block was overwritten with a's, so both sides start from the same input; a
        // glide whose start shapes equal the current shapes must produce the still result exactly.
        FilterCascade::processGliding(glidingStages,
                                      std::array<SvfFilter::Shape, 4>{ gliding[0].shape(), gliding[1].shape(),
                                                                       gliding[2].shape(), gliding[3].shape() }
                                          .data(),
                                      4, aCh, 2, block);
        FilterCascade::processScalar(referenceStages, 4, bCh, 2, block);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(a[c].data(), b[c].data(), sizeof(float) * block), 0) << trial;
    }
}
