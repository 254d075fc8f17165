/*
 * Drives the EQ processor through the EqUnderTest harness and checks its audio. It covers bit
 * transparency at neutral settings and each stage's response against textbook values and a
 * trapezoidal state-variable model (svfDb). It also tests corner clamping, channel limits, the
 * bypass crossfade and its state across prepares, the meters, and that every parameter move
 * reaches the filters. Further tests cover bypass under LV2 and the absence of zipper noise,
 * clicks and tails. Responses come from the harness's measurements; bit-level checks compare raw
 * float bytes with sameBits.
 */
#include "EqUnderTest.h"
#include "plugins/qoeq/Processor.h"
#include "plugins/qoeq/StageDesign.h"
#include "tests/SpectrumShare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

using qo::plugins::qoeq::Processor;
namespace ParameterIds = qo::plugins::qoeq::ParameterIds;

namespace
{
constexpr double pi = 3.141592653589793;

using Eq = qo::test::EqUnderTest;

// Uniform noise in [-0.5, 0.5) from a seeded generator, so each seed gives the same buffer on
// every run and a copy can serve as the expected input.
juce::AudioBuffer<float> noise(int channels, int samples, int seed = 1)
{
    juce::AudioBuffer<float> b(channels, samples);
    juce::Random r(seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, r.nextFloat() - 0.5f);
    return b;
}

/** Gain in dB at hz of a trapezoidal state-variable bell or low shelf: the analogue prototype
    at the frequency warped about the corner, as the filter's bilinear form places it. */
double svfDb(bool shelf, double corner, double gainDb, double q, double hz, double fs = 48000.0)
{
    // a = 10^(gain / 40), so a * a is the linear amplitude gain: +9 dB gives a ≈ 1.679 and a * a ≈
    // 2.818.
    const double a = std::pow(10.0, gainDb / 40.0);
    // Frequencies are prewarped with tan(pi f / fs). The shelf's corner is lowered by sqrt(a),
    // which puts its half-gain point on the given corner: there s = j * sqrt(a) and the magnitude
    // works out to a.
    const double g = std::tan(pi * corner / fs) / (shelf ? std::sqrt(a) : 1.0);
    const std::complex<double> s(0.0, std::tan(pi * hz / fs) / g);
    const auto den = s * s + s / q + 1.0;
    // At s = 0 the shelf gives a * a, its full gain, and it tends to 1 (0 dB) for large s.
    const auto num = shelf ? s * s + a / q * s + a * a : s * s + a / q * s + 1.0;
    // At its centre, s = j, the bell gives (a / q) / (1 / (q * a)) = a * a, its full gain, and it
    // tends to 1 far away.
    return 20.0 * std::log10(std::abs(num / (shelf ? den : s * s + s / (q * a) + 1.0)));
}

// Compares the floats as raw bytes, so values count as equal only when every bit matches, not
// merely within rounding.
bool sameBits(const float* a, const float* b, int n)
{
    return std::memcmp(a, b, sizeof(float) * size_t(n)) == 0;
}
} // namespace

TEST(EqProcessing, NeutralSettingsAreBitTransparent)
{
    Eq eq;
    auto signal = noise(2, 5000);
    const auto input = signal;
    // At the harness's default settings the processed noise must come back bit for bit, with the
    // high-pass left out.
    eq.run(signal);
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE(sameBits(signal.getReadPointer(c), input.getReadPointer(c), 5000)) << c;
    EXPECT_FALSE(eq.p.hpfActive);

    // 20.1 Hz is just above the switch-out point, so the high-pass comes in with exactly that
    // corner.
    eq.set(ParameterIds::hpf, 20.1f);
    eq.run(signal);
    EXPECT_TRUE(eq.p.hpfActive);
    EXPECT_FLOAT_EQ(eq.p.hpfFilter.frequency, 20.1f);

    eq.set(ParameterIds::hpf, 20.0f);
    eq.run(signal);
    EXPECT_FALSE(eq.p.hpfActive);
    // Checked on the first channel's first integrator state.
    EXPECT_EQ(eq.p.hpfFilter.states[0].ic1eq, 0.0f) << "switching out clears the high-pass";
}

