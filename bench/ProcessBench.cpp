/*
 * Times the equaliser's audio work: the whole processor under five settings, the four filter
 * stages alone on each cascade path, one meter measurement, the per-block filter update, and two
 * JUCE filter chains plus a bare copy as references. Every block benchmark goes through
 * timeBlocks, which refills a stereo buffer from fixed noise before each call and reports
 * per-frame time through report. That refill is part of each measured block, so copyOnly's result
 * is the share to subtract. The argument is the block size in frames, except in redesign, where it
 * picks still or moving parameters.
 */
#include "core/MeterBlock.h"
#include "plugins/qoeq/FilterCascade.h"
#include "plugins/qoeq/Processor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace ParameterIds = qo::plugins::qoeq::ParameterIds;
using qo::plugins::qoeq::FilterCascade;
using qo::plugins::qoeq::SvfFilter;

namespace
{
constexpr double sampleRate = 48000.0;

// Two channels of uniform noise in [-0.25, 0.25), seeded with 42, so every call with the same size
// gives the same samples.
juce::AudioBuffer<float> noiseBlock(int blockSize)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::Random random(42);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(c, i, (random.nextFloat() * 2.0f - 1.0f) * 0.25f);
    return buffer;
}

// Items are samples on both channels; time/frame is frames as an inverted rate, so 1000 iterations
// of 512 frames give 512000 frames and the counter shows seconds per frame.
void report(benchmark::State& state, int blockSize)
{
    const auto frames = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(frames * 2)); // samples, both channels
    state.counters["time/frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Times one block's processing, the block size in frames given as the benchmark's argument: each
    iteration refills the block from the same noise. */
template <typename ProcessFn> void timeBlocks(benchmark::State& state, ProcessFn&& process)
{
    const int blockSize = static_cast<int>(state.range(0));
    auto buffer = noiseBlock(blockSize);
    // Kept untouched: the work runs in place, so without the refill each block would be fed the
    // previous block's output.
    const auto source = noiseBlock(blockSize);
    for (auto _ : state)
    {
        // Inside the timed loop, so the copy is in every result; copyOnly measures it alone.
        buffer.makeCopyOf(source, true);
        process(buffer);
        // Keeps the compiler from dropping writes that nothing reads.
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    report(state, blockSize);
}

enum class Setting
{
    allStages,
    highPassOut,
    bypassRamping,
    gliding,
    analyzerListening
};

void equaliser(benchmark::State& state, Setting setting)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    qo::plugins::qoeq::Processor p;
    auto& st = p.stateManager;
    const auto set = [&](const char* id, float v)
    { st.parameterFor(id)->setValueNotifyingHost(st.parameterFor(id)->convertTo0to1(v)); };
    set(ParameterIds::hpf, setting == Setting::highPassOut ? 20.0f : 80.0f);
    set(ParameterIds::lowGain, 3.0f);
    set(ParameterIds::midGain, -4.5f);
    set(ParameterIds::midFreq, 2500.0f);
    set(ParameterIds::highGain, 2.0f);

    const int blockSize = static_cast<int>(state.range(0));
    p.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    p.prepareToPlay(sampleRate, blockSize);
    // Bypass goes on here; the lambda below keeps the fade going by resetting the wet gain.
    if (setting == Setting::bypassRamping)
        set("bypass", 1.0f);
    if (setting == Setting::analyzerListening)
        p.analyzerTap.listen(qo::plugins::qoeq::AnalyzerSources::both);

    juce::MidiBuffer midi;
    // Counts blocks for whichever of bypassRamping or gliding is chosen; only one of them ever
    // increments it.
    int block = 0;
    // Written directly as the raw value, with no host notification, just as set() does not.
    auto* midGain = p.stateManager.apvts.getRawParameterValue(ParameterIds::midGain);

    timeBlocks(state,
               [&](juce::AudioBuffer<float>& buffer)
               {
                   // Restart the 1440-sample fade every second block, so every block is mid-fade.
                   if (setting == Setting::bypassRamping && block++ % 2 == 0)
                       p.bypassMixer.wetGain.setCurrentAndTargetValue(1.0f);
                   // A gain that moves before every block, as automation does: every block glides.
                   if (setting == Setting::gliding)
                       midGain->store(block++ % 2 == 0 ? -4.5f : -4.0f);
                   p.processBlock(buffer, midi);
                   // An editor takes the samples away between blocks; here they are dropped.
                   if (setting == Setting::analyzerListening)
                   {
                       // Both taps are emptied after every block, so the tap never fills across
                       // iterations.
                       p.analyzerTap.discard(qo::plugins::qoeq::AnalyzerTap::input);
                       p.analyzerTap.discard(qo::plugins::qoeq::AnalyzerTap::output);
                   }
               });
}

/** The equaliser's four stages at the benchmark's settings. */
struct FourStages
{
    // Two channels each, at the hpf, low gain, mid frequency, mid gain and high gain that
    // equaliser sets, with q 0.7 on all four stages.
    FourStages()
    {
        const SvfFilter::Type types[] = { SvfFilter::highPass, SvfFilter::lowShelf, SvfFilter::bell,
                                          SvfFilter::highShelf };
        const float hz[] = { 80.0f, 100.0f, 2500.0f, 8000.0f };
        const float gains[] = { 0.0f, 3.0f, -4.5f, 2.0f };
        for (int i = 0; i < 4; ++i)
        {
            filters[i].prepare(sampleRate, 2);
            filters[i].setTypeAndFrequency(types[i], hz[i]);
            filters[i].q = 0.7f;
            filters[i].gainDb = gains[i];
            filters[i].updateCoefficients();
        }
    }

    SvfFilter filters[4];
    // Pointers into this object's own filters, in the form FilterCascade::process takes; a copy of
    // FourStages would still point at the original's filters.
    SvfFilter* stages[4] = { &filters[0], &filters[1], &filters[2], &filters[3] };
};

/** The four filter stages alone, on one path of the cascade. */
void cascade(benchmark::State& state, FilterCascade::Path path)
{
    // The avx2 path, for instance, is reported as an error rather than timed on a machine or build
    // without it.
    if (!FilterCascade::available(path))
    {
        state.SkipWithError("this path is not available on this CPU or build");
        return;
    }

    FourStages chain;
    timeBlocks(state,
               [&](juce::AudioBuffer<float>& buffer) {
                   FilterCascade::process(chain.stages, 4, buffer.getArrayOfWritePointers(), 2, buffer.getNumSamples(),
                                          path);
               });
}

/** One meter's measurement of a stereo block (the processor runs two per block). */
void levels(benchmark::State& state)
{
    // A single MeterBlock reused across iterations, as the processor keeps its own between blocks.
    qo::core::MeterBlock block;
    timeBlocks(state, [&](juce::AudioBuffer<float>& buffer) { block.measure(buffer); });
}

/** The per-block filter update with the parameters left alone (argument 0) or with one of them
    moved before every block (argument 1): time per call. */
void redesign(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    qo::plugins::qoeq::Processor p;
    p.setPlayConfigDetails(2, 2, sampleRate, 512);
    p.prepareToPlay(sampleRate, 512);
    auto* midGain = p.stateManager.apvts.getRawParameterValue(ParameterIds::midGain);
    // Argument 1 moves the mid gain before each call; argument 0 leaves every parameter alone.
    const bool moving = state.range(0) != 0;
    float gain = 0.0f;

    for (auto _ : state)
    {
        if (moving)
        {
            // Steps of 0.25 dB from 0: 6.0 becomes 6.25, then 6.25 wraps to -6, so each call sees
            // a different value in [-6, 6.25].
            gain = gain > 6.0f ? -6.0f : gain + 0.25f;
            midGain->store(gain);
        }
        p.updateFilters();
        // Reading a coefficient keeps the update from being optimised away.
        benchmark::DoNotOptimize(p.midFilter.a1);
    }
}

void copyOnly(benchmark::State& state)
{
    // The refill and reporting alone: the baseline under every other block benchmark.
    timeBlocks(state, [](juce::AudioBuffer<float>&) {});
}

template <typename Chain> void timeChain(benchmark::State& state, Chain& chain)
{
    timeBlocks(state,
               [&](juce::AudioBuffer<float>& buffer)
               {
                   // Wraps the buffer's channels so the chain processes them in place.
                   juce::dsp::AudioBlock<float> block(buffer);
                   chain.process(juce::dsp::ProcessContextReplacing<float>(block));
               });
}

juce::dsp::ProcessSpec stereoBlocks()
{
    // Sample rate, largest block and channel count; the JUCE chains are registered only at 512
    // frames to match.
    return { sampleRate, 512, 2 };
}

void juceIirCascade(benchmark::State& state)
{
    using Coefs = juce::dsp::IIR::Coefficients<float>;
    using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, Coefs>;
    // Each ProcessorDuplicator runs one filter per channel from a shared coefficient set, assigned
    // through state.
    juce::dsp::ProcessorChain<Filter, Filter, Filter, Filter> chain;
    *chain.get<0>().state = *Coefs::makeHighPass(sampleRate, 80.0f, 0.707f);
    *chain.get<1>().state = *Coefs::makeLowShelf(sampleRate, 100.0f, 0.7f, juce::Decibels::decibelsToGain(3.0f));
    *chain.get<2>().state = *Coefs::makePeakFilter(sampleRate, 2500.0f, 0.7f, juce::Decibels::decibelsToGain(-4.5f));
    *chain.get<3>().state = *Coefs::makeHighShelf(sampleRate, 8000.0f, 0.7f, juce::Decibels::decibelsToGain(2.0f));
    chain.prepare(stereoBlocks());

    timeChain(state, chain);
}

void juceTptCascade(benchmark::State& state)
{
    using Svf = juce::dsp::StateVariableTPTFilter<float>;
    juce::dsp::ProcessorChain<Svf, Svf, Svf, Svf> chain;
    const float cutoffs[] = { 80.0f, 100.0f, 2500.0f, 8000.0f };
    // JUCE's TPT filter has only lowpass, bandpass and highpass, so the four stages use these at
    // the same cutoffs: a comparison of cost, not of response.
    const Svf::Type types[] = { Svf::Type::highpass, Svf::Type::lowpass, Svf::Type::bandpass, Svf::Type::highpass };
    chain.prepare(stereoBlocks());
    auto configure = [&](auto& f, int i)
    {
        f.setType(types[i]);
        f.setCutoffFrequency(cutoffs[i]);
        f.setResonance(0.7f);
    };
    configure(chain.get<0>(), 0);
    configure(chain.get<1>(), 1);
    configure(chain.get<2>(), 2);
    configure(chain.get<3>(), 3);

    timeChain(state, chain);
}
} // namespace

