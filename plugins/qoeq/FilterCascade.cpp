#include "plugins/qoeq/FilterCascade.h"

#include "core/CpuFeatures.h"

#include <cstddef>

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__)) ||                              \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QO_CASCADE_SSE 1
#include <emmintrin.h>
#else
#define QO_CASCADE_SSE 0
#endif

// The AVX2 kernel is compiled for AVX2 on its own (the rest of the build stays baseline x86-64) and
// runs only where the CPU reports AVX2; GCC and Clang can do both.
#if QO_CASCADE_SSE && defined(__GNUC__)
#define QO_CASCADE_AVX2 1
#include <immintrin.h>
#define QO_AVX2 __attribute__((target("avx2"), always_inline)) inline
#else
#define QO_CASCADE_AVX2 0
#endif

#if defined(__GNUC__)
#define QO_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define QO_INLINE __forceinline
#else
#define QO_INLINE inline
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

namespace
{
    struct Coefficients
    {
        float a1, a2, a3, m0, m1, m2;
    };

    // The operations of SvfFilter::processSample, on coefficients of the caller's choosing.
    QO_INLINE float tick(SvfFilter::State& s, const Coefficients& k, float x)
    {
        const float d = x - s.ic2eq;
        const float band = k.a1 * s.ic1eq + k.a2 * d;
        const float low = s.ic2eq + k.a2 * s.ic1eq + k.a3 * d;
        s.ic1eq = 2.0f * band - s.ic1eq;
        s.ic2eq = 2.0f * low - s.ic2eq;
        return (k.m1 * band + k.m0 * x) + k.m2 * low;
    }

    Coefficients coefficientsOf(const SvfFilter& f)
    {
        return { f.a1, f.a2, f.a3, f.m0, f.m1, f.m2 };
    }

    bool sameShape(const SvfFilter::Shape& a, const SvfFilter::Shape& b)
    {
        return a.g == b.g && a.k == b.k && a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2;
    }
} // namespace

void FilterCascade::processGliding(SvfFilter* const* stages, const SvfFilter::Shape* from, int numStages,
                                   float* const* channels, int numChannels, int numSamples)
{
    numStages = numStages < maxStages ? numStages : maxStages;
    if (numSamples <= 0 || numChannels <= 0 || numStages <= 0)
        return;

    bool glides[maxStages];
    Coefficients k[maxStages];
    int statesOf[maxStages];
    for (int s = 0; s < numStages; ++s)
    {
        glides[s] = !sameShape(from[s], stages[s]->shape());
        k[s] = coefficientsOf(*stages[s]);
        statesOf[s] = static_cast<int>(stages[s]->states.size());
    }

    const float length = static_cast<float>(numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const bool last = i + 1 == numSamples;
        const float t = static_cast<float>(i + 1) / length;
        const auto towards = [t](float a, float b) { return a + (b - a) * t; };

        for (int s = 0; s < numStages; ++s)
        {
            if (!glides[s])
                continue;
            if (last)
            {
                k[s] = coefficientsOf(*stages[s]);
                continue;
            }
            const SvfFilter::Shape& a = from[s];
            const SvfFilter& b = *stages[s];
            const float g = towards(a.g, b.g);
            const float damping = towards(a.k, b.k);
            const float a1 = 1.0f / (1.0f + g * (g + damping));
            const float a2 = g * a1;
            k[s] = { a1, a2, g * a2, towards(a.m0, b.m0), towards(a.m1, b.m1), towards(a.m2, b.m2) };
        }

        for (int c = 0; c < numChannels; ++c)
        {
            float x = channels[c][i];
            for (int s = 0; s < numStages; ++s)
                if (c < statesOf[s])
                    x = tick(stages[s]->states[static_cast<size_t>(c)], k[s], x);
            channels[c][i] = x;
        }
    }
}

// Both kernels: stage k works on sample t - skew·k at step t, so a step advances every stage at
// once. A skew of two gives each stage's output two steps to reach the next stage; what remains on
// the critical path is each stage's own state recurrence. The outputs of steps t-2 and t-1 live in
// two registers (older, newer), never in memory. In the steady part, four steps run per loop turn
// and their four outputs leave as one vector store.
#if QO_CASCADE_SSE

constexpr int skew = 2;