TEST(EqProcessing, EachStageHasItsTextbookResponse)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        double hz, expectedDb, tolerance;
    };
    // Half gain at a shelf's corner places the low shelf's corner at 100 Hz and the high shelf's
    // at 8 kHz. The high-pass expects 20 * log10(0.707) ≈ -3.01 dB at its corner, and the far-away
    // cases get looser tolerances because 10 Hz and 22 kHz are not infinitely far.
    const Case cases[] = {
        { "high-pass -3 dB at its corner", { { ParameterIds::hpf, 200.0f } }, 200.0, 20.0 * std::log10(0.707), 0.02 },
        { "high-pass passes the top", { { ParameterIds::hpf, 200.0f } }, 10000.0, 0.0, 0.01 },
        { "low shelf full gain far below", { { ParameterIds::lowGain, 9.0f } }, 10.0, 9.0, 0.1 },
        { "low shelf half gain at its corner", { { ParameterIds::lowGain, 9.0f } }, 100.0, 4.5, 0.02 },
        { "low shelf flat far above", { { ParameterIds::lowGain, 9.0f } }, 5000.0, 0.0, 0.02 },
        { "bell peaks at its centre",
          { { ParameterIds::midGain, -7.5f }, { ParameterIds::midFreq, 2500.0f } },
          2500.0,
          -7.5,
          0.01 },
        { "bell flat far away",
          { { ParameterIds::midGain, -7.5f }, { ParameterIds::midFreq, 2500.0f } },
          30.0,
          0.0,
          0.05 },
        { "high shelf full gain far above", { { ParameterIds::highGain, -12.0f } }, 22000.0, -12.0, 0.2 },
        { "high shelf half gain at its corner", { { ParameterIds::highGain, -12.0f } }, 8000.0, -6.0, 0.02 },
        { "high shelf flat far below", { { ParameterIds::highGain, -12.0f } }, 100.0, 0.0, 0.02 },
    };

    for (const auto& c : cases)
    {
        Eq eq;
        for (const auto& [id, value] : c.settings)
            eq.set(id, value);
        // Each case starts from a fresh harness, so only that case's settings differ from the
        // defaults.
        EXPECT_NEAR(eq.responseDb(c.hz), c.expectedDb, c.tolerance) << c.what;
    }

    // Twelve decibels per octave well below the corner.
    Eq eq;
    eq.set(ParameterIds::hpf, 400.0f);
    // 12.04 dB is 20 * log10(4), an amplitude factor of 4 per octave, as a second-order slope
    // gives.
    EXPECT_NEAR(eq.responseDb(50.0) - eq.responseDb(25.0), 12.04, 0.1);
}

TEST(EqProcessing, ShelvesAndBellHaveAQOfPointSeven)
{
    // Off their centres, where the Q shapes the skirt: a Q of 1.0 misses by far more than 0.02 dB.
    const struct
    {
        const char* what;
        const char* id;
        bool shelf;
        double corner, hz;
    } cases[] = {
        { "bell an octave above its centre", ParameterIds::midGain, false, 1000.0, 2000.0 },
        { "low shelf an octave above its corner", ParameterIds::lowGain, true, 100.0, 200.0 },
    };

    for (const auto& c : cases)
    {
        const double expected = svfDb(c.shelf, c.corner, 9.0, 0.7, c.hz);
        // Only the gain is set, so the 1000 Hz and 100 Hz corners are those the processor uses by
        // default. Q 1.0 must differ from Q 0.7 by over 0.2 dB at this point, so that the 0.02 dB
        // check can tell the two apart.
        ASSERT_GT(std::abs(svfDb(c.shelf, c.corner, 9.0, 1.0, c.hz) - expected), 0.2) << c.what;

        Eq eq;
        eq.set(c.id, 9.0f);
        EXPECT_NEAR(eq.responseDb(c.hz), expected, 0.02) << c.what;
    }
}