// Each processor setting is timed at 512 and 64 frames, showing the fixed cost per block against
// the cost per frame.
BENCHMARK_CAPTURE(equaliser, all_four_stages, Setting::allStages)->Arg(512)->Arg(64);
BENCHMARK_CAPTURE(equaliser, high_pass_out, Setting::highPassOut)->Arg(512)->Arg(64);
BENCHMARK_CAPTURE(equaliser, bypass_ramping, Setting::bypassRamping)->Arg(512)->Arg(64);
BENCHMARK_CAPTURE(equaliser, gliding, Setting::gliding)->Arg(512)->Arg(64);
BENCHMARK_CAPTURE(equaliser, analyzer_listening, Setting::analyzerListening)->Arg(512)->Arg(64);
BENCHMARK_CAPTURE(cascade, scalar, FilterCascade::Path::scalar)->Arg(512)->Arg(64);
BENCHMARK_CAPTURE(cascade, sse, FilterCascade::Path::sse)->Arg(512)->Arg(64);
// Skipped with an error where FilterCascade reports the path unavailable.
BENCHMARK_CAPTURE(cascade, avx2, FilterCascade::Path::avx2)->Arg(512)->Arg(64);
BENCHMARK(levels)->Arg(512)->Arg(64);
BENCHMARK(redesign)->Arg(0)->Arg(1);
BENCHMARK(juceIirCascade)->Arg(512);
BENCHMARK(juceTptCascade)->Arg(512);
BENCHMARK(copyOnly)->Arg(512)->Arg(64);
