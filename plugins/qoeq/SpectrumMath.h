#pragma once

#include <vector>

namespace qo::plugins::qoeq::SpectrumMath
{

/** The analysis behind the spectrum analyzer, without the transform itself. Frequencies in Hz,
    positions on the transform's axis in bins (bin k at k · binHz), powers as squared amplitudes
    (a sine of amplitude A carries A²), levels in dB of those. Plain C++, any thread. */

/** The transform's order (its size a power of two) for a sample rate: orderAt48k at 48 kHz, one
    more for every doubling, so a bin spans about the same hertz at every rate (5.4 to 5.9 Hz at
    order 13). A rate of 0 or less gives orderAt48k. */
int fftOrderFor(double sampleRate, int orderAt48k);

/** The periodic Hann window, w[n] = 0.5 - 0.5 · cos(2πn / size), into window[0 .. size). */
void hannWindow(float* window, int size);

/** What turns a bin's squared magnitude into power: 4 / (size · Σw²), for a transform of size
    samples through window. The bins of a sine of amplitude A then add up to A², whatever the
    window. */
double powerScale(const float* window, int size);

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

} // namespace qo::plugins::qoeq::SpectrumMath