TEST(EqProcessing, CornersClampAtLowSampleRates)
{
    Eq eq(8000.0);
    eq.set(ParameterIds::midFreq, 5000.0f);
    juce::AudioBuffer<float> block(2, 64);
    block.clear();
    // A silent block is enough, since the design happens as the harness runs.
    eq.run(block);

    // Corners stop at 3920 Hz, 0.49 of the 8 kHz rate: the 5 kHz bell and the high shelf are
    // pulled down to it, while the 100 Hz low shelf lies below and is unchanged.
    EXPECT_FLOAT_EQ(eq.p.highFilter.frequency, 3920.0f);
    EXPECT_FLOAT_EQ(eq.p.midFilter.frequency, 3920.0f);
    EXPECT_FLOAT_EQ(eq.p.lowFilter.frequency, 100.0f);
}

TEST(EqProcessing, OnlyTheFirstTwoChannelsAreProcessed)
{
    // A one-channel harness: the first channel's filter state and meter must change, while the
    // second's stay at zero.
    Eq mono(48000.0, 512, 1);
    mono.set(ParameterIds::lowGain, 6.0f);
    auto monoSignal = noise(1, 3000);
    mono.run(monoSignal);
    EXPECT_NE(mono.p.lowFilter.states[0].ic1eq, 0.0f);
    EXPECT_EQ(mono.p.lowFilter.states[1].ic1eq, 0.0f);
    EXPECT_EQ(mono.p.lowFilter.states[1].ic2eq, 0.0f);
    EXPECT_EQ(mono.p.inputMeter.peak[1].load(), 0.0f);
    EXPECT_GT(mono.p.inputMeter.peak[0].load(), 0.0f);

    // A wider buffer than the buses allow: channels past the second are left alone.
    Eq wide;
    wide.set(ParameterIds::highGain, 6.0f);
    auto signal = noise(3, 2000);
    const auto input = signal;
    wide.run(signal);
    // The third channel is bitwise untouched, while the boosted high shelf changes the second.
    EXPECT_TRUE(sameBits(signal.getReadPointer(2), input.getReadPointer(2), 2000));
    EXPECT_FALSE(sameBits(signal.getReadPointer(1), input.getReadPointer(1), 2000));
}

TEST(EqProcessing, BypassFadesOverThirtyMillisecondsThenIsExact)
{
    // 30 ms at each rate: 48000 * 0.03 = 1440 and 44100 * 0.03 = 1323 samples.
    for (const auto& [fs, fadeLength] : { std::pair{ 48000.0, 1440 }, { 44100.0, 1323 } })
    {
        Eq eq(fs, 480);
        eq.set(ParameterIds::midGain, 9.0f);
        eq.set(ParameterIds::midFreq, 3000.0f);
        // The warm-up gives the filters state, and the 9 dB bell at 3 kHz makes the wet signal
        // clearly differ from the dry.
        auto warmUp = noise(2, 4800, 3);
        eq.run(warmUp);

        eq.set("bypass", 1.0f);
        auto signal = noise(2, 6000, 4);
        const auto input = signal;
        eq.run(signal);

        // The ramp takes fadeLength steps; its last step lands on a wet gain of exactly 0.
        int lastDifferent = -1;
        for (int i = 0; i < 6000; ++i)
            if (std::memcmp(signal.getReadPointer(0) + i, input.getReadPointer(0) + i, sizeof(float)) != 0)
                lastDifferent = i;

        // Sample fadeLength - 1 is the ramp's last step, at a wet gain of exactly 0, so the last
        // sample that differs in channel 0 is the one before it: 1438 at 48 kHz.
        EXPECT_EQ(lastDifferent, fadeLength - 2) << fs;
        // From fadeLength on, channel 1 must match the input bit for bit as well.
        EXPECT_TRUE(
            sameBits(signal.getReadPointer(1) + fadeLength, input.getReadPointer(1) + fadeLength, 6000 - fadeLength));

        // The output meter reads before the crossfade, so it still shows the boosted level.
        eq.p.outputMeter.peak[0] = 0.0f;
        // Both meters are cleared first because they keep maxima across blocks.
        eq.p.inputMeter.peak[0] = 0.0f;
        // The tone goes on channel 0 at the bell's 3 kHz; 9 dB of boost is about 2.8 times the
        // amplitude, so the output peak must exceed twice the input's.
        juce::AudioBuffer<float> tone(2, 4800);
        for (int i = 0; i < 4800; ++i)
            tone.setSample(0, i, 0.25f * std::sin(2.0f * float(pi) * 3000.0f * float(i) / float(fs)));
        eq.run(tone);
        EXPECT_GT(eq.p.outputMeter.peak[0].load(), 2.0f * eq.p.inputMeter.peak[0].load());
    }
}

