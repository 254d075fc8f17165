#include "core/MeterBlock.h"

#include "core/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QO_METER_SSE 1
#else
#define QO_METER_SSE 0
#endif

// Compiled for AVX2 on its own, run only where the CPU has it; the build stays baseline.
#if QO_METER_SSE && defined(__GNUC__)
#include <immintrin.h>
#define QO_METER_AVX2 1
#else
#define QO_METER_AVX2 0
#endif

namespace qo::core
{

namespace
{
    // Eight partial sums instead of one running sum: a single chain of dependent double additions
    // would cost as much as a filter stage.
    MeterBlock::Levels finish(const float* x, int i, int n, float peak, const double (&partial)[8])
    {
        double sum = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
                     ((partial[4] + partial[5]) + (partial[6] + partial[7]));
        for (; i < n; ++i)
        {
            peak = std::max(peak, std::abs(x[i]));
            sum += static_cast<double>(x[i] * x[i]);
        }
        return { peak, sum };
    }

    MeterBlock::Levels levelsBaseline(const float* x, int n)
    {
        int i = 0;
        double partial[8] = {};

#if QO_METER_SSE
        const __m128 signBit = _mm_set1_ps(-0.0f);
        __m128 peaks = _mm_setzero_ps();
        __m128d acc[4] = { _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd() };
        for (; i + 8 <= n; i += 8)
        {
            const __m128 a = _mm_loadu_ps(x + i);
            const __m128 b = _mm_loadu_ps(x + i + 4);
            peaks = _mm_max_ps(peaks, _mm_max_ps(_mm_andnot_ps(signBit, a), _mm_andnot_ps(signBit, b)));
            const __m128 aa = _mm_mul_ps(a, a);
            const __m128 bb = _mm_mul_ps(b, b);
            acc[0] = _mm_add_pd(acc[0], _mm_cvtps_pd(aa));
            acc[1] = _mm_add_pd(acc[1], _mm_cvtps_pd(_mm_movehl_ps(aa, aa)));
            acc[2] = _mm_add_pd(acc[2], _mm_cvtps_pd(bb));
            acc[3] = _mm_add_pd(acc[3], _mm_cvtps_pd(_mm_movehl_ps(bb, bb)));
        }
        alignas(16) float peakLanes[4];
        _mm_store_ps(peakLanes, peaks);
        const float peak = std::max(std::max(peakLanes[0], peakLanes[1]), std::max(peakLanes[2], peakLanes[3]));
        for (int a = 0; a < 4; ++a)
            _mm_storeu_pd(partial + 2 * a, acc[a]);
#else
        float peak = 0.0f;
        for (; i + 8 <= n; i += 8)
            for (int j = 0; j < 8; ++j)
            {
                peak = std::max(peak, std::abs(x[i + j]));
                partial[j] += static_cast<double>(x[i + j] * x[i + j]);
            }
#endif
        return finish(x, i, n, peak, partial);
    }

#if QO_METER_AVX2
    // Half the instructions of the baseline loop: one load, one square and two conversions per
    // eight samples. Lanes 0-3 and 4-7 hold the same partial sums as the baseline's four pairs.
    __attribute__((target("avx2"))) MeterBlock::Levels levelsAvx2(const float* x, int n)
    {
        int i = 0;
        const __m256 signBit = _mm256_set1_ps(-0.0f);
        __m256 peaks = _mm256_setzero_ps();
        __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
        for (; i + 8 <= n; i += 8)
        {
            const __m256 a = _mm256_loadu_ps(x + i);
            peaks = _mm256_max_ps(peaks, _mm256_andnot_ps(signBit, a));
            const __m256 aa = _mm256_mul_ps(a, a);
            low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(aa)));
            high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(aa, 1)));
        }
        const __m128 peak4 = _mm_max_ps(_mm256_castps256_ps128(peaks), _mm256_extractf128_ps(peaks, 1));
        alignas(16) float peakLanes[4];
        _mm_store_ps(peakLanes, peak4);
        const float peak = std::max(std::max(peakLanes[0], peakLanes[1]), std::max(peakLanes[2], peakLanes[3]));
        double partial[8];
        _mm256_storeu_pd(partial, low);
        _mm256_storeu_pd(partial + 4, high);
        return finish(x, i, n, peak, partial);
    }
#endif

    void raise(std::atomic<float>& stored, float value)
    {
        float current = stored.load(std::memory_order_relaxed);
        while (value > current && !stored.compare_exchange_weak(current, value, std::memory_order_relaxed))
        {
        }
    }
} // namespace

MeterBlock::Levels MeterBlock::levels(const float* samples, int numSamples, bool withAvx2)
{
#if QO_METER_AVX2
    if (withAvx2 && CpuFeatures::hasAvx2())
        return levelsAvx2(samples, numSamples);
#else
    (void)withAvx2;
#endif
    return levelsBaseline(samples, numSamples);
}

void MeterBlock::measure(const juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int channels = std::min(buffer.getNumChannels(), 2);

    for (int c = 0; c < channels; ++c)
    {
        float blockPeak = 0.0f;
        float blockRms = 0.0f;

        if (!buffer.hasBeenCleared() && numSamples > 0)
        {
            const auto l = levels(buffer.getReadPointer(c), numSamples);
            blockPeak = l.peak;
            blockRms = static_cast<float>(std::sqrt(l.sumOfSquares / numSamples));

            // A NaN sample slips past the maxima (every comparison with it is false) but not past
            // the sum; report it like an infinite one, as a clip the meter can show.
            if (std::isnan(l.sumOfSquares))
                blockPeak = blockRms = std::numeric_limits<float>::infinity();
        }

        raise(peak[c], blockPeak);
        raise(rms[c], blockRms);

        if (blockPeak > 1.0f)
            clipped.store(true, std::memory_order_relaxed);
    }
}

} // namespace qo::core
