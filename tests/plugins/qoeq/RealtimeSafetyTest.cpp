/*
 * Uses RealtimeGuard, which counts the heap allocations and lock acquisitions made while it lives,
 * to check that processBlock does neither. The first test shows the guard does see a vector
 * growing, a JUCE heap block, a std::mutex and a JUCE CriticalSection. The rest cover the steady
 * state with blocks at the prepared size and longer, the analyzer tap listening and full, the
 * bypass on, every parameter moved including NaNs as a host may send them, and an LV2 build
 * alternating processBlock with processBlockBypassed.
 */
#include "../../RealtimeGuard.h"
#include "plugins/qoeq/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

using qo::plugins::qoeq::Processor;
namespace ParameterIds = qo::plugins::qoeq::ParameterIds;

TEST(RealtimeSafety, GuardSeesAllocationsAndLocks)
{
    {
        RealtimeGuard guard;
        std::vector<float> grown;
        grown.resize(1000);
        EXPECT_GE(guard.allocations(), 1);
        EXPECT_EQ(guard.locks(), 0);
    }
    {
        // The heap block exists before the guard, so only the malloc is counted.
        juce::HeapBlock<float> block;
        RealtimeGuard guard;
        block.malloc(64);
        EXPECT_GE(guard.allocations(), 1);
    }
    {
        std::mutex mutex;
        RealtimeGuard guard;
        mutex.lock();
        mutex.unlock();
        EXPECT_GE(guard.locks(), 1);
    }
    {
        juce::CriticalSection section;
        RealtimeGuard guard;
        const juce::ScopedLock scoped(section);
        EXPECT_GE(guard.locks(), 1);
        // Taking a CriticalSection counts as a lock and allocates nothing.
        EXPECT_EQ(guard.allocations(), 0);
    }
}

TEST(RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    Processor p;
    auto& st = p.stateManager;
    // Every band is set away from its default so all filters do work in the measured blocks.
    for (auto [id, value] : { std::pair{ ParameterIds::hpf, 80.0f },
                              { ParameterIds::lowGain, 3.0f },
                              { ParameterIds::midGain, -4.0f },
                              { ParameterIds::midFreq, 2000.0f },
                              { ParameterIds::highGain, 6.0f } })
        st.parameterFor(id)->setValueNotifyingHost(st.parameterFor(id)->convertTo0to1(value));

    p.setPlayConfigDetails(2, 2, 48000.0, 512);
    p.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> aligned(2, 512);
    // 2000 samples is longer than the 512 prepared and not a multiple of it.
    juce::AudioBuffer<float> split(2, 2000);
    juce::MidiBuffer midi;
    juce::Random random(7);
    for (auto* buffer : { &aligned, &split })
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer->getNumSamples(); ++i)
                buffer->setSample(ch, i, random.nextFloat() * 2.0f - 1.0f);

    for (auto* buffer : { &aligned, &split })
    {
        RealtimeGuard guard;
        // Twenty blocks of each size under one guard.
        for (int i = 0; i < 20; ++i)
            p.processBlock(*buffer, midi);
        EXPECT_EQ(guard.allocations(), 0) << buffer->getNumSamples() << "-sample blocks";
        EXPECT_EQ(guard.locks(), 0) << buffer->getNumSamples() << "-sample blocks";
    }

    // An editor's spectrum analyzer listening to both points, and the tap full.
    p.analyzerTap.listen(qo::plugins::qoeq::AnalyzerSources::both);
    for (auto* buffer : { &aligned, &split })
    {
        RealtimeGuard guard;
        // 80 blocks so the analyzer tap fills up while the guard watches.
        for (int i = 0; i < 80; ++i)
            p.processBlock(*buffer, midi);
        EXPECT_EQ(guard.allocations(), 0) << "analyzer listening, " << buffer->getNumSamples() << "-sample blocks";
        EXPECT_EQ(guard.locks(), 0) << "analyzer listening, " << buffer->getNumSamples() << "-sample blocks";
    }
    // Popping a full capacity from the output source proves the blocks really reached the tap
    // while no allocation or lock was counted.
    std::vector<float> taken(size_t(qo::plugins::qoeq::AnalyzerTap::capacity));
    EXPECT_EQ(p.analyzerTap.pop(qo::plugins::qoeq::AnalyzerTap::output, taken.data(), int(taken.size())),
              qo::plugins::qoeq::AnalyzerTap::capacity)
        << "the audio thread copied the blocks";
    p.analyzerTap.listen(qo::plugins::qoeq::AnalyzerSources::off);

    // Toggling bypass is part of the steady state too.
    st.parameterFor("bypass")->setValueNotifyingHost(1.0f);
    RealtimeGuard guard;
    for (int i = 0; i < 20; ++i)
        p.processBlock(split, midi);
    EXPECT_EQ(guard.allocations(), 0);
    EXPECT_EQ(guard.locks(), 0);
}