TEST(EqProcessing, PrepareWhileBypassedStartsDryAndLaterChangesStillFade)
{
    // A re-prepare (rate or block-size change) and a first prepare after a project load.
    for (const bool fresh : { false, true })
    {
        // reloaded has never run. With fresh it is the processor under test; otherwise it is the
        // harness's processor after it has played.
        Processor reloaded;
        Eq eq(48000.0, 512);
        auto& p = fresh ? reloaded : eq.p;
        auto* bypass = p.stateManager.parameterFor("bypass");
        auto* low = p.stateManager.parameterFor(ParameterIds::lowGain);
        // convertTo0to1 turns 12 dB into the normalised value that setValueNotifyingHost takes.
        low->setValueNotifyingHost(low->convertTo0to1(12.0f));
        bypass->setValueNotifyingHost(1.0f);

        // Only the re-prepare case plays audio first; its 4096 samples, about 85 ms, outlast the
        // 30 ms fade.
        if (!fresh)
        {
            auto settle = noise(2, 4096);
            eq.run(settle);
        }

        p.setPlayConfigDetails(2, 2, 48000.0, 512);
        p.prepareToPlay(48000.0, 512);

        juce::MidiBuffer midi;
        auto signal = noise(2, 512, 9);
        const auto input = signal;
        // After the prepare, the very first block must already be fully dry, with no fade down
        // from wet.
        p.processBlock(signal, midi);
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(sameBits(signal.getReadPointer(c), input.getReadPointer(c), 512)) << fresh << " " << c;

        // Switching on again after the prepare comes in over 30 ms, from dry.
        bypass->setValueNotifyingHost(0.0f);
        auto fade = noise(2, 720, 10);
        const auto fadeInput = fade;
        // Three 240-sample blocks make 720 samples, or 15 ms; each block is a view into fade's
        // channels at an offset, so processing writes back into fade.
        for (int start = 0; start < 720; start += 240)
        {
            juce::AudioBuffer<float> block(fade.getArrayOfWritePointers(), 2, start, 240);
            p.processBlock(block, midi);
        }
        // 720 of the 1440 fade samples leaves the wet gain at one half.
        EXPECT_NEAR(p.bypassMixer.wetGain.getCurrentValue(), 0.5f, 1e-4f) << fresh;
        // The first sample is still close to dry, while the second half, from sample 360 on, must
        // differ from the input.
        EXPECT_NEAR(fade.getSample(0, 0), fadeInput.getSample(0, 0), 1e-2f) << fresh;
        EXPECT_FALSE(sameBits(fade.getReadPointer(0) + 360, fadeInput.getReadPointer(0) + 360, 360)) << fresh;
    }
}

TEST(EqProcessing, MetersKeepMaximaAndFlagOnlyRealClips)
{
    Eq eq;
    // A 512-sample block that is silent except for one peak sample on each channel, positive on
    // the first and negative on the second.
    const auto block = [&](float peakValue)
    {
        juce::AudioBuffer<float> b(2, 512);
        b.clear();
        b.setSample(0, 100, peakValue);
        b.setSample(1, 7, -peakValue);
        eq.run(b);
    };

    block(0.8f);
    block(0.5f);
    // After blocks of 0.8 then 0.5 the peak still reads 0.8, and the negative sample reads as 0.8
    // on channel 1.
    EXPECT_FLOAT_EQ(eq.p.inputMeter.peak[0].load(), 0.8f);
    EXPECT_FLOAT_EQ(eq.p.inputMeter.peak[1].load(), 0.8f);
    // One sample of 0.8 among 512 gives an RMS of 0.8 / sqrt(512) ≈ 0.0354, and the later 0.5
    // block does not lower it.
    EXPECT_NEAR(eq.p.inputMeter.rms[0].load(), 0.8f / std::sqrt(512.0f), 1e-6f);
    EXPECT_FALSE(eq.p.inputMeter.clipped.load());

    block(1.0f);
    EXPECT_FALSE(eq.p.inputMeter.clipped.load()) << "exactly full scale is not a clip";
    // Anything above 1.0, here 1.001, sets the clip flag.
    block(1.001f);
    EXPECT_TRUE(eq.p.inputMeter.clipped.load());

    // RMS agrees with JUCE's serial sum to the float's last bit.
    auto signal = noise(2, 1000, 5);
    // A bare MeterBlock, measured once, is compared with JUCE's own RMS and magnitude of the same
    // noise.
    qo::core::MeterBlock meter;
    meter.measure(signal);
    EXPECT_FLOAT_EQ(meter.rms[1].load(), signal.getRMSLevel(1, 0, 1000));
    EXPECT_FLOAT_EQ(meter.peak[1].load(), signal.getMagnitude(1, 0, 1000));
}

