/*
 * Checks the analyzer's spectrum math against values worked out by hand or computed independently
 * here. sineBins takes a windowed sine's DFT bin by bin, so power scaling and band readings can be
 * checked without an FFT. bandLevelDb reproduces how a band level is read from a power spectrum:
 * the weighted mean under the smoothing kernel, times a fixed width, times the slope tilt. The
 * tests follow the display's path: window and transform size, bins to band levels, levels to dB,
 * then the falling and averaging applied to successive frames.
 */
#include "plugins/qoeq/SpectrumMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace SpectrumMath = qo::plugins::qoeq::SpectrumMath;

namespace
{
constexpr double pi = 3.141592653589793;
// Fed in as a sample rate, a distance and a power, to check that each function gives a defined
// result instead of passing NaN on.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

/** |X_k|² of a sine of amplitude through window, for bins first to last. */
std::vector<float> sineBins(const std::vector<float>& window, double amplitude, double cyclesPerSample, int first,
                            int last)
{
    // A direct DFT: for each bin k it sums A·cos(2π·f·n)·w[n]·e^(−2πikn/N) over the whole vector,
    // N being its size, so zeros padded onto a shorter window count towards the transform length.
    std::vector<float> squared;
    for (int k = first; k <= last; ++k)
    {
        std::complex<double> sum;
        for (size_t n = 0; n < window.size(); ++n)
            sum += amplitude * std::cos(2.0 * pi * cyclesPerSample * double(n)) * double(window[n]) *
                   std::polar(1.0, -2.0 * pi * k * double(n) / double(window.size()));
        // Raw |X_k|² with no scaling; callers multiply by powerScale themselves.
        squared.push_back(float(std::norm(sum)));
    }
    return squared;
}

// The tables below pin its values: 0 at the first point, 1 at point size/2, and a single point
// gives 0.
std::vector<float> hann(int size)
{
    std::vector<float> w(size_t(size), 0.0f);
    SpectrumMath::hannWindow(w.data(), size);
    return w;
}

/** What the analyzer makes of a power spectrum at hz: the band around it. */
double bandLevelDb(const std::vector<float>& power, double hz, double binHz, double slope)
{
    // A sixth of an octave on either side of hz: a band a third of an octave wide.
    constexpr double halfWidth = 1.0 / 6.0;
    const auto weights = SpectrumMath::smoothingWeights(hz, binHz, int(power.size()), halfWidth);
    // kernelWidthBins is taken at 1000 Hz for every hz, so it is one constant factor turning the
    // weighted mean back into summed power. At 3.0103 dB per octave slopeGain doubles per octave,
    // just as the kernel's width in bins does, so a sine's whole lobe reads its own power in any
    // band.
    const double level = weights.apply(power.data()) * SpectrumMath::kernelWidthBins(1000.0, binHz, halfWidth) *
                         SpectrumMath::slopeGain(hz, slope);
    // No floor here: a band with no power gives minus infinity.
    return 10.0 * std::log10(level);
}
} // namespace

TEST(SpectrumMath, TheWindowLastsAsLongAtEveryRate)
{
    // 8192/48000 ≈ 0.1707 s, kept at every rate and rounded to the nearest sample: 44100 gives
    // 7526.4 → 7526, 88200 gives 15052.8 → 15053.
    const double seconds = 8192.0 / 48000.0;
    // The order is that of the smallest power of two holding the length, e.g. 15053 → 16384 =
    // 2^14. Rates of 0, −1 and NaN cannot be used, so they get the 48 kHz length 8192 and order
    // 13.
    const struct
    {
        double rate;
        int length, order;
    } cases[] = { { 48000, 8192, 13 },  { 44100, 7526, 13 },   { 88200, 15053, 14 },
                  { 96000, 16384, 14 }, { 192000, 32768, 15 }, { 22050, 3763, 12 },
                  { 0, 8192, 13 },      { -1, 8192, 13 },      { notANumber, 8192, 13 } };
    for (const auto& c : cases)
    {
        const int length = SpectrumMath::windowLength(c.rate, seconds);
        EXPECT_EQ(length, c.length) << c.rate;
        EXPECT_EQ(SpectrumMath::fftOrderFor(length), c.order) << c.rate;
    }
    EXPECT_EQ(SpectrumMath::fftOrderFor(1), 0);
    EXPECT_EQ(SpectrumMath::fftOrderFor(8193), 14);
}

