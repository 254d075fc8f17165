/*
 * Pure functions that together take a transform's bins to a shown level. A periodic window and
 * powerScale turn squared magnitudes into powers. smoothingWeights reads the mean power under a
 * raised-cosine kernel around a column's frequency, and kernelWidthBins turns that mean into the
 * band's power. slopeGain tilts it, BandAverage smooths it over time, and toDb with fallBack give
 * the level drawn. No state is shared; each result depends only on the arguments.
 */
#include "plugins/qoeq/SpectrumMath.h"

#include <algorithm>
#include <cmath>

namespace qo::plugins::qoeq::SpectrumMath
{

namespace
{
    constexpr double pi = 3.141592653589793;
    constexpr double lowestHz = 20.0;
    constexpr double highestOverLowest = 1000.0;
    // Steps across a kernel: enough that a kernel narrower than a bin still reads a smooth line.
    constexpr int kernelSteps = 64;
} // namespace

int windowLength(double sampleRate, double seconds)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Never less than 1, so a zero or negative duration still yields a one-sample window and a
    // valid order below.
    return std::max(1, static_cast<int>(std::lround(rate * seconds)));
}

int fftOrderFor(int samples)
{
    int order = 0;
    // The cap of 30 keeps 1 << order inside int; 8192 gives 13, 8193 gives 14, and 1 or less gives
    // 0.
    while ((1 << order) < samples && order < 30)
        ++order;
    return order;
}

void hannWindow(float* window, int size)
{
    // Dividing by size rather than size - 1 makes the window periodic: w[0] is 0 but the last
    // sample is not.
    for (int n = 0; n < size; ++n)
        window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * n / size));
}

double powerScale(const float* window, int length, int fftSize)
{
    double sumOfSquares = 0.0;
    for (int n = 0; n < length; ++n)
        sumOfSquares += static_cast<double>(window[n]) * window[n];
    // An all-zero window or an fftSize of 0 gives a scale of 0, so every power reads 0 instead of
    // dividing by zero.
    return sumOfSquares > 0.0 && fftSize > 0 ? 4.0 / (fftSize * sumOfSquares) : 0.0;
}

double columnHz(int column, int columns)
{
    // For example, column 150 of 300 is 20 · 1000^0.5 ≈ 632 Hz; the max keeps 0 columns from
    // dividing by zero.
    return lowestHz * std::pow(highestOverLowest, static_cast<double>(column) / std::max(columns, 1));
}

double kernel(double octaves, double halfWidth)
{
    // Written as a negated < so that a NaN argument also returns 0.
    if (!(std::abs(octaves) < halfWidth))
        return 0.0;
    // At half the half-width, cos(π/4)² = 0.5: the kernel's full width at half height equals
    // halfWidth.
    const double c = std::cos(0.5 * pi * octaves / halfWidth);
    return c * c;
}

double Weights::apply(const float* power) const
{
    double sum = 0.0;
    const float* p = power + firstBin;
    for (size_t i = 0; i < weights.size(); ++i)
        sum += static_cast<double>(weights[i]) * p[i];
    return sum;
}

Weights smoothingWeights(double hz, double binHz, int numBins, double halfWidth)
{
    Weights result;
    // Invalid input, NaN included, gives no weights, so apply sums nothing and reads 0.
    if (numBins < 1 || !(binHz > 0.0) || !(hz > 0.0) || !(halfWidth > 0.0))
        return result;

    const double last = numBins - 1;
    const double centre = hz / binHz;
    // For example, hz 1000 at 48 kHz with 8192 points (binHz ≈ 5.86) puts centre at ≈ 170.7 bins.
    // With halfWidth 1/6, from ≈ 152.1 and to ≈ 191.6, so 64 steps are taken.
    const double from = centre * std::exp2(-halfWidth);
    const double to = centre * std::exp2(halfWidth);
    // Midpoint steps of at most a bin, so every bin under a wide kernel is seen, and at least
    // kernelSteps of them, so a narrow one is followed smoothly.
    const int steps = std::max(kernelSteps, static_cast<int>(std::ceil(to - from)));
    const double step = (to - from) / steps;

    const int first = static_cast<int>(std::min(std::floor(from), last));
    // Both ends are clamped to the last bin so sums never index past the spectrum; the + 1 holds
    // the upper neighbour of the topmost step.
    const int end = static_cast<int>(std::min(std::floor(to) + 1.0, last));
    std::vector<double> sums(static_cast<size_t>(end - first + 1), 0.0);
    double total = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        const double at = from + (i + 0.5) * step;
        const double w = kernel(std::log2(at / centre), halfWidth);
        // Positions past the last bin collapse onto it with no fraction, so they count fully as
        // that bin.
        const double x = std::min(at, last);
        const int below = static_cast<int>(x);
        const double above = x - below;
        // Linear interpolation between bin centres: a step at 170.3 gives 0.7 of its weight to bin
        // 170 and 0.3 to bin 171.
        sums[static_cast<size_t>(below - first)] += w * (1.0 - above);
        if (above > 0.0)
            sums[static_cast<size_t>(below + 1 - first)] += w * above;
        total += w;
    }

    result.firstBin = first;
    for (const double s : sums)
        result.weights.push_back(static_cast<float>(total > 0.0 ? s / total : 0.0));
    return result;
}