// Blocks with unchanged parameters skip the design; any move of any one parameter, and a new
// sample rate, must still reach the filters.
TEST(EqProcessing, EveryParameterMoveReachesTheFilters)
{
    using qo::plugins::qoeq::EqValues;
    using qo::plugins::qoeq::StageDesign;
    using qo::plugins::qoeq::SvfFilter;

    // The six coefficients of a filter, gathered in a vector so that a mismatch prints every
    // value.
    const auto coefficientsOf = [](const SvfFilter& f)
    { return std::vector<float>{ f.a1, f.a2, f.a3, f.m0, f.m1, f.m2 }; };
    const auto expectDesignedFrom = [&](Eq& eq, const EqValues& s, const std::string& what)
    {
        // Copies keep each filter's sample rate and other fields, and StageDesign::apply redesigns
        // the copies from the expected values; the processor's filters must then hold exactly the
        // same coefficients.
        SvfFilter hpf = eq.p.hpfFilter, low = eq.p.lowFilter, mid = eq.p.midFilter, high = eq.p.highFilter;
        StageDesign::apply(s, hpf, low, mid, high);
        EXPECT_EQ(coefficientsOf(eq.p.hpfFilter), coefficientsOf(hpf)) << what;
        EXPECT_EQ(coefficientsOf(eq.p.lowFilter), coefficientsOf(low)) << what;
        EXPECT_EQ(coefficientsOf(eq.p.midFilter), coefficientsOf(mid)) << what;
        EXPECT_EQ(coefficientsOf(eq.p.highFilter), coefficientsOf(high)) << what;
    };

    struct Move
    {
        const char* id;
        float value;
        // Pointer to the EqValues field this parameter feeds, so each move can update the expected
        // values through one loop.
        float EqValues::*field;
    };
    const Move moves[] = { { ParameterIds::hpf, 120.0f, &EqValues::hpf },
                           { ParameterIds::lowGain, -3.0f, &EqValues::lowGain },
                           { ParameterIds::midGain, 4.5f, &EqValues::midGain },
                           { ParameterIds::midFreq, 3000.0f, &EqValues::midFreq },
                           { ParameterIds::highGain, -7.0f, &EqValues::highGain } };

    Eq eq;
    EqValues settings;
    settings.hpf = 60.0f;
    eq.set(ParameterIds::hpf, settings.hpf);
    // The high-pass value is read back from the tree, since the stored value may differ from the
    // 60 that was written.
    settings.hpf = eq.p.stateManager.apvts.getRawParameterValue(ParameterIds::hpf)->load();
    juce::AudioBuffer<float> block(2, 64);
    for (const auto& move : moves)
    {
        // A run with unchanged parameters comes first, so each move falls between two runs.
        block.clear();
        eq.run(block);
        eq.set(move.id, move.value);
        const float raw = eq.p.stateManager.apvts.getRawParameterValue(move.id)->load();
        // The stored value must actually change, or the move would test nothing.
        ASSERT_NE(raw, settings.*move.field) << move.id;
        settings.*move.field = raw;
        block.clear();
        eq.run(block);
        expectDesignedFrom(eq, settings, move.id);
    }

    // The same values at another rate are another design.
    eq.p.prepareToPlay(96000.0, 512);
    block.clear();
    eq.run(block);
    EXPECT_EQ(eq.p.hpfFilter.sampleRate, 96000.0);
    expectDesignedFrom(eq, settings, "after a prepare at 96 kHz");
}

