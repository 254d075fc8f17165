#include "plugins/qoeq/FilterCascade.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

using qo::plugins::qoeq::FilterCascade;
using qo::plugins::qoeq::SvfFilter;

namespace
{
void design(SvfFilter& f, std::mt19937& rng)
{
    static const SvfFilter::Type types[] = { SvfFilter::highPass,  SvfFilter::lowShelf, SvfFilter::bell,
                                             SvfFilter::highShelf, SvfFilter::lowPass,  SvfFilter::allPass };
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    f.setTypeAndFrequency(types[rng() % 6], 10.0f * std::pow(2000.0f, unit(rng)));
    f.q = 0.3f + 2.0f * unit(rng);
    f.gainDb = -12.0f + 24.0f * unit(rng);
    f.updateCoefficients();
}
} // namespace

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
                    fastData[c][100] = 0.0f;
                    fastData[c][101] = -0.0f;
                    slowData[c] = fastData[c];
                }

                // Block sizes shorter than the pipeline's depth included; new designs between blocks.
                for (int pos = 0; pos < total;)
                {
                    const int block = std::min(total - pos, int(rng() % 3 == 0 ? 1 + rng() % 8 : 1 + rng() % 700));
                    for (int s = 0; s < 4; ++s)
                    {
                        design(fast[s], rng);
                        const auto states = slow[s].states;
                        slow[s] = fast[s];
                        slow[s].states = states;
                    }

                    SvfFilter* fastStages[] = { &fast[0], &fast[1], &fast[2], &fast[3] };
                    SvfFilter* slowStages[] = { &slow[0], &slow[1], &slow[2], &slow[3] };
                    float* fastCh[] = { fastData[0].data() + pos, fastData[1].data() + pos };
                    float* slowCh[] = { slowData[0].data() + pos, slowData[1].data() + pos };

                    FilterCascade::process(fastStages, numStages, fastCh, numChannels, block);
                    FilterCascade::processScalar(slowStages, numStages, slowCh, numChannels, block);

                    for (int s = 0; s < 4; ++s)
                        for (int c = 0; c < 2; ++c)
                        {
                            ASSERT_EQ(std::memcmp(&fast[s].states[c], &slow[s].states[c], sizeof(SvfFilter::State)), 0)
                                << "stage " << s << " channel " << c << " after sample " << pos + block;
                        }
                    pos += block;
                }

                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(std::memcmp(fastData[c].data(), slowData[c].data(), sizeof(float) * total), 0)
                        << "fs " << sampleRate << ", " << numChannels << " ch, " << numStages << " stages, channel "
                        << c;
            }
}