TEST(SpectrumMath, HannWindowAndPowerScale)
{
    // Size 4 gives 0, 0.5, 1, 0.5: zero at the first point, peaking at size/2, with no closing
    // zero.
    const struct
    {
        int size;
        std::vector<float> window;
    } windows[] = { { 1, { 0.0f } },
                    { 4, { 0.0f, 0.5f, 1.0f, 0.5f } },
                    { 8, { 0.0f, 0.1464466f, 0.5f, 0.8535534f, 1.0f, 0.8535534f, 0.5f, 0.1464466f } } };
    for (const auto& w : windows)
    {
        const auto made = hann(w.size);
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_NEAR(made[i], w.window[i], 1e-6) << w.size << " [" << i << "]";
    }
    EXPECT_EQ(SpectrumMath::powerScale(hann(1).data(), 1, 1), 0.0) << "an all-zero window scales to nothing";

    // Whatever the window, its padding and wherever the sine falls between bins, its bins add up
    // to A².
    const std::vector<float> rectangular(64, 1.0f);
    // Hann over 47 points, then zeros up to 64; powerScale is told the window's length, 47, and
    // the transform's size, 64, separately.
    auto padded = hann(47);
    padded.resize(64, 0.0f);
    const struct
    {
        const char* what;
        std::vector<float> window;
        int length;
        double amplitude, cyclesPerSample;
    } sines[] = {
        { "Hann, on a bin", hann(64), 64, 1.0, 8.0 / 64 },
        { "Hann, half-way between bins", hann(64), 64, 0.5, 8.5 / 64 },
        { "Hann, anywhere", hann(64), 64, 0.25, 20.3 / 64 },
        { "rectangular, on a bin", rectangular, 64, 0.5, 10.0 / 64 },
        { "Hann of 47 padded to 64", padded, 47, 0.5, 11.3 / 64 },
    };
    for (const auto& s : sines)
    {
        // Bins 0 to 32 are the non-negative half of a 64-point transform, the half that also sizes
        // the analyzer's spectra below.
        const auto bins = sineBins(s.window, s.amplitude, s.cyclesPerSample, 0, 32);
        double sum = 0.0;
        for (const float b : bins)
            sum += b * SpectrumMath::powerScale(s.window.data(), s.length, 64);
        EXPECT_NEAR(10.0 * std::log10(sum), 20.0 * std::log10(s.amplitude), 0.05) << s.what;
    }
}

TEST(SpectrumMath, ColumnsAndKernel)
{
    // Columns are spaced logarithmically from 20 Hz to 20 kHz: column 241 of 482 is √(20·20000) ≈
    // 632.456 Hz and column 1 of 3 is 20·1000^(1/3) = 200 Hz. A count of 0 acts as 1, so column 5
    // reads 20·1000^5 = 2e16 Hz.
    const struct
    {
        int column, columns;
        double hz;
    } columns[] = { { 0, 482, 20.0 }, { 482, 482, 20000.0 }, { 241, 482, 632.456 }, { 1, 3, 200.0 }, { 5, 0, 2e16 } };
    for (const auto& c : columns)
        EXPECT_NEAR(SpectrumMath::columnHz(c.column, c.columns) / c.hz, 1.0, 1e-5) << c.column << "/" << c.columns;

    // Distances are in octaves: weight 1 at the centre, 0.5 halfway out, 0 at halfWidth and beyond
    // on either side; a NaN distance or a zero halfWidth gives 0.
    const struct
    {
        double octaves, halfWidth, weight;
    } kernel[] = { { 0, 0.5, 1 },    { 0.25, 0.5, 0.5 }, { -0.25, 0.5, 0.5 },    { 0.5, 0.5, 0 },
                   { -0.7, 0.5, 0 }, { 0.1, 0.2, 0.5 },  { notANumber, 0.5, 0 }, { 0, 0, 0 } };
    for (const auto& k : kernel)
        EXPECT_NEAR(SpectrumMath::kernel(k.octaves, k.halfWidth), k.weight, 1e-12)
            << k.octaves << " of " << k.halfWidth;
}