TEST(EqProcessing, BypassInLv2HoldsFromEverySourceAndFollowsTheEnabledPort)
{
    // The wrapper type applies only to the construction of p and is reset right after, so
    // Processors created later are not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    Processor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);

    // JUCE's LV2 wrapper would write its port into a bypass parameter at every block.
    EXPECT_EQ(p.getBypassParameter(), nullptr);

    auto* bypass = p.stateManager.parameterFor("bypass");
    auto* low = p.stateManager.parameterFor(ParameterIds::lowGain);
    low->setValueNotifyingHost(low->convertTo0to1(12.0f));
    p.setPlayConfigDetails(2, 2, 48000.0, 512);
    p.prepareToPlay(48000.0, 512);

    // Runs 60 ms (past any fade) with the port on or off; true when the last block is dry.
    const auto playIsDry = [&p](bool portEnabled)
    {
        // Six 512-sample blocks make 3072 samples, or 64 ms at 48 kHz; only the last block's
        // dryness, on both channels, is returned. processBlockBypassed stands for the port being
        // off.
        juce::MidiBuffer midi;
        bool dry = false;
        for (int block = 0; block < 6; ++block)
        {
            auto signal = noise(2, 512, 20 + block);
            const auto input = signal;
            if (portEnabled)
                p.processBlock(signal, midi);
            else
                p.processBlockBypassed(signal, midi);
            dry = sameBits(signal.getReadPointer(0), input.getReadPointer(0), 512) &&
                  sameBits(signal.getReadPointer(1), input.getReadPointer(1), 512);
        }
        return dry;
    };

    // Round-trips the state into a new Processor and reads its bypass parameter, as a reloaded
    // project would see it.
    const auto savedBypass = [&p]
    {
        juce::MemoryBlock state;
        p.getStateInformation(state);
        Processor restored;
        restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        return restored.stateManager.parameterFor("bypass")->getValue() > 0.5f;
    };

    struct Step
    {
        const char* what;
        float parameter; // < 0: left alone
        bool portEnabled;
        bool dry;
    };
    // Each step starts from the state the previous one left, so their order matters.
    const Step steps[] = {
        { "port on, nothing bypassed", -1.0f, true, false },
        { "the editor's toggle holds while the port stays on", 1.0f, true, true },
        { "and lets go again", 0.0f, true, false },
        { "the host switching off bypasses", -1.0f, false, true },
        { "the editor re-engages while the port stays off", 0.0f, false, false },
        { "the host switching on again", -1.0f, true, false },
        { "the host switching off once more", -1.0f, false, true },
    };

    for (const auto& step : steps)
    {
        if (step.parameter >= 0.0f)
            bypass->setValueNotifyingHost(step.parameter);

        EXPECT_EQ(playIsDry(step.portEnabled), step.dry) << step.what;
        EXPECT_EQ(p.isBypassed(), step.dry) << step.what;
        // Saved state says what is heard, before the message thread has had its turn.
        EXPECT_EQ(savedBypass(), step.dry) << step.what;
        // After applyPending, the bypass parameter must agree with what is heard.
        p.hostSwitch->applyPending();
        EXPECT_EQ(bypass->getValue() > 0.5f, step.dry) << step.what;
    }
}

namespace
{
/** A 1 kHz sine at -6 dBFS through the bell at 1 kHz in 64-sample blocks, the bell's gain set
    before block b to gainAt(b); the output of the blocks from firstMeasured on. */
std::vector<float> automatedSine(int numBlocks, int firstMeasured, const std::function<float(int)>& gainAt)
{
    // 64-sample blocks at 48 kHz.
    constexpr int block = 64;
    Eq eq(48000.0, block);
    eq.set(ParameterIds::midFreq, 1000.0f);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, block);
    for (int b = 0; b < numBlocks; ++b)
    {
        // The gain is set before each block. The sine's phase carries on across blocks through b *
        // block + i, so any discontinuity comes from the filter.
        eq.set(ParameterIds::midGain, gainAt(b));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample(c, i, 0.5f * float(std::sin(2.0 * pi * 1000.0 * double(b * block + i) / 48000.0)));
        eq.run(buffer);
        // Only the first channel is collected.
        if (b >= firstMeasured)
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    return out;
}
} // namespace