namespace
{
    /** Per-stage values in lanes: lane k holds stage k, unused lanes zero (which keeps their
        states at zero as long as their inputs stay finite; they are never read back). */
    template <int NumStages> QO_INLINE __m128 lanesOf(SvfFilter* const* stages, float SvfFilter::*field)
    {
        return _mm_setr_ps(stages[0]->*field, NumStages > 1 ? stages[1]->*field : 0.0f,
                           NumStages > 2 ? stages[2]->*field : 0.0f, NumStages > 3 ? stages[3]->*field : 0.0f);
    }

    template <int NumStages> QO_INLINE __m128 statesOf(SvfFilter* const* stages, int c, float SvfFilter::State::*field)
    {
        const auto of = [&](int s) { return s < NumStages ? stages[s]->states[size_t(c)].*field : 0.0f; };
        return _mm_setr_ps(of(0), of(1), of(2), of(3));
    }

    template <int NumStages> QO_INLINE void storeStates(SvfFilter* const* stages, int c, __m128 ic1, __m128 ic2)
    {
        alignas(16) float v1[4], v2[4];
        _mm_store_ps(v1, ic1);
        _mm_store_ps(v2, ic2);
        for (int s = 0; s < NumStages; ++s)
            stages[s]->states[size_t(c)] = { v1[s], v2[s] };
    }

    /** Lanes whose sample t - skew*k lies inside the block. */
    QO_INLINE __m128i validLanes(int t, int numSamples)
    {
        const __m128i n = _mm_sub_epi32(_mm_set1_epi32(t), _mm_setr_epi32(0, skew, 2 * skew, 3 * skew));
        return _mm_and_si128(_mm_cmpgt_epi32(n, _mm_set1_epi32(-1)), _mm_cmpgt_epi32(_mm_set1_epi32(numSamples), n));
    }

    namespace sse
    {
        struct Coefficients
        {
            __m128 a1, a2, a3, m0, m1, m2;
        };

        /** One channel's pipeline: states and the outputs of the two previous steps. */
        struct Pipe
        {
            __m128 ic1, ic2, older, newer;
        };