TEST(SpectrumMath, SmoothingReadsTheMeanUnderTheKernel)
{
    // 4097 bins, the non-negative half of an 8192-point transform.
    const int bins = 4097;
    std::vector<float> flat(bins, 0.25f), ramp(bins), step(bins, 0.0f);
    for (int k = 0; k < bins; ++k)
        ramp[size_t(k)] = float(k);
    // Only the last bin is nonzero, so reading 1 proves where frequencies past the spectrum land.
    step[bins - 1] = 1.0f;

    // At 1000 Hz with 10 Hz bins the centre is bin 100, but a kernel even in octaves reaches
    // further in Hz above the centre than below, so the ramp's mean sits a little above 100. 30000
    // Hz at 5.86 Hz per bin would be bin 5119, past the last bin, 4096.
    const struct
    {
        const char* what;
        double hz, binHz, halfWidth;
        const std::vector<float>& power;
        double mean, tolerance;
    } cases[] = {
        { "flat, wide kernel", 10000, 5.86, 1.0 / 6, flat, 0.25, 1e-6 },
        { "flat, kernel about a bin wide", 30, 5.86, 1.0 / 6, flat, 0.25, 1e-6 },
        // Between bins the spectrum is the straight line between them: a ramp reads its position.
        { "ramp between bins 5 and 6", 5.4 * 5.86, 5.86, 0.01, ramp, 5.4, 0.01 },
        { "ramp, first bins", 0.2 * 5.86, 5.86, 0.01, ramp, 0.2, 0.01 },
        { "ramp, wide kernel", 1000, 10.0, 1.0 / 6, ramp, 100.0 * 1.003, 0.3 },
        { "beyond the last bin reads the last bin", 30000, 5.86, 1.0 / 6, step, 1.0, 1e-6 },
    };
    for (const auto& c : cases)
    {
        const auto weights = SpectrumMath::smoothingWeights(c.hz, c.binHz, bins, c.halfWidth);
        double sum = 0.0;
        for (const float w : weights.weights)
            sum += w;
        // Weights that add up to 1 and stay inside the spectrum make apply a weighted mean that
        // reads only existing bins.
        EXPECT_NEAR(sum, 1.0, 1e-5) << c.what << ": the weights add up to 1";
        EXPECT_GE(weights.firstBin, 0) << c.what;
        EXPECT_LE(weights.firstBin + int(weights.weights.size()), bins) << c.what;
        EXPECT_NEAR(weights.apply(c.power.data()), c.mean, c.tolerance) << c.what;
    }

    // A bin width of 0 or a spectrum of 0 bins gives an empty set of weights.
    EXPECT_TRUE(SpectrumMath::smoothingWeights(1000, 0, bins, 0.1).weights.empty()) << "no bins: no weights";
    EXPECT_TRUE(SpectrumMath::smoothingWeights(1000, 5, 0, 0.1).weights.empty());
}