TEST(EqProcessing, GainAutomationGlidesWithoutZipperNoise)
{
    // The figures of the peer equaliser (lsp-plugins' para_equalizer_x16_stereo) measured the same
    // way through its LV2 bundle; switching coefficients at block boundaries gave -17 and -72 dB.
    const double alternating = qo::test::energyAboveDb(
        automatedSine(1500, 500, [](int b) { return b % 2 == 0 ? -12.0f : 12.0f; }), 48000.0, 6000.0);
    // Energy above 6 kHz, far above the 1 kHz tone, measures the sidebands that stepped gain adds;
    // the first 500 blocks are not measured.
    EXPECT_LT(alternating, -30.8) << "gain alternating -12/+12 dB every 64 samples";

    // -12 to +12 dB over one second in 64-sample steps, after a steady start.
    constexpr int steady = 250, ramp = 750;
    // During the ramp the gain at block b is -12 + 24 * (b - 249) / 750, which reaches +12 at
    // block 999, the last.
    const double ramped = qo::test::energyAboveDb(
        automatedSine(steady + ramp, steady,
                      [](int b) { return b < steady ? -12.0f : -12.0f + 24.0f * float(b - steady + 1) / float(ramp); }),
        48000.0, 6000.0);
    EXPECT_LT(ramped, -90.4) << "a one-second ramp";
    // Prints both figures so they can be compared with the limits.
    std::printf("zipper energy above 6 kHz: alternating %.1f dB, ramp %.1f dB\n", alternating, ramped);
}

TEST(EqProcessing, TheHighPassSwitchesInAndOutWithoutAClick)
{
    // A 50 Hz sine, which a 200 Hz high-pass takes down to a sixteenth: switched at once, the
    // output would jump by most of its amplitude.
    const std::pair<float, float> switches[] = { { 200.0f, 20.0f }, { 20.0f, 200.0f } };
    for (const auto& [from, to] : switches)
    {
        Eq eq(48000.0, 512);
        eq.set(ParameterIds::hpf, from);
        juce::AudioBuffer<float> signal(1, 48000);
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample(0, i, 0.5f * float(std::sin(2.0 * pi * 50.0 * double(i) / 48000.0)));
        const auto input = signal;

        // Two halves of one buffer, switched at sample 24000 (0.5 s) between the runs.
        juce::AudioBuffer<float> first(signal.getArrayOfWritePointers(), 1, 0, 24000);
        juce::AudioBuffer<float> second(signal.getArrayOfWritePointers(), 1, 24000, 24000);
        eq.run(first);
        eq.set(ParameterIds::hpf, to);
        eq.run(second);

        float ownStep = 0.0f, outputStep = 0.0f;
        // Takes the largest step between neighbouring samples from 1000 before the switch to 2000
        // after. The input's own largest step is about 0.5 * 2 * pi * 50 / 48000 ≈ 0.0033, and the
        // output may exceed it by at most half.
        for (int i = 23000; i < 26000; ++i)
        {
            ownStep = std::max(ownStep, std::abs(input.getSample(0, i) - input.getSample(0, i - 1)));
            outputStep = std::max(outputStep, std::abs(signal.getSample(0, i) - signal.getSample(0, i - 1)));
        }
        EXPECT_LT(outputStep, 1.5f * ownStep) << from << " Hz to " << to << " Hz";
    }
}

TEST(EqProcessing, ResetLeavesNoTail)
{
    // JUCE's VST3 wrapper calls reset() when a host stops processing (setProcessing false) without
    // deactivating, so nothing prepares the filters afresh.
    Eq eq;
    eq.set(ParameterIds::midGain, 12.0f);
    eq.set(ParameterIds::lowGain, 12.0f);
    auto loud = noise(2, 8192, 3);
    eq.run(loud);

    // Only reset() is called here, with no prepare.
    eq.p.reset();

    juce::AudioBuffer<float> silence(2, 2048);
    silence.clear();
    // The output must be exactly zero, so reset must clear every filter state.
    eq.run(silence);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(silence.getMagnitude(c, 0, silence.getNumSamples()), 0.0f) << "channel " << c;
}
