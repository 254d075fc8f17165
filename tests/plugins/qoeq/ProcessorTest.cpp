/*
 * Checks the processor's parameters as a host sees them: order, ids, names, ranges, steps,
 * defaults and texts, the frequency knobs' travel, and that the parameter view's snapshot follows
 * each parameter exactly. EqParameters is also built on incomplete and mistyped layouts, where it
 * must throw a logic_error naming the offending id in quotes. The last test has an audio thread
 * call processBlock without pause while the test thread sets parameters, saves and restores state
 * and reads the meters, as a host would on its own threads.
 */
#include "plugins/qoeq/Processor.h"
#include "../../PlainValues.h"
#include "tests/BareProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>

using qo::plugins::qoeq::Processor;

namespace
{
// Converts a plain value to the normalised position and asks the parameter for its text there; a
// maximum length of 0 leaves the text whole.
juce::String textAt(juce::RangedAudioParameter& p, float plain)
{
    return p.getText(p.convertTo0to1(plain), 0);
}
} // namespace

TEST(EqParameters, LayoutAsTheHostSeesIt)
{
    Processor p;
    const struct
    {
        const char* id;
        const char* name;
        float min, max, interval, defaultValue;
        const char* defaultText;
    } expected[] = {
        { "hpf", "HPF", 20.0f, 500.0f, 0.1f, 20.0f, "off" },
        { "lowGain", "Low", -12.0f, 12.0f, 0.01f, 0.0f, "0.0 dB" },
        { "midGain", "Mid", -12.0f, 12.0f, 0.01f, 0.0f, "0.0 dB" },
        { "midFreq", "Mid Freq", 200.0f, 8000.0f, 0.1f, 1000.0f, "1.0 kHz" },
        { "highGain", "High", -12.0f, 12.0f, 0.01f, 0.0f, "0.0 dB" },
    };

    const auto& params = p.getParameters();
    // Five float parameters in order, then the bypass; the index is what a host stores for
    // automation.
    ASSERT_EQ(params.size(), 6);

    for (int i = 0; i < 5; ++i)
    {
        const auto& e = expected[i];
        auto* param = dynamic_cast<juce::AudioParameterFloat*>(params[i]);
        ASSERT_NE(param, nullptr) << e.id;
        EXPECT_EQ(param->getParameterID(), e.id);
        EXPECT_EQ(param->getVersionHint(), 1) << e.id;
        EXPECT_EQ(param->getName(100), e.name);
        EXPECT_EQ(param->range.start, e.min) << e.id;
        EXPECT_EQ(param->range.end, e.max) << e.id;
        EXPECT_FLOAT_EQ(param->range.interval, e.interval) << e.id;
        EXPECT_FLOAT_EQ(param->get(), e.defaultValue) << e.id;
        EXPECT_EQ(param->getCurrentValueAsText(), e.defaultText) << e.id;
        EXPECT_TRUE(param->isAutomatable());
        EXPECT_EQ(param->getLabel(), "");
    }

    // The sixth parameter is the processor's bypass parameter, with its own id.
    EXPECT_EQ(params[5], p.getBypassParameter());
    EXPECT_EQ(dynamic_cast<juce::AudioProcessorParameterWithID*>(params[5])->paramID, "bypass");
    EXPECT_EQ(p.getName(), "QoEQ");
    EXPECT_EQ(p.config.version, QOEQ_VERSION);
    EXPECT_EQ(p.config.stateVersion, 2);
    EXPECT_FALSE(p.config.stereoOnly);
    EXPECT_EQ(p.getLatencySamples(), 0);
}

