#include "plugins/qoeq/Processor.h"
#include "../../PlainValues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using qo::plugins::qoeq::Processor;

namespace
{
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

    EXPECT_EQ(params[5], p.getBypassParameter());
    EXPECT_EQ(dynamic_cast<juce::AudioProcessorParameterWithID*>(params[5])->paramID, "bypass");
    EXPECT_EQ(p.getName(), "QoEQ");
    EXPECT_EQ(p.config.version, "1.0.0");
    EXPECT_EQ(p.config.stateVersion, 2);
    EXPECT_FALSE(p.config.stereoOnly);
    EXPECT_EQ(p.getLatencySamples(), 0);
}

TEST(EqParameters, FrequencyTravelAndTexts)
{
    Processor p;
    auto& hpf = *p.stateManager.parameterFor("hpf");
    auto& midFreq = *p.stateManager.parameterFor("midFreq");

    EXPECT_NEAR(hpf.convertFrom0to1(0.5f), 100.0f, 0.05f);
    EXPECT_NEAR(midFreq.convertFrom0to1(0.5f), std::sqrt(200.0f * 8000.0f), 0.05f);
    EXPECT_NEAR(hpf.convertFrom0to1(0.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(midFreq.convertFrom0to1(1.0f), 8000.0f, 1e-3f);

    EXPECT_EQ(textAt(hpf, 20.0f), "off");
    EXPECT_EQ(textAt(hpf, 20.1f), "20 Hz");
    EXPECT_EQ(textAt(hpf, 500.0f), "500 Hz");
    EXPECT_EQ(textAt(midFreq, 999.9f), "1000 Hz");
    EXPECT_EQ(textAt(midFreq, 1000.0f), "1.0 kHz");
    EXPECT_EQ(textAt(midFreq, 200.0f), "200 Hz");
}

TEST(EqParameters, RawValuesFollowTheParameters)
{
    Processor p;
    auto& st = p.stateManager;
    const struct
    {
        const char* id;
        std::atomic<float>* raw;
        float defaultValue;
    } raws[] = {
        { "hpf", p.hpfValue, 20.0f },          { "lowGain", p.lowGainValue, 0.0f },
        { "midGain", p.midGainValue, 0.0f },   { "midFreq", p.midFreqValue, 1000.0f },
        { "highGain", p.highGainValue, 0.0f },
    };

    for (const auto& [id, raw, defaultValue] : raws)
    {
        ASSERT_NE(raw, nullptr) << id;
        // Exactly, not nearly: the filters of an untouched plug-in run at the defaults.
        EXPECT_EQ(raw->load(), defaultValue) << id;
        auto* param = st.parameterFor(id);
        param->setValueNotifyingHost(0.75f);
        EXPECT_FLOAT_EQ(raw->load(), param->convertFrom0to1(0.75f)) << id;
    }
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
    p.setPlayConfigDetails(2, 2, 48000.0, blockSize);
    p.prepareToPlay(48000.0, blockSize);

    std::atomic<bool> stop{ false };
    std::atomic<long> blocks{ 0 };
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
        setPlain(p, ParameterIds::lowGain, static_cast<float>(round % 25 - 12));
        setPlain(p, ParameterIds::midFreq, 200.0f + 150.0f * static_cast<float>(round));
        bypass.setValueNotifyingHost(round % 3 == 0 ? 1.0f : 0.0f);
        const float gain = plain(p, ParameterIds::lowGain);
        const float frequency = plain(p, ParameterIds::midFreq);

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

    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), 80);
}