TEST(SpectrumMath, BandsReadASineAtItsLevelAndPinkNoiseFlat)
{
    // A transform of 8192 points at 48 and 44.1 kHz, as the analyzer takes them.
    for (const double rate : { 48000.0, 44100.0 })
    {
        // 48000/8192 ≈ 5.86 Hz per bin, 44100/8192 ≈ 5.38 Hz.
        const int size = 8192;
        const double binHz = rate / size;
        const auto window = hann(size);
        const double scale = SpectrumMath::powerScale(window.data(), size, size);

        // Pink noise: power per bin falling as 1/f.
        std::vector<float> pink(size / 2 + 1, 0.0f);
        // Bin 0 stays 0, since 1/f has no value there.
        for (size_t k = 1; k < pink.size(); ++k)
            pink[k] = float(1e-3 / double(k));
        // At 3.0103 dB per octave the tilt grows as hz/1000 and cancels the 1/f fall of the mean
        // power per bin, so every band reads the 1 kHz level within 0.2 dB. At 4.5 dB per octave,
        // 1.5 dB per octave remains, e.g. +4.5 dB at 8000 Hz, three octaves up.
        const double pinkAt1k = bandLevelDb(pink, 1000, binHz, 3.0103);
        for (const double hz : { 50.0, 100.0, 300.0, 2500.0, 8000.0, 15000.0 })
        {
            EXPECT_NEAR(bandLevelDb(pink, hz, binHz, 3.0103), pinkAt1k, 0.2) << hz << " Hz at " << rate;
            // What a slope of 4.5 dB per octave would draw instead: pink noise rising.
            EXPECT_NEAR(bandLevelDb(pink, hz, binHz, 4.5) - pinkAt1k, 1.5 * std::log2(hz / 1000.0), 0.2) << hz;
        }

        // Sines read their own level wherever a band takes in their whole lobe.
        const struct
        {
            double hz, amplitude;
        } sines[] = { { 1000, 0.5 }, { 2500, 0.1 }, { 300, 1.0 }, { 12000, 0.01 } };
        for (const auto& s : sines)
        {
            // Twelve bins either side of the sine's nearest bin, several times the width of the
            // Hann main lobe, so the band sees nearly all of the sine's power.
            const int peak = int(std::lround(s.hz / binHz));
            auto bins = sineBins(window, s.amplitude, s.hz / rate, peak - 12, peak + 12);
            std::vector<float> power(size / 2 + 1, 0.0f);
            for (size_t i = 0; i < bins.size(); ++i)
                power[size_t(peak - 12) + i] = float(bins[i] * scale);
            EXPECT_NEAR(bandLevelDb(power, s.hz, binHz, 3.0103), 20.0 * std::log10(s.amplitude), 0.25)
                << s.hz << " Hz at " << rate;
        }
    }
}

TEST(SpectrumMath, SlopeLevelsAndBallistics)
{
    // The gain in dB is dbPerOctave·log2(hz/1000): 20 Hz at 4.5 gives 4.5·log2(0.02) ≈ −25.397 dB;
    // a slope of 0 is flat everywhere.
    const struct
    {
        double hz, dbPerOctave, gainDb;
    } slopes[] = { { 1000, 3.0103, 0 }, { 2000, 3.0103, 3.0103 }, { 500, 3.0103, -3.0103 },
                   { 8000, 4.5, 13.5 }, { 20, 4.5, -25.397 },     { 4000, 0, 0 } };
    for (const auto& s : slopes)
        EXPECT_NEAR(10.0 * std::log10(SpectrumMath::slopeGain(s.hz, s.dbPerOctave)), s.gainDb, 1e-3) << s.hz;

    // 10·log10(power) with the given floor of −90 dB: 1.1e-9 reads −89.586, while 0, negative
    // powers and NaN read the floor.
    const struct
    {
        double power;
        float db;
    } levels[] = { { 1.0, 0.0f },   { 0.25, -6.0206f }, { 1e-9, -90.0f },       { 1.1e-9, -89.586f },
                   { 0.0, -90.0f }, { -1.0, -90.0f },   { notANumber, -90.0f }, { 4.0, 6.0206f } };
    for (const auto& l : levels)
        EXPECT_NEAR(SpectrumMath::toDb(l.power, -90.0f), l.db, 1e-3) << l.power;

    // A louder measurement is shown at once, a quieter one is approached at no more than fall dB
    // per second: from −10 towards −20 at 30 dB/s over 0.1 s gives −13, towards −11 it stops at
    // −11, and zero seconds leaves −10.
    const struct
    {
        float shown, measured, fall;
        double seconds;
        float result;
    } falls[] = { { -10, -20, 30, 0.1, -13 },
                  { -10, -5, 30, 0.1, -5 },
                  { -10, -60, 30, 1.0, -40 },
                  { -10, -11, 30, 0.1, -11 },
                  { -10, -60, 30, 0.0, -10 } };
    for (const auto& f : falls)
        EXPECT_FLOAT_EQ(SpectrumMath::fallBack(f.shown, f.measured, f.fall, f.seconds), f.result)
            << f.shown << " towards " << f.measured << " over " << f.seconds << " s";

    // Exponential: avg + (measured − avg)·(1 − e^(−seconds/timeConstant)). One time constant from
    // 0 to 1 gives 0.632, two from 1 to 0 give e^−2 ≈ 0.135; zero seconds keeps avg, and a zero
    // time constant takes the measurement whole.
    const struct
    {
        double avg, measured, seconds, timeConstant, result;
    } averages[] = { { 0, 1, 0.06, 0.06, 0.6321206 },
                     { 1, 0, 0.12, 0.06, 0.1353353 },
                     { 0, 1, 0.0, 0.06, 0 },
                     { 0.5, 2, 0.034, 0, 2 } };
    for (const auto& a : averages)
        EXPECT_NEAR(SpectrumMath::average(a.avg, a.measured, a.seconds, a.timeConstant), a.result, 1e-6);
}