TEST(EqParameters, FrequencyTravelAndTexts)
{
    Processor p;
    auto& hpf = *p.stateManager.parameterFor("hpf");
    auto& midFreq = *p.stateManager.parameterFor("midFreq");

    // The knobs are skewed geometrically: the hpf's midpoint is √(20 × 500) = 100 Hz and midFreq's
    // is √(200 × 8000) ≈ 1264.9 Hz.
    EXPECT_NEAR(hpf.convertFrom0to1(0.5f), 100.0f, 0.05f);
    EXPECT_NEAR(midFreq.convertFrom0to1(0.5f), std::sqrt(200.0f * 8000.0f), 0.05f);
    EXPECT_NEAR(hpf.convertFrom0to1(0.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(midFreq.convertFrom0to1(1.0f), 8000.0f, 1e-3f);

    // Only the bottom of the hpf range reads "off"; 20.1 already shows as "20 Hz", rounded to
    // whole hertz.
    EXPECT_EQ(textAt(hpf, 20.0f), "off");
    EXPECT_EQ(textAt(hpf, 20.1f), "20 Hz");
    EXPECT_EQ(textAt(hpf, 500.0f), "500 Hz");
    // 999.9 stays in hertz although it rounds to "1000 Hz"; from 1000 the text switches to
    // kilohertz with one decimal.
    EXPECT_EQ(textAt(midFreq, 999.9f), "1000 Hz");
    EXPECT_EQ(textAt(midFreq, 1000.0f), "1.0 kHz");
    EXPECT_EQ(textAt(midFreq, 200.0f), "200 Hz");
}

TEST(EqParameters, TheSnapshotFollowsTheParameters)
{
    using qo::plugins::qoeq::EqValues;
    Processor p;
    auto& view = p.parameters;
    const struct
    {
        const char* id;
        juce::AudioParameterFloat& parameter;
        float EqValues::*value;
        float defaultValue;
    } cases[] = {
        { "hpf", view.hpf, &EqValues::hpf, 20.0f },
        { "lowGain", view.lowGain, &EqValues::lowGain, 0.0f },
        { "midGain", view.midGain, &EqValues::midGain, 0.0f },
        { "midFreq", view.midFreq, &EqValues::midFreq, 1000.0f },
        { "highGain", view.highGain, &EqValues::highGain, 0.0f },
    };

    for (const auto& c : cases)
    {
        // The view's references are the same objects the state manager holds, not copies.
        EXPECT_EQ(&c.parameter, p.stateManager.parameterFor(c.id)) << c.id;
        // Exactly, not nearly: the filters of an untouched plug-in run at the defaults.
        EXPECT_EQ(view.snapshot().*c.value, c.defaultValue) << c.id;
        // Moving each parameter to three quarters of its travel must show in the next snapshot at
        // the matching plain value.
        c.parameter.setValueNotifyingHost(0.75f);
        EXPECT_FLOAT_EQ(view.snapshot().*c.value, c.parameter.convertFrom0to1(0.75f)) << c.id;
    }
}

// A layout without one of the five, or with one of another type, is a build mistake: it must
// not run on a made-up value.
TEST(EqParameters, AMissingOrMistypedParameterIsRefusedByName)
{
    using qo::plugins::qoeq::EqParameters;
    namespace Ids = qo::plugins::qoeq::ParameterIds;
    const char* const ids[] = { Ids::hpf, Ids::lowGain, Ids::midGain, Ids::midFreq, Ids::highGain };

    for (const bool mistyped : { false, true })
        for (const char* wrong : ids)
        {
            const auto label = juce::String(wrong) + (mistyped ? " as a switch" : " missing");
            juce::AudioProcessorValueTreeState::ParameterLayout layout;
            // Builds every parameter but the wrong one, which is either left out or added as a
            // bool under the same id.
            for (const char* id : ids)
                if (id != wrong)
                    layout.add(std::make_unique<juce::AudioParameterFloat>(
                        juce::ParameterID{ id, 1 }, id, juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f));
                else if (mistyped)
                    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{ id, 1 }, id, false));

            qo::test::BareProcessor owner;
            // A tree on a bare owner, so only EqParameters' own checks are exercised.
            juce::AudioProcessorValueTreeState tree(owner, nullptr, "PARAMS", std::move(layout));
            try
            {
                EqParameters view(tree);
                ADD_FAILURE() << label << ": accepted";
            }
            catch (const std::logic_error& e)
            {
                // The id is searched with its quotes so it is found as a whole name in the
                // message.
                EXPECT_NE(std::string(e.what()).find(std::string("\"") + wrong + "\""), std::string::npos)
                    << label << ": " << e.what();
            }
        }

    // The whole layout is accepted.
    qo::test::BareProcessor owner;
    // The processor's own layout must pass the same checks.
    juce::AudioProcessorValueTreeState tree(owner, nullptr, "PARAMS", Processor::createParameterLayout());
    EXPECT_NO_THROW(EqParameters view(tree));
}

// A host saves, restores and automates on its own threads while the audio thread runs; the
// sanitizer builds run this to see the threads' shared data.
TEST(AudioAndMessageThreads, StatesSavedWhileAudioRunsHoldTheValuesSet)
{
    using qo::test::plain;
    using qo::test::setPlain;
    namespace ParameterIds = qo::plugins::qoeq::ParameterIds;

    Processor p;
    constexpr int blockSize = 256;
    // Prepared for stereo at 48 kHz in 256-sample blocks before the audio thread starts calling
    // processBlock.
    p.setPlayConfigDetails(2, 2, 48000.0, blockSize);
    p.prepareToPlay(48000.0, blockSize);

    std::atomic<bool> stop{ false };
    std::atomic<long> blocks{ 0 };
    // Stands in for the host's audio thread, processing a sine block after block until stop is
    // set.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(ch, i, 0.5f * std::sin(0.05f * static_cast<float>(i + ch)));
                p.processBlock(buffer, midi);
                blocks.fetch_add(1);
            }
        });

    auto& bypass = *p.stateManager.parameterFor("bypass");
    for (int round = 0; round < 40; ++round)
    {
        // lowGain steps through −12 to +12 dB (round 0 gives −12, round 24 gives 12, round 25
        // wraps to −12); midFreq climbs 150 Hz per round, reaching 6050 Hz by round 39.
        setPlain(p, ParameterIds::lowGain, static_cast<float>(round % 25 - 12));
        setPlain(p, ParameterIds::midFreq, 200.0f + 150.0f * static_cast<float>(round));
        // Bypass is on every third round, so saves happen in both states.
        bypass.setValueNotifyingHost(round % 3 == 0 ? 1.0f : 0.0f);
        const float gain = plain(p, ParameterIds::lowGain);
        const float frequency = plain(p, ParameterIds::midFreq);

        // Saves, moves both parameters away, then restores; the saved values must come back while
        // audio keeps running.
        juce::MemoryBlock saved;
        p.getStateInformation(saved);
        setPlain(p, ParameterIds::lowGain, 0.0f);
        setPlain(p, ParameterIds::midFreq, 1000.0f);
        p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));

        EXPECT_FLOAT_EQ(plain(p, ParameterIds::lowGain), gain) << "round " << round;
        EXPECT_FLOAT_EQ(plain(p, ParameterIds::midFreq), frequency) << "round " << round;

        // What a meter does on its timer.
        for (auto* meter : { &p.inputMeter, &p.outputMeter })
            EXPECT_TRUE(std::isfinite(meter->peak[0].exchange(0.0f)) && std::isfinite(meter->rms[1].exchange(0.0f)));

        // Let the audio thread run between rounds, whatever the machine's speed.
        for (const long before = blocks.load(); blocks.load() < before + 2;)
            std::this_thread::yield();
    }

    // With 40 rounds each waiting for two more blocks, at least 80 blocks must have run.
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), 80);
}
