#include "plugins/qoeq/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace qo::plugins::qoeq
{

namespace
{
    constexpr double pivotHz = 1000.0;
    constexpr double fallbackRate = 48000.0;
    constexpr int paddingFactor = 2;

    bool listensTo(AnalyzerSources sources, AnalyzerTap::Point point)
    {
        return (static_cast<int>(sources) & (point == AnalyzerTap::input ? 1 : 2)) != 0;
    }
} // namespace

SpectrumAnalyzer::SpectrumAnalyzer(AnalyzerTap& source) : tap(source) {}

void SpectrumAnalyzer::configure(double rate, int columns)
{
    configuredRate = rate;
    configuredColumns = columns;

    const double fs = rate > 0.0 ? rate : fallbackRate;
    windowSize = SpectrumMath::windowLength(fs, windowSeconds);
    // Padded to twice the window at least, so the bins sample a sine's lobe finely enough that
    // the bands read it alike on any rate's grid.
    const int order = SpectrumMath::fftOrderFor(windowSize * paddingFactor);
    if (fft == nullptr || fft->getSize() != (1 << order))
        fft = std::make_unique<juce::dsp::FFT>(order);
    fftSize = fft->getSize();

    window.assign((size_t)windowSize, 0.0f);
    SpectrumMath::hannWindow(window.data(), windowSize);
    scale = SpectrumMath::powerScale(window.data(), windowSize, fftSize);
    // As complex numbers: the transform's input here, its output in scratch.
    transform.assign((size_t)fftSize * 2, 0.0f);
    scratch.resize((size_t)std::max(AnalyzerTap::capacity, fftSize * 2));

    // What a column reads: the mean power under its kernel, times the bins a band at the pivot
    // takes in, tilted: the power of the band around the column.
    const double binHz = fs / fftSize;
    const double pivotWidth = SpectrumMath::kernelWidthBins(pivotHz, binHz, smoothingOctaves);
    // No band is narrower than the window lets the transform tell apart (Hann: 1.5 bins of an
    // unpadded window).
    const double resolutionHz = 1.5 / windowSeconds;
    weights.clear();
    bandGain.clear();
    slowSeconds.clear();
    fastSeconds.clear();
    for (int c = 0; c <= columns; ++c)
    {
        const double hz = SpectrumMath::columnHz(c, columns);
        weights.push_back(SpectrumMath::smoothingWeights(hz, binHz, fftSize / 2 + 1, smoothingOctaves));
        bandGain.push_back(pivotWidth * SpectrumMath::slopeGain(hz, slopeDbPerOctave, pivotHz));
        const double bandHz =
            std::max(resolutionHz, SpectrumMath::kernelWidthBins(hz, binHz, smoothingOctaves) * binHz);
        slowSeconds.push_back(SpectrumMath::averagingSeconds(bandHz, settledSamples, shortestAverageSeconds));
        fastSeconds.push_back(SpectrumMath::averagingSeconds(bandHz, changeSamples, shortestAverageSeconds));
    }

    for (auto& state : points)
    {
        state.history.assign((size_t)windowSize, 0.0f);
        state.power.assign((size_t)fftSize / 2 + 1, 0.0f);
        state.historyWrite = 0;
        state.filled = 0;
        state.fresh = false;
        state.sinceSamples = stoppedAfterSeconds;
        state.averaged.assign((size_t)columns + 1, {});
        state.shown.assign((size_t)columns + 1, floorDb);
    }
}

void SpectrumAnalyzer::reset()
{
    configuredRate = -1.0;
    configuredColumns = -1;
    for (auto& state : points)
    {
        state.averaged.clear();
        state.shown.clear();
    }
}

bool SpectrumAnalyzer::isQuiet(AnalyzerTap::Point point) const
{
    const auto& shown = points[(size_t)point].shown;
    return std::all_of(shown.begin(), shown.end(), [](float db) { return db <= floorDb; });
}

void SpectrumAnalyzer::takeSamples(AnalyzerTap::Point point, PointState& state)
{
    for (;;)
    {
        const int n = tap.pop(point, scratch.data(), (int)scratch.size());
        if (n <= 0)
        {
            // A gap (the message thread was held up for longer than the ring lasts): what the
            // window holds is no longer one stretch of audio, so it fills afresh.
            if (tap.takeDropped(point))
            {
                tap.discard(point);
                state.filled = 0;
            }
            return;
        }

        // Only the newest window's worth matters.
        const int from = std::max(0, n - windowSize);
        for (int i = from; i < n; ++i)
        {
            state.history[(size_t)state.historyWrite] = scratch[(size_t)i];
            state.historyWrite = (state.historyWrite + 1) % windowSize;
        }
        state.filled = std::min(windowSize, state.filled + (n - from));
        state.fresh = true;
    }
}

bool SpectrumAnalyzer::measure(PointState& state, double seconds, double measuredSeconds)
{
    const size_t columns = state.shown.size();
    bool moved = false;
    const bool stopped = state.sinceSamples >= stoppedAfterSeconds;

    for (size_t c = 0; c < columns; ++c)
    {
        auto& band = state.averaged[c];
        if (measuredSeconds > 0.0)
        {
            // A stopped stream reads silence; otherwise the last transform stands until a new one.
            const double measured = stopped ? 0.0 : weights[c].apply(state.power.data()) * bandGain[c];
            band.take(measured, measuredSeconds, slowSeconds[c], fastSeconds[c]);
        }
        const float db = SpectrumMath::toDb(band.slow, floorDb);
        const float shown = std::max(floorDb, SpectrumMath::fallBack(state.shown[c], db, fallDbPerSecond, seconds));
        moved = moved || std::abs(shown - state.shown[c]) > visibleChangeDb;
        state.shown[c] = shown;
    }
    if (measuredSeconds > 0.0)
        state.fresh = false;
    return moved;
}

bool SpectrumAnalyzer::update(int columns, double seconds)
{
    columns = std::max(columns, 1);
    const double rate = tap.getSampleRate();
    if (rate != configuredRate || columns != configuredColumns)
        configure(rate, columns);

    const auto sources = tap.listening();
    bool moved = false;
    bool listened[2] = {};
    for (const auto point : { AnalyzerTap::input, AnalyzerTap::output })
    {
        auto& state = points[(size_t)point];
        listened[point] = listensTo(sources, point);
        if (!listened[point])
        {
            if (!isQuiet(point))
                moved = true;
            std::fill(state.shown.begin(), state.shown.end(), floorDb);
            std::fill(state.averaged.begin(), state.averaged.end(), SpectrumMath::BandAverage{});
            continue;
        }
        takeSamples(point, state);
        state.sinceSamples = state.fresh ? 0.0 : state.sinceSamples + seconds;
    }

    // Two real signals share one complex transform: the first in the real part, the second in
    // the imaginary part, told apart afterwards by the transform's symmetry.
    // Between transforms the levels only fall back; transforms overlapping by two thirds give the
    // averages all the audio has to tell.
    sinceTransform += seconds;
    const bool transformNow = sinceTransform >= transformSeconds;
    PointState* fresh[2] = {};
    int count = 0;
    for (auto& state : points)
        if (transformNow && state.fresh && state.filled >= windowSize)
            fresh[count++] = &state;
    if (count > 0)
    {
        auto* packed = reinterpret_cast<juce::dsp::Complex<float>*>(transform.data());
        auto* spectrum = reinterpret_cast<juce::dsp::Complex<float>*>(scratch.data());
        const auto at = [this](const PointState& state, int i)
        { return state.history[(size_t)((state.historyWrite + i) % windowSize)] * window[(size_t)i]; };
        for (int i = 0; i < windowSize; ++i)
            packed[i] = { at(*fresh[0], i), count > 1 ? at(*fresh[1], i) : 0.0f };
        std::fill(packed + windowSize, packed + fftSize, juce::dsp::Complex<float>{});
        fft->perform(packed, spectrum, false);

        for (int k = 0; k <= fftSize / 2; ++k)
        {
            const auto z = spectrum[k];
            const auto mirror = std::conj(spectrum[(fftSize - k) % fftSize]);
            fresh[0]->power[(size_t)k] = (float)(scale * std::norm(0.5f * (z + mirror)));
            if (count > 1)
                fresh[1]->power[(size_t)k] = (float)(scale * std::norm(0.5f * (z - mirror)));
        }
    }

    for (const auto point : { AnalyzerTap::input, AnalyzerTap::output })
    {
        auto& state = points[(size_t)point];
        if (!listened[point] || (isQuiet(point) && state.sinceSamples >= stoppedAfterSeconds))
            continue; // nothing to show and nothing coming: no work
        if (measure(state, seconds, transformNow ? sinceTransform : 0.0))
            moved = true;
    }
    if (transformNow)
        sinceTransform = 0.0;
    return moved;
}

} // namespace qo::plugins::qoeq
