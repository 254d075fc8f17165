#pragma once

#include "plugins/qoeq/AnalyzerTap.h"
#include "plugins/qoeq/SpectrumMath.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace qo::plugins::qoeq
{

/** The message thread's side of the spectrum analyzer: takes what the audio thread copied into an
    AnalyzerTap, transforms the newest window of each point listened to and works out one level
    per column of a 20 Hz to 20 kHz logarithmic axis.

    Levels read as the power of a fractional-octave band around each column: the power density
    smoothed over a raised-cosine kernel smoothingOctaves wide at half height, tilted by
    slopeDbPerOctave (a band an octave higher is twice as wide), so a sine reads its own level
    (amplitude, dB re full scale) and pink noise reads flat. The window lasts as long at every
    sample rate, so the picture does not depend on it. Each band's power is averaged for as long
    as its width needs to read steady noise steadily (seconds at 50 Hz, a few frames at 10 kHz)
    and starts afresh when the sound changes by more than noise does. Levels fall back at most
    fallDbPerSecond and never below floorDb, where nothing is drawn. Message thread (or any one thread). */
class SpectrumAnalyzer
{
public:
    /** The analysis window: 8192 samples at 48 kHz, as long at every rate, padded with zeros to
        a power of two (8192 points at 44.1 and 48 kHz, 16384 at 88.2 and 96 kHz). */
    static constexpr double windowSeconds = 8192.0 / 48000.0;
    static constexpr double smoothingOctaves = 1.0 / 6.0;
    /** 10 · log10(2): the band's power grows with its width. */
    static constexpr double slopeDbPerOctave = 3.0102999566398;
    static constexpr float fallDbPerSecond = 30.0f;
    /** Independent estimates of a band's power that its steady level averages (about ±0.7 dB for
        noise), and that tell a change from noise (a restart), and the shortest averaging. */
    static constexpr double settledSamples = 40.0;
    static constexpr double changeSamples = 4.0;
    static constexpr double shortestAverageSeconds = 0.15;
    /** Transforms come at most this often: a third of a window, so every sample counts fully. */
    static constexpr double transformSeconds = windowSeconds / 3.0;
    /** With no new samples for this long, the audio has stopped, and the levels fall away. */
    static constexpr double stoppedAfterSeconds = 0.25;
    static constexpr float floorDb = -90.0f;
    /** A level that moves less than this has not visibly moved: under a pixel at 200 %. */
    static constexpr float visibleChangeDb = 0.25f;

    /** tap must outlive the analyzer. */
    explicit SpectrumAnalyzer(AnalyzerTap& tap);

    /** Takes what arrived in the tap for the points it listens to, transforms what is new and
        brings the levels of columns + 1 columns forward by seconds. Whether any level moved
        visibly. Allocates only when the sample rate or the column count changed. */
    bool update(int columns, double seconds);

    /** The levels of a point, dB, one per column (columns + 1 of them after an update); floorDb
        where there is nothing to draw. Empty before the first update. */
    const std::vector<float>& levels(AnalyzerTap::Point point) const { return points[(size_t)point].shown; }

    /** Whether every level of a point is at the floor. */
    bool isQuiet(AnalyzerTap::Point point) const;

    /** Forgets every level and sample. */
    void reset();

private:
    struct PointState
    {
        std::vector<float> history; // the newest samples, a ring
        int historyWrite = 0;
        // Samples taken since the start, up to a window: until the window is full, what it holds
        // is not audio but the zeros it started with, and a transform would show their edge.
        int filled = 0;
        bool fresh = false;
        double sinceSamples = 0.0;
        std::vector<float> power; // of the last transform, per bin
        std::vector<SpectrumMath::BandAverage> averaged;
        std::vector<float> shown;
    };

    void configure(double rate, int columns);
    void takeSamples(AnalyzerTap::Point point, PointState& state);
    /** Moves the shown levels on by seconds, after taking the last transform into the averages
        as measuredSeconds of audio when that is more than 0; whether a level moved visibly. */
    bool measure(PointState& state, double seconds, double measuredSeconds);

    AnalyzerTap& tap;
    double configuredRate = -1.0;
    double sinceTransform = 0.0;
    int configuredColumns = -1;
    int fftSize = 0;
    int windowSize = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    double scale = 0.0;
    std::vector<SpectrumMath::Weights> weights;
    std::vector<double> bandGain;
    std::vector<double> slowSeconds;
    std::vector<double> fastSeconds;
    std::vector<float> transform;
    std::vector<float> scratch;
    std::array<PointState, 2> points;
};

} // namespace qo::plugins::qoeq