        // Exactly the operations of SvfFilter::processSample, in the same order, on four lanes;
        // 2·v is formed as v + v (the same bits, one cycle less than a multiply).
        QO_INLINE __m128 step(const Coefficients& k, __m128& ic1, __m128& ic2, __m128 x)
        {
            const __m128 d = _mm_sub_ps(x, ic2);
            const __m128 band = _mm_add_ps(_mm_mul_ps(k.a1, ic1), _mm_mul_ps(k.a2, d));
            const __m128 low = _mm_add_ps(_mm_add_ps(ic2, _mm_mul_ps(k.a2, ic1)), _mm_mul_ps(k.a3, d));
            ic1 = _mm_sub_ps(_mm_add_ps(band, band), ic1);
            ic2 = _mm_sub_ps(_mm_add_ps(low, low), ic2);
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(k.m1, band), _mm_mul_ps(k.m0, x)), _mm_mul_ps(k.m2, low));
        }

        /** The previous stage's outputs moved up one lane, lane 0 taking the sample. The sample is
            loaded into a zeroed register and joined by a bitwise or: exact, and it keeps the
            shuffle unit, which the adds share, free for the shift. */
        QO_INLINE __m128 feed(__m128 out, const float* sample)
        {
            return _mm_or_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(out), 4)), _mm_load_ss(sample));
        }

        template <int Lane> QO_INLINE __m128 broadcast(__m128 v)
        {
            return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
        }

        /** Lane `Last` of four outputs, as one vector in step order. */
        template <int Last> QO_INLINE __m128 gather(__m128 o0, __m128 o1, __m128 o2, __m128 o3)
        {
            static_assert(Last == 2 || Last == 3);
            const __m128 a = _mm_unpackhi_ps(o0, o1); // o0[2] o1[2] o0[3] o1[3]
            const __m128 b = _mm_unpackhi_ps(o2, o3); // o2[2] o3[2] o2[3] o3[3]
            return Last == 3 ? _mm_movehl_ps(b, a) : _mm_movelh_ps(a, b);
        }

        // Filling and draining: lanes without a sample at this step must keep their state.
        template <int NumStages, int NumChannels>
        QO_INLINE void maskedStep(const Coefficients& k, Pipe (&pipes)[NumChannels], float* const* channels, int t,
                                  int numSamples)
        {
            constexpr int delay = skew * (NumStages - 1);
            const __m128 valid = _mm_castsi128_ps(validLanes(t, numSamples));
            const float silence = 0.0f;
            for (int c = 0; c < NumChannels; ++c)
            {
                Pipe& p = pipes[c];
                __m128 ic1 = p.ic1, ic2 = p.ic2;
                const __m128 out = step(k, ic1, ic2, feed(p.older, t < numSamples ? channels[c] + t : &silence));
                p.ic1 = _mm_or_ps(_mm_and_ps(valid, ic1), _mm_andnot_ps(valid, p.ic1));
                p.ic2 = _mm_or_ps(_mm_and_ps(valid, ic2), _mm_andnot_ps(valid, p.ic2));
                p.older = p.newer;
                p.newer = out;
                const int n = t - delay;
                if (n >= 0 && n < numSamples)
                    _mm_store_ss(channels[c] + n, broadcast<NumStages - 1>(out));
            }
        }

        template <int NumStages, int NumChannels>
        void run(SvfFilter* const* stages, float* const* channels, int numSamples)
        {
            constexpr int last = NumStages - 1;
            constexpr int delay = skew * last;
            const Coefficients k{
                lanesOf<NumStages>(stages, &SvfFilter::a1), lanesOf<NumStages>(stages, &SvfFilter::a2),
                lanesOf<NumStages>(stages, &SvfFilter::a3), lanesOf<NumStages>(stages, &SvfFilter::m0),
                lanesOf<NumStages>(stages, &SvfFilter::m1), lanesOf<NumStages>(stages, &SvfFilter::m2)
            };

            Pipe pipes[NumChannels];
            for (int c = 0; c < NumChannels; ++c)
                pipes[c] = { statesOf<NumStages>(stages, c, &SvfFilter::State::ic1eq),
                             statesOf<NumStages>(stages, c, &SvfFilter::State::ic2eq), _mm_setzero_ps(),
                             _mm_setzero_ps() };

            const int steps = numSamples + delay;
            int t = 0;
            for (; t < delay; ++t)
                maskedStep<NumStages, NumChannels>(k, pipes, channels, t, numSamples);

            // Outputs land delay >= 4 samples behind the inputs, so in place is safe.
            // The channels' steps alternate, so both chains are in the scheduler's view at once.
            for (; t + 4 <= numSamples; t += 4)
            {
                __m128 o0[NumChannels], o1[NumChannels], o2[NumChannels], o3[NumChannels];
                for (int c = 0; c < NumChannels; ++c)
                    o0[c] = step(k, pipes[c].ic1, pipes[c].ic2, feed(pipes[c].older, channels[c] + t));
                for (int c = 0; c < NumChannels; ++c)
                    o1[c] = step(k, pipes[c].ic1, pipes[c].ic2, feed(pipes[c].newer, channels[c] + t + 1));
                for (int c = 0; c < NumChannels; ++c)
                    o2[c] = step(k, pipes[c].ic1, pipes[c].ic2, feed(o0[c], channels[c] + t + 2));
                for (int c = 0; c < NumChannels; ++c)
                    o3[c] = step(k, pipes[c].ic1, pipes[c].ic2, feed(o1[c], channels[c] + t + 3));
                for (int c = 0; c < NumChannels; ++c)
                {
                    pipes[c].older = o2[c];
                    pipes[c].newer = o3[c];
                    _mm_storeu_ps(channels[c] + t - delay, gather<last>(o0[c], o1[c], o2[c], o3[c]));
                }
            }

            for (; t < steps; ++t)
                maskedStep<NumStages, NumChannels>(k, pipes, channels, t, numSamples);

            for (int c = 0; c < NumChannels; ++c)
                storeStates<NumStages>(stages, c, pipes[c].ic1, pipes[c].ic2);
        }
    } // namespace sse