double kernelWidthBins(double hz, double binHz, double halfWidth)
{
    // The integral of the kernel over the frequency axis: x = (hz / binHz) · 2^u.
    constexpr int steps = 256;
    const double du = 2.0 * halfWidth / steps;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        const double u = -halfWidth + (i + 0.5) * du;
        sum += kernel(u, halfWidth) * std::exp2(u);
    }
    // u runs in octaves, and dx = centre · ln 2 · 2^u du converts the sum to bins. With halfWidth
    // 1/6 the kernel's area is close to 1/6, giving about 0.116 · centre bins.
    return hz / binHz * std::log(2.0) * sum * du;
}

double slopeGain(double hz, double dbPerOctave, double pivotHz)
{
    // For example, 3.0103 dB per octave at 2000 Hz with pivot 1000 gives 10^0.30103 = 2, and 0.5
    // at 500 Hz.
    return std::pow(10.0, dbPerOctave * std::log2(hz / pivotHz) / 10.0);
}

float toDb(double power, float floorDb)
{
    // The comparison uses the floor's power (1e-9 for -90 dB), so log10 never sees 0, a negative
    // or NaN.
    if (!(power > std::pow(10.0, floorDb / 10.0)))
        return floorDb;
    return static_cast<float>(10.0 * std::log10(power));
}

float fallBack(float shownDb, float measuredDb, float fallDbPerSecond, double seconds)
{
    // For example, shown -20, measured -60, 30 dB/s over 0.1 s gives -23.
    return std::max(measuredDb, shownDb - static_cast<float>(fallDbPerSecond * seconds));
}

double average(double avg, double measured, double seconds, double timeConstant)
{
    if (!(timeConstant > 0.0))
        return measured;
    return avg + (measured - avg) * (1.0 - std::exp(-seconds / timeConstant));
}

double averagingSeconds(double bandHz, double samples, double shortest)
{
    // For example, a 100 Hz band with 40 samples needs 0.4 s, while a 1 kHz band's 0.04 s is
    // raised to shortest.
    return bandHz > 0.0 ? std::max(shortest, samples / bandHz) : shortest;
}

void BandAverage::take(double measured, double seconds, double slowSeconds, double fastSeconds)
{
    age += seconds;
    const auto step = [&](double avg, double timeConstant)
    {
        double share = timeConstant > 0.0 ? 1.0 - std::exp(-seconds / timeConstant) : 1.0;
        // seconds / age keeps the share at least the running mean's weight: 1 on the first take,
        // 1/2 on the second with equal steps, then 1/3. The average is therefore the plain mean
        // until the exponential share overtakes it.
        if (age > 0.0)
            share = std::max(share, std::min(1.0, seconds / age));
        return avg + (measured - avg) * share;
    };
    fast = step(fast, fastSeconds);
    slow = step(slow, slowSeconds);
    // Restarts when fast exceeds 4 · slow or falls under slow / 8; with slow 1, fast 4.1 restarts,
    // but fast 0.13 does not.
    if (fast > slow * restartRatio || fast * restartRatio * 2.0 < slow)
    {
        slow = fast;
        // With age 0, the next take's share is 1, so both averages restart at the next
        // measurement.
        age = 0.0;
    }
}

} // namespace qo::plugins::qoeq::SpectrumMath
