/*
 * A trapezoidal state-variable filter. updateCoefficients turns type, frequency, q and gainDb into
 * the integrator gain g, damping k, the output mix m0 to m2 and a1 to a3, which processSample
 * uses. magnitudeDb evaluates the same prototype at prewarped frequencies. setTypeAndFrequency
 * only clamps and stores, so updateCoefficients must follow before processing. prepare sets the
 * rate, sizes one zeroed state per channel and redesigns.
 */
#include "plugins/qoeq/SvfFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace qo::plugins::qoeq
{

namespace
{
    constexpr double pi = 3.141592653589793;
}

void SvfFilter::prepare(double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    // At least one state even for 0 channels; assign zeroes any states kept.
    states.assign(static_cast<size_t>(std::max(numChannels, 1)), State{});
    updateCoefficients();
}

void SvfFilter::reset()
{
    std::fill(states.begin(), states.end(), State{});
}

void SvfFilter::resetChannel(int channel)
{
    // An out-of-range channel is ignored.
    if (channel >= 0 && channel < static_cast<int>(states.size()))
        states[static_cast<size_t>(channel)] = State{};
}

void SvfFilter::setTypeAndFrequency(Type newType, float hz)
{
    type = newType;
    // At 48 kHz the cap is 23520 Hz; keeping the frequency between 5 Hz and below Nyquist keeps
    // tan(π f / fs) finite and positive.
    frequency = hz < 5.0f ? 5.0f : std::min(static_cast<float>(sampleRate * 0.49), hz);
}

void SvfFilter::updateCoefficients()
{
    // A is the square root of the linear gain: +6 dB gives A ≈ 1.413 and A² ≈ 2.
    const float A = std::pow(10.0f, gainDb / 40.0f);
    g = static_cast<float>(std::tan(static_cast<double>(frequency) * pi / sampleRate));
    k = 1.0f / q;

    switch (type)
    {
    case lowPass:
        m0 = 0.0f;
        m1 = 0.0f;
        m2 = 1.0f;
        break;
    case highPass:
        m0 = 1.0f;
        m1 = -k;
        m2 = -1.0f;
        break;
    case bandPass:
        m0 = 0.0f;
        m1 = 1.0f;
        m2 = 0.0f;
        break;
    case notch:
        m0 = 1.0f;
        m1 = -k;
        m2 = 0.0f;
        break;
    case allPass:
        m0 = 1.0f;
        m1 = -2.0f * k;
        m2 = 0.0f;
        break;
    case bell:
        // Dividing k by A makes the gain at the centre exactly A², whatever q is: there the band
        // output is 1/k.
        k = 1.0f / (q * A);
        m0 = 1.0f;
        m1 = k * (A * A - 1.0f);
        m2 = 0.0f;
        break;
    case lowShelf:
        g = g / std::sqrt(A);
        m0 = 1.0f;
        m1 = k * (A - 1.0f);
        m2 = A * A - 1.0f;
        break;
    case highShelf:
        g = g * std::sqrt(A);
        m0 = A * A;
        m1 = k * (1.0f - A) * A;
        m2 = 1.0f - A * A;
        break;
    default:
        break;
    }

    // 1 + g(g + k) is positive for positive g and k, so a1 stays finite.
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

float SvfFilter::magnitudeDb(float hz) const
{
    // The shelves move their integrators' corner by sqrt(A); the curve must use that same corner
    // or it disagrees with what is heard.
    double corner = std::tan(static_cast<double>(frequency) * pi / sampleRate);
    const double A = std::pow(10.0, static_cast<double>(gainDb) / 40.0);
    if (type == lowShelf)
        corner /= std::sqrt(A);
    else if (type == highShelf)
        corner *= std::sqrt(A);

    // w is 1 at the corner; the max avoids dividing by a zero corner.
    const double w = std::tan(static_cast<double>(hz) * pi / sampleRate) / std::max(corner, 1e-9);
    const std::complex<double> den(1.0 - w * w, static_cast<double>(k) * w);
    const std::complex<double> low = 1.0 / den;
    const std::complex<double> band = std::complex<double>(0.0, w) / den;
    const std::complex<double> h =
        static_cast<double>(m0) + static_cast<double>(m1) * band + static_cast<double>(m2) * low;
    const double magnitude = std::hypot(h.real(), h.imag());

    // A magnitude of exactly 0 has no logarithm and reads as the -120 floor.
    if (magnitude > 0.0)
        return static_cast<float>(std::max(20.0 * std::log10(magnitude), -120.0));

    return -120.0f;
}

} // namespace qo::plugins::qoeq
