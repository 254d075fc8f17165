#include "plugins/qoeq/SvfFilter.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

// Latency of dependent floating-point work: the floor under any bit-exact filter cascade, since
// each stage's state update is a fixed chain of dependent operations. Plain floats: without
// -ffast-math the compiler may neither reassociate nor fuse these (-ffp-contract=off is the
// ISO default), so each loop is one dependent chain.

namespace
{
constexpr int opsPerIteration = 64;

void setNsPerOp(benchmark::State& state, const char* name, int opsPerStep)
{
    state.counters[name] = benchmark::Counter(static_cast<double>(state.iterations()) * opsPerStep,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** One dependent add after another (x + 1 then x - 1, so x stays put). */
void dependentAdd(benchmark::State& state)
{
    float x = 1.0f;
    float one = 1.0f;
    benchmark::DoNotOptimize(one);
    for (auto _ : state)
    {
        for (int i = 0; i < opsPerIteration / 2; ++i)
        {
            x = x + one;
            x = x - one;
        }
        benchmark::DoNotOptimize(x);
    }
    setNsPerOp(state, "time/op", opsPerIteration);
}

/** One dependent multiply after another (by 1.5 then by 1/1.5, so x stays near 1). */
void dependentMul(benchmark::State& state)
{
    float x = 1.0f;
    float up = 1.5f, down = 1.0f / 1.5f;
    benchmark::DoNotOptimize(up);
    benchmark::DoNotOptimize(down);
    for (auto _ : state)
    {
        for (int i = 0; i < opsPerIteration / 2; ++i)
        {
            x = x * up;
            x = x * down;
        }
        benchmark::DoNotOptimize(x);
    }
    setNsPerOp(state, "time/op", opsPerIteration);
}

/** One stage's state update alone (no output mix), sample after sample, with the coefficients of
    the equaliser's bell at 2.5 kHz, 48 kHz: the loop-carried chain of one (channel, stage). */
void stateUpdateChain(benchmark::State& state)
{
    qo::plugins::qoeq::SvfFilter f;
    f.prepare(48000.0, 1);
    f.setTypeAndFrequency(qo::plugins::qoeq::SvfFilter::bell, 2500.0f);
    f.q = 0.7f;
    f.gainDb = -4.5f;
    f.updateCoefficients();

    float a1 = f.a1, a2 = f.a2, a3 = f.a3;
    benchmark::DoNotOptimize(a1);
    benchmark::DoNotOptimize(a2);
    benchmark::DoNotOptimize(a3);
    // A steady input would let the band state decay into denormals, which are far slower.
    constexpr int samples = 16;
    float input[samples];
    juce::Random random(3);
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;
    float ic1 = 0.0f, ic2 = 0.0f;

    for (auto _ : state)
    {
        for (int i = 0; i < samples; ++i)
        {
            const float d = input[i] - ic2;
            const float band = a1 * ic1 + a2 * d;
            const float low = ic2 + a2 * ic1 + a3 * d;
            ic1 = 2.0f * band - ic1;
            ic2 = 2.0f * low - ic2;
        }
        benchmark::DoNotOptimize(ic1);
        benchmark::DoNotOptimize(ic2);
    }
    setNsPerOp(state, "time/sample", samples);
}
} // namespace

BENCHMARK(dependentAdd);
BENCHMARK(dependentMul);
BENCHMARK(stateUpdateChain);
