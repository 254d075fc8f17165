#include "plugins/qoeq/FilterCascade.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QO_CASCADE_SSE 1
#include <emmintrin.h>
#else
#define QO_CASCADE_SSE 0
#endif

namespace qo::plugins::qoeq
{

void FilterCascade::processScalar(SvfFilter* const* stages, int numStages, float* const* channels, int numChannels,
                                  int numSamples)
{
    for (int c = 0; c < numChannels; ++c)
    {
        float* data = channels[c];
        for (int i = 0; i < numSamples; ++i)
        {
            float x = data[i];
            for (int s = 0; s < numStages; ++s)
                x = stages[s]->processSample(c, x);
            data[i] = x;
        }
    }
}

#if QO_CASCADE_SSE

namespace
{
    /** The coefficients of every stage, lane k holding stage k. Unused lanes are all zero, which
        keeps their states at zero. */
    struct Coefficients
    {
        __m128 a1, a2, a3, m0, m1, m2;
    };

    /** One channel's pipeline: lane k holds stage k's state and input. */
    struct Lane
    {
        __m128 ic1, ic2, x;
    };

    inline __m128 lanesOf(SvfFilter* const* stages, int numStages, float SvfFilter::*field)
    {
        alignas(16) float v[4] = {};
        for (int s = 0; s < numStages; ++s)
            v[s] = stages[s]->*field;
        return _mm_load_ps(v);
    }