TEST(SpectrumMath, BandsSettleOnSteadyNoiseAndStartAfreshWhenTheSoundChanges)
{
    // The longer of samples/bandHz and shortest: 40 / 8.8 Hz ≈ 4.55 s, but 40 / 1000 Hz = 0.04 s
    // is raised to 0.06; a band of 0 Hz gets shortest.
    const struct
    {
        double bandHz, samples, shortest, seconds;
    } times[] = {
        { 8.8, 40, 0.06, 40 / 8.8 }, { 1000, 40, 0.06, 0.06 }, { 100, 4, 0.06, 0.06 }, { 0, 40, 0.06, 0.06 }
    };
    for (const auto& t : times)
        EXPECT_NEAR(SpectrumMath::averagingSeconds(t.bandHz, t.samples, t.shortest), t.seconds, 1e-9) << t.bandHz;

    using Band = SpectrumMath::BandAverage;
    const double frame = 0.034, slow = 2.0, fast = 0.2;
    // The band is taken by value, so each run works on a copy and the settled band stays as it was
    // for the age comparisons. With 0.034 s frames, 0.3 s is 9 takes and 1.0 s is 30.
    const auto run = [&](Band band, double power, double seconds)
    {
        for (double t = 0.0; t < seconds - 1e-9; t += frame)
            band.take(power, frame, slow, fast);
        return band;
    };

    // A sound that begins reads its level at once: the mean of what came since the start.
    auto band = run(Band{}, 1.0, frame);
    EXPECT_DOUBLE_EQ(band.slow, 1.0);
    // Noise alternating 6 dB around its mean settles to that mean, not to either end.
    for (int i = 0; i < 200; ++i)
        band.take(i % 2 == 0 ? 0.5 : 2.0, frame, slow, fast);
    // The mean of the powers, (0.5 + 2)/2 = 1.25, not their mean in dB.
    EXPECT_NEAR(band.slow, 1.25, 0.05);
    EXPECT_GT(band.age, slow) << "no restart from noise";

    // 20 dB louder: the fast average runs four times ahead of the slow one, which restarts.
    const auto louder = run(band, 100.0, 0.3);
    EXPECT_LT(louder.age, band.age) << "started afresh";
    EXPECT_NEAR(louder.slow, 100.0, 10.0) << "follows within a few frames, not seconds";
    // 40 dB quieter: a restart too, so a sound that stops falls away at the display's pace.
    const auto quieter = run(band, 0.0125, 1.0);
    EXPECT_LT(quieter.age, band.age) << "started afresh";
    EXPECT_LT(quieter.slow, 0.0125 * 10.0);
    // Silence after silence stays at nothing.
    EXPECT_EQ(run(Band{}, 0.0, 1.0).slow, 0.0);
}
