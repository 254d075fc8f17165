#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace qo::test
{

/** The share of a signal's energy above a frequency, in dB: a Hann-windowed power spectrum of the
    signal's last power-of-two samples (at most 2^16). How audible automation steps ("zipper
    noise") are on a sine far below that frequency: the sine's own energy stays below it. Plain
    C++, so the in-process tests and the LV2 host tests measure alike. */
inline double energyAboveDb(const std::vector<float>& signal, double sampleRate, double hz)
{
    size_t n = 1;
    while (n * 2 <= signal.size() && n < (size_t(1) << 16))
        n *= 2;

    const double pi = 3.141592653589793;
    const size_t offset = signal.size() - n;
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = double(signal[offset + i]) * (0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(n)));

    // Iterative radix-2 FFT.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto w = std::polar(1.0, -2.0 * pi / double(length));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> turn = 1.0;
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto a = x[start + k];
                const auto b = x[start + k + length / 2] * turn;
                x[start + k] = a + b;
                x[start + k + length / 2] = a - b;
                turn *= w;
            }
        }
    }

    double total = 0.0, above = 0.0;
    for (size_t k = 0; k <= n / 2; ++k)
    {
        const double power = std::norm(x[k]);
        total += power;
        if (double(k) * sampleRate / double(n) > hz)
            above += power;
    }

    return 10.0 * std::log10(std::max(above, 1.0e-300) / std::max(total, 1.0e-300));
}

} // namespace qo::test