    // Exactly the operations of SvfFilter::processSample, in the same order, on four lanes.
    inline __m128 step(const Coefficients& k, Lane& lane)
    {
        const __m128 two = _mm_set1_ps(2.0f);
        const __m128 d = _mm_sub_ps(lane.x, lane.ic2);
        const __m128 band = _mm_add_ps(_mm_mul_ps(k.a1, lane.ic1), _mm_mul_ps(k.a2, d));
        const __m128 low = _mm_add_ps(_mm_add_ps(lane.ic2, _mm_mul_ps(k.a2, lane.ic1)), _mm_mul_ps(k.a3, d));
        lane.ic1 = _mm_sub_ps(_mm_mul_ps(two, band), lane.ic1);
        lane.ic2 = _mm_sub_ps(_mm_mul_ps(two, low), lane.ic2);
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(k.m1, band), _mm_mul_ps(k.m0, lane.x)), _mm_mul_ps(k.m2, low));
    }

    // While the pipeline fills and drains, lanes without a sample must keep their state.
    inline __m128 stepMasked(const Coefficients& k, Lane& lane, __m128 valid)
    {
        const __m128 ic1 = lane.ic1, ic2 = lane.ic2;
        const __m128 out = step(k, lane);
        lane.ic1 = _mm_or_ps(_mm_and_ps(valid, lane.ic1), _mm_andnot_ps(valid, ic1));
        lane.ic2 = _mm_or_ps(_mm_and_ps(valid, lane.ic2), _mm_andnot_ps(valid, ic2));
        return out;
    }

    // Next inputs: the new sample in lane 0, stage k-1's output in lane k.
    inline __m128 feed(__m128 out, float sample)
    {
        const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(out), 4));
        return _mm_move_ss(shifted, _mm_set_ss(sample));
    }

    template <int Lane> inline float laneOf(__m128 v)
    {
        return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane)));
    }

    inline __m128 validLanes(int t, int numSamples, int skew)
    {
        alignas(16) int v[4];
        for (int k = 0; k < 4; ++k)
        {
            const int n = t - skew * k;
            v[k] = (n >= 0 && n < numSamples) ? -1 : 0;
        }
        return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(v)));
    }

    /** Stage k works on sample t - Skew*k at step t. A skew of two gives each stage's output two
        steps to reach the next stage, so the chain through the mixing stays off the critical path;
        what remains is each stage's own state recurrence. */
    template <int NumStages, int NumChannels, int Skew = 2>
    void run(SvfFilter* const* stages, float* const* channels, int numSamples)
    {
        constexpr int delay = Skew * (NumStages - 1);

        const Coefficients k{ lanesOf(stages, NumStages, &SvfFilter::a1), lanesOf(stages, NumStages, &SvfFilter::a2),
                              lanesOf(stages, NumStages, &SvfFilter::a3), lanesOf(stages, NumStages, &SvfFilter::m0),
                              lanesOf(stages, NumStages, &SvfFilter::m1), lanesOf(stages, NumStages, &SvfFilter::m2) };

        Lane lanes[NumChannels];
        __m128 history[NumChannels][Skew];

        for (int c = 0; c < NumChannels; ++c)
        {
            alignas(16) float ic1[4] = {}, ic2[4] = {};
            for (int s = 0; s < NumStages; ++s)
            {
                ic1[s] = stages[s]->states[size_t(c)].ic1eq;
                ic2[s] = stages[s]->states[size_t(c)].ic2eq;
            }
            lanes[c] = { _mm_load_ps(ic1), _mm_load_ps(ic2), _mm_set_ss(channels[c][0]) };
            for (int h = 0; h < Skew; ++h)
                history[c][h] = _mm_setzero_ps();
        }

        const int steps = numSamples + delay;

        // history[c][t % Skew] holds the outputs of step t - Skew when step t begins.
        const auto advance = [&](int t, auto&& stepFn)
        {
            for (int c = 0; c < NumChannels; ++c)
            {
                const __m128 out = stepFn(lanes[c]);
                const int n = t - delay;
                if (n >= 0)
                    channels[c][n] = laneOf<NumStages - 1>(out);

                const int next = t + 1;
                const float sample = next < numSamples ? channels[c][next] : 0.0f;
                // Outputs of step next - Skew feed step next.
                const __m128 feeding = Skew == 1 ? out : history[c][next % Skew];
                history[c][t % Skew] = out;
                lanes[c].x = feed(feeding, sample);
            }
        };

        const auto masked = [&](int t)
        {
            const __m128 valid = validLanes(t, numSamples, Skew);
            advance(t, [&](Lane& lane) { return stepMasked(k, lane, valid); });
        };

        const int steadyBegin = delay;
        const int steadyEnd = numSamples;
        int t = 0;

        for (; t < steps && (t < steadyBegin || t >= steadyEnd); ++t)
            masked(t);

        for (; t < steadyEnd; ++t)
            advance(t, [&](Lane& lane) { return step(k, lane); });

        for (; t < steps; ++t)
            masked(t);

        for (int c = 0; c < NumChannels; ++c)
        {
            alignas(16) float ic1[4], ic2[4];
            _mm_store_ps(ic1, lanes[c].ic1);
            _mm_store_ps(ic2, lanes[c].ic2);
            for (int s = 0; s < NumStages; ++s)
                stages[s]->states[size_t(c)] = { ic1[s], ic2[s] };
        }
    }

    template <int NumStages>
    void runStages(SvfFilter* const* stages, float* const* channels, int numChannels, int numSamples)
    {
        if (numChannels == 2)
            run<NumStages, 2>(stages, channels, numSamples);
        else
            run<NumStages, 1>(stages, channels, numSamples);
    }
} // namespace

#endif

bool FilterCascade::available(Path path)
{
    return path == Path::scalar || (path == Path::sse && QO_CASCADE_SSE);
}

FilterCascade::Path FilterCascade::best()
{
    return available(Path::sse) ? Path::sse : Path::scalar;
}

void FilterCascade::process(SvfFilter* const* stages, int numStages, float* const* channels, int numChannels,
                            int numSamples)
{
    process(stages, numStages, channels, numChannels, numSamples, best());
}

void FilterCascade::process(SvfFilter* const* stages, int numStages, float* const* channels, int numChannels,
                            int numSamples, Path path)
{
    if (numSamples <= 0 || numChannels <= 0)
        return;

#if QO_CASCADE_SSE
    bool statesReady = numChannels <= maxChannels && path == Path::sse;
    for (int s = 0; s < numStages; ++s)
        statesReady = statesReady && static_cast<int>(stages[s]->states.size()) >= numChannels;

    if (statesReady)
    {
        switch (numStages)
        {
        case 3:
            runStages<3>(stages, channels, numChannels, numSamples);
            return;
        case 4:
            runStages<4>(stages, channels, numChannels, numSamples);
            return;
        default:
            break;
        }
    }
#else
    (void)path;
#endif

    processScalar(stages, numStages, channels, numChannels, numSamples);
}

} // namespace qo::plugins::qoeq