#if QO_CASCADE_AVX2

    // Both channels' pipelines in one register: lanes 0-3 channel 0, lanes 4-7 channel 1 (the
    // in-lane shifts and shuffles of AVX2 keep the two halves apart). A mono block runs the
    // second half on silence and throws it away.
    namespace avx2
    {
        struct Coefficients
        {
            __m256 a1, a2, a3, m0, m1, m2;
        };

        QO_AVX2 __m256 both(__m128 v)
        {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(v), v, 1);
        }

        QO_AVX2 __m256 halves(__m128 lo, __m128 hi)
        {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
        }

        // The operations of sse::step on eight lanes: separate multiplies and adds, never fused
        // (the target is AVX2 without FMA).
        QO_AVX2 __m256 step(const Coefficients& k, __m256& ic1, __m256& ic2, __m256 x)
        {
            const __m256 d = _mm256_sub_ps(x, ic2);
            const __m256 band = _mm256_add_ps(_mm256_mul_ps(k.a1, ic1), _mm256_mul_ps(k.a2, d));
            const __m256 low = _mm256_add_ps(_mm256_add_ps(ic2, _mm256_mul_ps(k.a2, ic1)), _mm256_mul_ps(k.a3, d));
            ic1 = _mm256_sub_ps(_mm256_add_ps(band, band), ic1);
            ic2 = _mm256_sub_ps(_mm256_add_ps(low, low), ic2);
            return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k.m1, band), _mm256_mul_ps(k.m0, x)),
                                 _mm256_mul_ps(k.m2, low));
        }

        /** Each half's outputs moved up one lane, lanes 0 and 4 taking samples' lanes 0 and 4. */
        QO_AVX2 __m256 feed(__m256 out, __m256 samples)
        {
            const __m256 shifted = _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(out), 4));
            return _mm256_blend_ps(shifted, samples, 0x11);
        }

        template <int Lane> QO_AVX2 __m256 broadcast(__m256 v)
        {
            return _mm256_permute_ps(v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
        }

        template <int Last> QO_AVX2 __m256 gather(__m256 o0, __m256 o1, __m256 o2, __m256 o3)
        {
            static_assert(Last == 2 || Last == 3);
            const __m256 a = _mm256_unpackhi_ps(o0, o1);
            const __m256 b = _mm256_unpackhi_ps(o2, o3);
            const __m256d ad = _mm256_castps_pd(a), bd = _mm256_castps_pd(b);
            return _mm256_castpd_ps(Last == 3 ? _mm256_unpackhi_pd(ad, bd) : _mm256_unpacklo_pd(ad, bd));
        }

        struct Pipe
        {
            __m256 ic1, ic2, older, newer;
        };

        template <int NumStages, int NumChannels>
        QO_AVX2 __m256 statesOfBoth(SvfFilter* const* stages, float SvfFilter::State::*field)
        {
            return halves(statesOf<NumStages>(stages, 0, field),
                          NumChannels == 2 ? statesOf<NumStages>(stages, 1, field) : _mm_setzero_ps());
        }

        // Filling and draining: lanes without a sample at this step must keep their state.
        template <int NumStages, int NumChannels>
        QO_AVX2 void maskedStep(const Coefficients& k, Pipe& p, float* left, float* right, int t, int numSamples)
        {
            constexpr int delay = skew * (NumStages - 1);
            const __m128i valid4 = validLanes(t, numSamples);
            const __m256 valid =
                _mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(valid4), valid4, 1));
            const bool in = t < numSamples;
            const __m256 samples =
                halves(_mm_set_ss(in ? left[t] : 0.0f), _mm_set_ss(in && NumChannels == 2 ? right[t] : 0.0f));
            __m256 ic1 = p.ic1, ic2 = p.ic2;
            const __m256 out = step(k, ic1, ic2, feed(p.older, samples));
            p.ic1 = _mm256_blendv_ps(p.ic1, ic1, valid);
            p.ic2 = _mm256_blendv_ps(p.ic2, ic2, valid);
            p.older = p.newer;
            p.newer = out;
            const int n = t - delay;
            if (n >= 0 && n < numSamples)
            {
                const __m256 lastLane = broadcast<NumStages - 1>(out);
                _mm_store_ss(left + n, _mm256_castps256_ps128(lastLane));
                if (NumChannels == 2)
                    _mm_store_ss(right + n, _mm256_extractf128_ps(lastLane, 1));
            }
        }

        template <int NumStages, int NumChannels>
        __attribute__((target("avx2"))) void run(SvfFilter* const* stages, float* const* channels, int numSamples)
        {
            constexpr int last = NumStages - 1;
            constexpr int delay = skew * last;
            constexpr int second = NumChannels - 1;
            const Coefficients k{
                both(lanesOf<NumStages>(stages, &SvfFilter::a1)), both(lanesOf<NumStages>(stages, &SvfFilter::a2)),
                both(lanesOf<NumStages>(stages, &SvfFilter::a3)), both(lanesOf<NumStages>(stages, &SvfFilter::m0)),
                both(lanesOf<NumStages>(stages, &SvfFilter::m1)), both(lanesOf<NumStages>(stages, &SvfFilter::m2))
            };

            Pipe p{ statesOfBoth<NumStages, NumChannels>(stages, &SvfFilter::State::ic1eq),
                    statesOfBoth<NumStages, NumChannels>(stages, &SvfFilter::State::ic2eq), _mm256_setzero_ps(),
                    _mm256_setzero_ps() };
            float* const left = channels[0];
            float* const right = channels[second];

            const int steps = numSamples + delay;
            int t = 0;
            for (; t < delay; ++t)
                maskedStep<NumStages, NumChannels>(k, p, left, right, t, numSamples);

            // Outputs land delay >= 4 samples behind the inputs, so in place is safe.
            for (; t + 4 <= numSamples; t += 4)
            {
                const __m256 in =
                    halves(_mm_loadu_ps(left + t), NumChannels == 2 ? _mm_loadu_ps(right + t) : _mm_setzero_ps());
                const __m256 o0 = step(k, p.ic1, p.ic2, feed(p.older, in));
                const __m256 o1 = step(k, p.ic1, p.ic2, feed(p.newer, broadcast<1>(in)));
                const __m256 o2 = step(k, p.ic1, p.ic2, feed(o0, broadcast<2>(in)));
                const __m256 o3 = step(k, p.ic1, p.ic2, feed(o1, broadcast<3>(in)));
                p.older = o2;
                p.newer = o3;
                const __m256 out = gather<last>(o0, o1, o2, o3);
                _mm_storeu_ps(left + t - delay, _mm256_castps256_ps128(out));
                if (NumChannels == 2)
                    _mm_storeu_ps(right + t - delay, _mm256_extractf128_ps(out, 1));
            }

            for (; t < steps; ++t)
                maskedStep<NumStages, NumChannels>(k, p, left, right, t, numSamples);

            storeStates<NumStages>(stages, 0, _mm256_castps256_ps128(p.ic1), _mm256_castps256_ps128(p.ic2));
            if (NumChannels == 2)
                storeStates<NumStages>(stages, second, _mm256_extractf128_ps(p.ic1, 1),
                                       _mm256_extractf128_ps(p.ic2, 1));
        }
    } // namespace avx2