TEST(RealtimeSafety, MovingEveryParameterNeitherAllocatesNorLocks)
{
    Processor p;
    auto& st = p.stateManager;
    p.setPlayConfigDetails(2, 2, 48000.0, 512);
    p.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    juce::Random random(3);
    // NaN is sent raw to the parameter, not converted, so it reaches the raw values unchanged.
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Each block moves one parameter: in and out of the high-pass, gains end to end, a NaN as a
    // host may send it, the bypass on and off; so redesigns, glides and fades all run.
    struct Move
    {
        const char* id;
        float plain[3];
    };
    const Move moves[] = {
        { ParameterIds::hpf, { 20.0f, 300.0f, 80.0f } },    { ParameterIds::lowGain, { -12.0f, 12.0f, nan } },
        { ParameterIds::midGain, { 12.0f, nan, -12.0f } },  { ParameterIds::midFreq, { 8000.0f, 200.0f, nan } },
        { ParameterIds::highGain, { nan, -12.0f, 12.0f } }, { "bypass", { 1.0f, 0.0f, 1.0f } }
    };

    long allocations = 0, locks = 0;
    int nanSeen = 0;
    for (int round = 0; round < 3; ++round)
        for (const auto& move : moves)
        {
            auto* parameter = st.parameterFor(move.id);
            const float plain = move.plain[round];
            // Outside the guard: the host's side of a parameter change may lock (JUCE's listeners).
            parameter->setValueNotifyingHost(std::isnan(plain) ? nan : parameter->convertTo0to1(plain));
            // Counts moves where the raw value read back is NaN, so the test can confirm the NaN
            // case happened.
            nanSeen += std::isnan(st.apvts.getRawParameterValue(move.id)->load()) ? 1 : 0;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(c, i, random.nextFloat() * 2.0f - 1.0f);

            // The guard covers only processBlock, after the host-side change.
            RealtimeGuard guard;
            p.processBlock(buffer, midi);
            allocations += guard.allocations();
            locks += guard.locks();
        }

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_GT(nanSeen, 0) << "a NaN must reach the raw values for this test to mean anything";
}

TEST(RealtimeSafety, TheLv2EnabledPortNeitherAllocatesNorLocks)
{
    // The next processor is built as if under the LV2 wrapper; the type is reset at once so later
    // processors are not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    Processor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    p.setPlayConfigDetails(2, 2, 48000.0, 512);
    p.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;

    // The port moves every few blocks; the switch records each move and bypasses at once.
    RealtimeGuard guard;
    for (int i = 0; i < 40; ++i)
    {
        // Five blocks processed, five bypassed, in turn: blocks 35 to 39 are bypassed, so the
        // processor ends bypassed.
        if ((i / 5) % 2 == 0)
            p.processBlock(buffer, midi);
        else
            p.processBlockBypassed(buffer, midi);
    }
    EXPECT_EQ(guard.allocations(), 0);
    EXPECT_EQ(guard.locks(), 0);
    EXPECT_TRUE(p.isBypassed());
}
