/*
 * Checks that the curve the filter draws, magnitudeDb, matches what its audio path does.
 * MeasuredResponse sends a unit impulse through processSample on channel 0 and evaluates the
 * recorded response's spectrum at any frequency. designed sets a filter up in the order prepare,
 * type and frequency, q and gain, then coefficients. The later tests pin the shelves' corner
 * level, the curve's floor for degenerate settings, frequency clamping and channels that have no
 * state.
 */
#include "plugins/qoeq/SvfFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using qo::plugins::qoeq::SvfFilter;

namespace
{
constexpr double pi = 3.141592653589793;

/** Magnitude in dB at hz, measured from the filter's impulse response through processSample. */
struct MeasuredResponse
{
    // Taken by value, so the reset and the impulse run on a copy and leave the caller's filter
    // exactly as designed.
    MeasuredResponse(SvfFilter filter, int length)
    {
        filter.reset();
        response.resize(size_t(length));
        for (int n = 0; n < length; ++n)
            response[size_t(n)] = filter.processSample(0, n == 0 ? 1.0f : 0.0f);
        // The rate from prepare, read off the copy after the run.
        sampleRate = filter.sampleRate;
    }

    // Sums h[n]·e^(−iωn) with ω = 2π·hz/sampleRate, turning the phasor one step per sample instead
    // of calling polar for each n; an all-zero response gives minus infinity.
    double db(double hz) const
    {
        const auto rotation = std::polar(1.0, -2.0 * pi * hz / sampleRate);
        std::complex<double> phasor = 1.0, sum;
        for (const float h : response)
        {
            sum += double(h) * phasor;
            phasor *= rotation;
        }
        return 20.0 * std::log10(std::abs(sum));
    }

    std::vector<float> response;
    double sampleRate;
};

SvfFilter designed(SvfFilter::Type type, double fs, float hz, float q, float gainDb)
{
    SvfFilter f;
    f.prepare(fs, 1);
    f.setTypeAndFrequency(type, hz);
    f.q = q;
    f.gainDb = gainDb;
    // Computed last, after q and gainDb have been written as plain fields.
    f.updateCoefficients();
    return f;
}
} // namespace

TEST(SvfFilter, DisplayedMagnitudeMatchesWhatTheFilterDoes)
{
    const struct
    {
        float hz, q, gainDb;
    } settings[] = { { 100.0f, 0.7f, 12.0f },
                     { 1000.0f, 0.7f, -9.0f },
                     { 8000.0f, 2.0f, 6.0f },
                     { 40.0f, 0.5f, -12.0f },
                     { 12000.0f, 1.2f, 3.0f } };

    const SvfFilter::Type types[] = {
        SvfFilter::lowPass, SvfFilter::highPass, SvfFilter::bandPass, SvfFilter::notch,
        SvfFilter::allPass, SvfFilter::bell,     SvfFilter::lowShelf, SvfFilter::highShelf
    };

    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto type : types)
            for (const auto& s : settings)
            {
                const auto filter = designed(type, fs, s.hz, s.q, s.gainDb);
                // Twice the points at 96 kHz, since the same decay in seconds takes twice the
                // samples; 2^16 at 48 kHz is about 1.37 s.
                const MeasuredResponse measured(filter, fs > 50000.0 ? 1 << 17 : 1 << 16);

                // Steps of ×1.25 from 20 Hz give 31 points up to 20 kHz, the last at about 16.2
                // kHz.
                for (double hz = 20.0; hz <= 20000.0; hz *= 1.25)
                {
                    const double shown = filter.magnitudeDb(float(hz));
                    // Far down a slope or in a notch the float filter's own rounding dominates.
                    if (shown < -50.0)
                        continue;
                    // ASSERT ends the test at the first disagreement instead of reporting every
                    // frequency after it.
                    ASSERT_NEAR(shown, measured.db(hz), 0.05)
                        << "type " << int(type) << " at " << s.hz << " Hz, q " << s.q << ", " << s.gainDb << " dB, fs "
                        << fs << ", evaluated at " << hz << " Hz";
                }
            }
}

TEST(SvfFilter, ShelfCurveAgreesWithTheAudioAtItsCorner)
{
    // With the corner's plain warping the curve would read 9.21 dB here; the audio has 6.0 dB.
    const auto low = designed(SvfFilter::lowShelf, 48000.0, 100.0f, 0.7f, 12.0f);
    // At its corner a shelf sits at half its gain in dB, 6 of 12 and −6 of −12; far from the
    // corner it reads the full gain on its own side and 0 dB on the other.
    EXPECT_NEAR(low.magnitudeDb(100.0f), 6.0, 0.01);
    EXPECT_NEAR(low.magnitudeDb(20.0f), 12.0, 0.3);
    EXPECT_NEAR(low.magnitudeDb(10000.0f), 0.0, 0.01);

    const auto high = designed(SvfFilter::highShelf, 48000.0, 8000.0f, 0.7f, -12.0f);
    EXPECT_NEAR(high.magnitudeDb(8000.0f), -6.0, 0.01);
    EXPECT_NEAR(high.magnitudeDb(50.0f), 0.0, 0.01);
}

TEST(SvfFilter, DisplayEdgeCases)
{
    const auto bell = designed(SvfFilter::bell, 48000.0, 1000.0f, 0.7f, 12.0f);
    EXPECT_NEAR(bell.magnitudeDb(1000.0f), 12.0, 0.01);

    auto hp = designed(SvfFilter::highPass, 48000.0, 200.0f, 0.707f, 0.0f);
    // At its corner a high-pass reads its q: 20·log10(0.707) ≈ −3.01 dB.
    EXPECT_NEAR(hp.magnitudeDb(200.0f), 20.0 * std::log10(0.707), 0.001);

    // A corner at 0 Hz would divide by zero; the floor keeps the result finite.
    auto zero = hp;
    // Written directly, past setTypeAndFrequency, so no clamp applies.
    zero.frequency = 0.0f;
    EXPECT_TRUE(std::isfinite(zero.magnitudeDb(1000.0f)));

    auto silent = hp;
    // With m0, m1 and m2 all zero, and again with m0 NaN, the curve reads its floor of −120 dB.
    silent.m0 = silent.m1 = silent.m2 = 0.0f;
    EXPECT_EQ(silent.magnitudeDb(1000.0f), -120.0f);
    silent.m0 = std::nanf("");
    EXPECT_EQ(silent.magnitudeDb(1000.0f), -120.0f);
}

TEST(SvfFilter, FrequencyClampingAndChannels)
{
    SvfFilter f;
    f.prepare(8000.0, 1);
    f.setTypeAndFrequency(SvfFilter::bell, 5000.0f);
    // At an 8 kHz rate a 5 kHz request becomes 3920 Hz, 0.49 of the rate; 1 Hz rises to the 5 Hz
    // minimum.
    EXPECT_FLOAT_EQ(f.frequency, 3920.0f);
    f.setTypeAndFrequency(SvfFilter::bell, 1.0f);
    EXPECT_FLOAT_EQ(f.frequency, 5.0f);

    EXPECT_EQ(f.states.size(), 1u);
    f.updateCoefficients();
    // Prepared for one channel, so channel 1 has no state.
    EXPECT_EQ(f.processSample(1, 0.25f), 0.25f) << "a channel without state passes through";

    SvfFilter none;
    none.prepare(48000.0, 0);
    // Zero channels still leave one state.
    EXPECT_EQ(none.states.size(), 1u);
}