#endif

    template <int NumStages>
    void runOn(FilterCascade::Path path, SvfFilter* const* stages, float* const* channels, int numChannels,
               int numSamples)
    {
#if QO_CASCADE_AVX2
        if (path == FilterCascade::Path::avx2)
        {
            if (numChannels == 2)
                avx2::run<NumStages, 2>(stages, channels, numSamples);
            else
                avx2::run<NumStages, 1>(stages, channels, numSamples);
            return;
        }
#else
        (void)path;
#endif
        if (numChannels == 2)
            sse::run<NumStages, 2>(stages, channels, numSamples);
        else
            sse::run<NumStages, 1>(stages, channels, numSamples);
    }
} // namespace

#endif

bool FilterCascade::available(Path path)
{
    switch (path)
    {
    case Path::scalar:
        return true;
    case Path::sse:
        return QO_CASCADE_SSE != 0;
    case Path::avx2:
#if QO_CASCADE_AVX2
        return qo::core::CpuFeatures::hasAvx2();
#else
        return false;
#endif
    }
    return false;
}

FilterCascade::Path FilterCascade::best()
{
    if (available(Path::avx2))
        return Path::avx2;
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
    bool vectorPath = path != Path::scalar && available(path) && numChannels <= maxChannels;
    for (int s = 0; s < numStages && vectorPath; ++s)
        vectorPath = static_cast<int>(stages[s]->states.size()) >= numChannels;

    if (vectorPath && numStages == 3)
        return runOn<3>(path, stages, channels, numChannels, numSamples);
    if (vectorPath && numStages == 4)
        return runOn<4>(path, stages, channels, numChannels, numSamples);
#else
    (void)path;
#endif

    processScalar(stages, numStages, channels, numChannels, numSamples);
}

} // namespace qo::plugins::qoeq
