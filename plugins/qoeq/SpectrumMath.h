#pragma once

#include <vector>

namespace qo::plugins::qoeq::SpectrumMath
{

/** The analysis behind the spectrum analyzer, without the transform itself. Frequencies in Hz,
    positions on the transform's axis in bins (bin k at k · binHz), powers as squared amplitudes
    (a sine of amplitude A carries A²), levels in dB of those. Plain C++, any thread. */

/** The samples of an analysis window that lasts seconds at sampleRate (48 kHz for a rate of 0 or
    less): the same time at every rate, so a sine's lobe spans the same hertz at every rate. */
int windowLength(double sampleRate, double seconds);

/** The order of the smallest transform (a power of two) that holds samples; the window is padded
    with zeros up to it. */
int fftOrderFor(int samples);

/** The periodic Hann window, w[n] = 0.5 - 0.5 · cos(2πn / size), into window[0 .. size). */
void hannWindow(float* window, int size);

/** What turns a bin's squared magnitude into power: 4 / (fftSize · Σw²), for a transform of
    fftSize points of a window of length samples, padded with zeros. The bins of a sine of
    amplitude A then add up to A², whatever the window. */
double powerScale(const float* window, int length, int fftSize);

/** The frequency of column of a 20 Hz to 20 kHz logarithmic axis of columns steps (column 0 at
    20 Hz, column `columns` at 20 kHz), as the curve view spaces its pixel columns. */
double columnHz(int column, int columns);

/** The smoothing kernel: a raised cosine over octaves from the column's frequency, 1 at 0 and
    falling to 0 at ±halfWidth octaves (so half as high at ±halfWidth / 2). */
double kernel(double octaves, double halfWidth);

/** The bins around a frequency that its smoothed level reads, and what each counts. */
struct Weights
{
    int firstBin = 0;
    std::vector<float> weights;

    /** Σ weight · power[firstBin + i]; power must hold every bin the weights name. */
    double apply(const float* power) const;
};

/** Weights that give the mean of the power spectrum around hz under the kernel, the spectrum
    taken as a straight line between bin centres (so a kernel narrower than a bin reads the line
    between its neighbours), bins from 0 to numBins - 1 (positions beyond count as the last bin).
    They add up to 1. */
Weights smoothingWeights(double hz, double binHz, int numBins, double halfWidth);

/** How many bins of a flat spectrum the kernel around hz takes in: what turns the mean that
    smoothingWeights reads into the power of the whole band, in which a sine reads its own level. */
double kernelWidthBins(double hz, double binHz, double halfWidth);

/** A power ratio that tilts a spectrum by dbPerOctave, 1 at pivotHz. */
double slopeGain(double hz, double dbPerOctave, double pivotHz = 1000.0);

/** A power in dB, floorDb for anything at or below the floor's power (0 and silence included). */
float toDb(double power, float floorDb);

/** A level that falls back: the measured one if it is higher, otherwise the shown one lowered by
    at most fallDbPerSecond · seconds (never below measured). */
float fallBack(float shownDb, float measuredDb, float fallDbPerSecond, double seconds);

/** The exponential average of power after seconds more of input at measured, with time constant
    seconds: avg + (measured - avg) · (1 - e^(-seconds / timeConstant)). A time constant of 0 or
    less follows at once. */
double average(double avg, double measured, double seconds, double timeConstant);

/** The time a band bandHz wide must be averaged over to hold `samples` independent estimates of
    its power (noise in a band B wide changes about B times a second), at least shortest. */
double averagingSeconds(double bandHz, double samples, double shortest);

/** A band's power as the analyzer follows it: a slow average that steady noise settles in, and a
    fast one that tells when the sound changed for real, after which the slow one starts afresh
    from the fast one. Until an average is as old as its time constant it is the plain mean of
    what came since the start, so a sound that just began reads right at once. */
struct BandAverage
{
    double slow = 0.0;
    double fast = 0.0;
    double age = 0.0; // seconds since the last start

    /** The fast average running ahead of the slow one by this power ratio, or falling behind by
        twice it, starts afresh: a ratio noise in the fast average's band almost never reaches. */
    static constexpr double restartRatio = 4.0;

    /** Takes measured, seconds after the last, with the two time constants. */
    void take(double measured, double seconds, double slowSeconds, double fastSeconds);
};

} // namespace qo::plugins::qoeq::SpectrumMath
