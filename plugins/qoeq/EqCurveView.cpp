/*
 * Draws the equaliser's response curve over a dB grid, with an optional spectrum analyzer beneath
 * it. A timer polls the parameter snapshot, and when any value moves by more than 0.01 it
 * redesigns four display-only filters and invalidates the cached curve path. While the analyzer is
 * showing, the timer runs at the frame interval: it switches the tap on, advances the analyzer by
 * the elapsed time and repaints only the plot when only the spectrum changed. When nothing moves
 * and no analyzer is showing, the timer stops and restWatch restarts it on the next change.
 * Turning the analyzer off and destroying the view both switch the tap off.
 */
#include "plugins/qoeq/EqCurveView.h"

#include "gui/KeyboardFocus.h"
#include "gui/qo_Typography.h"
#include "plugins/qoeq/StageDesign.h"

#include <algorithm>
#include <cmath>

namespace qo::plugins::qoeq
{

namespace
{
    // The curve's vertical range: +15 dB at the plot's top, -15 dB at its bottom.
    constexpr float topDb = 15.0f;
    constexpr float bottomDb = -15.0f;
    constexpr float lowestHz = 20.0f;
    // The frequency axis is logarithmic: column fraction t maps to 20 · 1000^t Hz.
    constexpr float highestOverLowest = 1000.0f; // 20 Hz to 20 kHz
    // A parameter must move by more than this before the curve is redesigned.
    constexpr float changeThreshold = 0.01f;

    // Room around the plot: the decibel labels sit in the wider left margin, the frequency labels
    // in the bottom one.
    constexpr float plotLeft = 38.0f;
    // With the 532 by 200 curve bounds, the plot spans x 38 to 520 (482 wide) and y 12 to 172 (160
    // high).
    constexpr float plotTop = 12.0f;
    constexpr float marginX = 24.0f;
    constexpr float marginY = 24.0f;
    constexpr float labelColumn = 26.0f;
    constexpr float labelRow = 16.0f;

    struct Mark
    {
        float value;
        const char* label;
    };

    constexpr Mark dbLines[] = { { 6.0f, "+6" }, { 0.0f, "0" }, { -6.0f, "-6" } };
    constexpr Mark frequencyTicks[] = { { 100.0f, "100" }, { 1000.0f, "1k" }, { 10000.0f, "10k" } };

    constexpr float dbLabelHeight = 9.5f;
    constexpr float frequencyLabelHeight = 9.0f;
    constexpr float tickLength = 4.0f;

    // The analyzer's picture: the output as a translucent area, the input as a faint line, both
    // under a curve whose fill lets them show through.
    constexpr float outputFillAlpha = 0.3f;
    constexpr float inputLineAlpha = 0.5f;
    constexpr float inputLineWidth = 1.0f;
    constexpr float curveFillAlphaOverSpectrum = 0.6f;
    // Analyzer levels map 0 dB to the plot's top and the analyzer's floor to its bottom, on a
    // scale separate from the curve's.
    constexpr float analyzerTopDb = 0.0f;
    constexpr Mark levelMarks[] = { { -30.0f, "-30" }, { -60.0f, "-60" } };
    constexpr float levelLabelAlpha = 0.7f;
    constexpr float levelLabelWidth = 22.0f;
    // Caps the time one frame may advance the analyzer.
    constexpr double longestFrameMs = 100.0;

    float spectrumY(const std::vector<float>& levels, size_t i, juce::Rectangle<float> plot)
    {
        // Clamped, so that levels above 0 dB or below the floor stay inside the plot.
        return std::clamp(EqCurveView::yForLevel(levels[i], plot), plot.getY(), plot.getBottom());
    }

    /** One area along the plot's bottom edge; where a level is at the floor it has no height. */
    juce::Path areaUnder(const std::vector<float>& levels, juce::Rectangle<float> plot)
    {
        juce::Path path;
        // The early return also keeps levels.size() - 1 from wrapping below.
        if (levels.empty())
            return path;
        path.startNewSubPath(plot.getX(), plot.getBottom());
        for (size_t i = 0; i < levels.size(); ++i)
            path.lineTo(plot.getX() + (float)i, spectrumY(levels, i, plot));
        path.lineTo(plot.getX() + (float)(levels.size() - 1), plot.getBottom());
        path.closeSubPath();
        return path;
    }

    /** A line only where there is something: a level at the floor draws nothing. */
    juce::Path lineOver(const std::vector<float>& levels, juce::Rectangle<float> plot)
    {
        juce::Path path;
        bool drawing = false;
        for (size_t i = 0; i < levels.size(); ++i)
        {
            // A level at or below the floor ends the current segment; the next audible level
            // starts a new subpath.
            if (levels[i] <= SpectrumAnalyzer::floorDb)
            {
                drawing = false;
                continue;
            }
            const float x = plot.getX() + (float)i;
            if (drawing)
                path.lineTo(x, spectrumY(levels, i, plot));
            else
                path.startNewSubPath(x, spectrumY(levels, i, plot));
            drawing = true;
        }
        return path;
    }

    bool movedBeyondThreshold(const EqValues& now, const EqValues& last)
    {
        // The redesign happens when any one of the five values has moved.
        const auto moved = [](float a, float b) { return std::abs(a - b) > changeThreshold; };
        return moved(now.hpf, last.hpf) || moved(now.lowGain, last.lowGain) || moved(now.midGain, last.midGain) ||
               moved(now.midFreq, last.midFreq) || moved(now.highGain, last.highGain);
    }
} // namespace

// Without a clock given, the view uses the high-resolution millisecond counter.
EqCurveView::EqCurveView(qo::core::StateManager& manager, const qo::gui::Theme& t, AnalyzerTap* analyzerTap, Clock c)
    : theme(t), parameters(manager.apvts), tap(analyzerTap),
      clock(c ? std::move(c) : Clock([] { return juce::Time::getMillisecondCounterHiRes(); }))
{
    // Prepared at the design rate with one channel, since these filters are only asked for
    // magnitudes.
    for (auto* filter : { &hpfFilter, &lowFilter, &midFilter, &highFilter })
        filter->prepare(designSampleRate, 1);

    qo::gui::KeyboardFocus::background(*this);
    // Designs the filters for the current values, so the first paint shows a real curve.
    updateFilters(parameters.snapshot());
    startTimer(pollIntervalMs);
}

EqCurveView::~EqCurveView()
{
    // Stopping the timer and leaving restWatch keeps either from calling into a destroyed view.
    stopTimer();
    restWatch->forget(this);
    // Switches the tap off only when a choice might have left it on.
    if (tap != nullptr && sources != AnalyzerSources::off)
        tap->listen(AnalyzerSources::off);
}

void EqCurveView::setAnalyzerSources(AnalyzerSources newSources)
{
    // Picking the current choice again changes nothing and keeps the timer as it is.
    if (newSources == sources)
        return;

    // Remembered, so that turning the analyzer off repaints only if a spectrum was drawn.
    const bool wasShowingSpectrum = analyzer != nullptr;
    sources = newSources;
    // Leaves the resting state; both branches below restart the timer themselves.
    restWatch->forget(this);
    if (!analyzerOn())
    {
        if (tap != nullptr)
            tap->listen(AnalyzerSources::off);
        analyzer.reset();
        startTimer(pollIntervalMs);
        if (wasShowingSpectrum)
            repaint();
        return;
    }

    // The analyzer is created on first use and kept across changes between input, output and both.
    if (analyzer == nullptr)
        analyzer = std::make_unique<SpectrumAnalyzer>(*tap);
    // The tap starts listening at the next frame, once the view is known to be showing.
    tap->listen(AnalyzerSources::off);
    // Resets the frame clock, so the first frame does not count the time the analyzer was off.
    lastFrameMs = clock();
    startTimer(analyzerFrameMs);
    repaint();
}

bool EqCurveView::advanceAnalyzer(double seconds)
{
    if (!analyzerOn())
        return false;
    // One analyzer column per pixel of plot width.
    const int columns = static_cast<int>(plotArea((float)getWidth(), (float)getHeight()).getWidth());
    return analyzer->update(columns, seconds);
}

juce::Rectangle<int> EqCurveView::plotRepaintArea() const
{
    // The curve's stroke reaches a little beyond the plot's edges.
    return plotArea((float)getWidth(), (float)getHeight()).getSmallestIntegerContainer().expanded(2);
}

bool EqCurveView::isResting() const
{
    // Resting means the timer is stopped and restWatch holds the callback that wakes the view.
    return !isTimerRunning() && restWatch->isWatching(this);
}

void EqCurveView::rest()
{
    stopTimer();
    restWatch->watch(this,
                     [this]
                     {
                         // Returns false to stay asleep while nothing moved and no analyzer shows.
                         // Otherwise it restarts the timer at the fitting interval.
                         if (!movedBeyondThreshold(parameters.snapshot(), designedFor) && !analyzerShowing())
                             return false;
                         startTimer(analyzerShowing() ? analyzerFrameMs : pollIntervalMs);
                         return true;
                     });
}

void EqCurveView::timerCallback()
{
    // Polled first, so the curve stays current in both branches.
    const bool curveMoved = pollParameters();
    if (analyzerShowing())
    {
        // The deferred listen from setAnalyzerSources takes effect here, once the view is showing;
        // the frame timer is restarted with it.
        if (tap->listening() != sources)
        {
            tap->listen(sources);
            startTimer(analyzerFrameMs);
        }

        const double now = clock();
        // The elapsed time is clamped to between 0 and 100 ms, then turned into seconds: a 250 ms
        // stall advances 0.1 s.
        const bool spectrumMoved = advanceAnalyzer(juce::jlimit(0.0, longestFrameMs, now - lastFrameMs) / 1000.0);
        lastFrameMs = now;

        if (curveMoved || spectrumMoved)
            ++repaintRequests;
        // A curve change repaints everything; a spectrum-only change repaints just the plot and
        // its margin.
        if (curveMoved)
            repaint();
        else if (spectrumMoved)
            repaint(plotRepaintArea());
        return;
    }

    // Hidden or minimised: the audio thread copies nothing and nothing is drawn.
    if (tap != nullptr && tap->listening() != AnalyzerSources::off)
    {
        // Clearing the analyzer lets it start fresh when the view shows again.
        tap->listen(AnalyzerSources::off);
        if (analyzer != nullptr)
            analyzer->reset();
    }

    if (curveMoved)
    {
        ++repaintRequests;
        repaint();
        return;
    }
    // Nothing moved and no spectrum is showing, so the timer stops until restWatch wakes the view.
    rest();
}

bool EqCurveView::pollParameters()
{
    const auto values = parameters.snapshot();
    if (!movedBeyondThreshold(values, designedFor))
        return false;

    // The reference moves only on a redesign, so slow drift adds up: moves of 0.006 per poll
    // redesign on the second poll.
    designedFor = values;
    updateFilters(values);
    curveCacheValid = false;
    return true;
}

void EqCurveView::updateFilters(const EqValues& values)
{
    hpfActive = StageDesign::apply(values, hpfFilter, lowFilter, midFilter, highFilter);
}

float EqCurveView::responseDb(float hz) const
{
    // The high-pass drops out of the curve as soon as the knob reaches "off", even before the
    // next poll redesigns.
    const bool highPassIn = hpfActive && StageDesign::isHighPassIn(parameters.snapshot().hpf);
    // The stages' magnitudes in dB add up, because the stages run in series.
    return (highPassIn ? hpfFilter.magnitudeDb(hz) : 0.0f) + lowFilter.magnitudeDb(hz) + midFilter.magnitudeDb(hz) +
           highFilter.magnitudeDb(hz);
}

juce::Rectangle<float> EqCurveView::plotArea(float width, float height)
{
    // Width W gives a plot width of W - 24 - 26, and never less than 0: W = 40 gives 0.
    return { plotLeft, plotTop, std::max(std::max(width - marginX, 0.0f) - labelColumn, 0.0f),
             std::max(std::max(height - marginY, 0.0f) - labelRow, 0.0f) };
}

float EqCurveView::yForDb(float db, juce::Rectangle<float> plot)
{
    // Maps +15 dB to the plot's top and -15 dB to its bottom. With a height of 160, 0 dB falls 80
    // below the top.
    return plot.getY() - plot.getHeight() * (db - topDb) / (topDb - bottomDb);
}

juce::Path EqCurveView::curvePath() const
{
    const auto plot = plotArea(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    // One vertex per pixel column, plus one at the right edge.
    const int columns = static_cast<int>(plot.getWidth());

    juce::Path path;
    if (columns < 1)
        return path;

    for (int i = 0; i <= columns; ++i)
    {
        // Column 0 gives 20 Hz and the last column 20 kHz; halfway gives 20 · √1000, about 632 Hz.
        const float hz = lowestHz * std::pow(highestOverLowest, static_cast<float>(i) / static_cast<float>(columns));
        // Clamped, so a steep high-pass slope runs along the bottom edge instead of leaving the
        // plot.
        const float db = std::clamp(responseDb(hz), bottomDb, topDb);
        const float x = plot.getX() + static_cast<float>(i);
        const float y = yForDb(db, plot);
        if (i == 0)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}

const juce::Path& EqCurveView::cachedCurve()
{
    // responseDb reads the live hpf value, so the cache also goes stale when the high-pass
    // switches in or out between polls.
    const bool highPassIn = hpfActive && StageDesign::isHighPassIn(parameters.snapshot().hpf);
    if (!curveCacheValid || highPassIn != curveCacheHighPassIn)
    {
        curveCache = curvePath();
        curveCacheHighPassIn = highPassIn;
        curveCacheValid = true;
    }
    return curveCache;
}

void EqCurveView::resized()
{
    // Columns depend on the size, so any resize invalidates the cached path.
    curveCacheValid = false;
}

float EqCurveView::yForLevel(float db, juce::Rectangle<float> plot)
{
    // Uses the analyzer's own 0 dB-to-floor scale, not the curve's ±15 dB.
    return plot.getY() + plot.getHeight() * (analyzerTopDb - db) / (analyzerTopDb - SpectrumAnalyzer::floorDb);
}

std::vector<float> EqCurveView::spectrumLevels(AnalyzerTap::Point point) const
{
    if (analyzer == nullptr)
        return {};
    return analyzer->levels(point);
}

juce::Path EqCurveView::spectrumPath(AnalyzerTap::Point point) const
{
    // A quiet point draws nothing.
    if (analyzer == nullptr || analyzer->isQuiet(point))
        return {};

    const auto plot = plotArea((float)getWidth(), (float)getHeight());
    // Output is drawn as a filled area and input as a line, as paintSpectrum draws them.
    return point == AnalyzerTap::output ? areaUnder(analyzer->levels(point), plot)
                                        : lineOver(analyzer->levels(point), plot);
}

void EqCurveView::paintSpectrum(juce::Graphics& g, juce::Rectangle<float> plot) const
{
    if (analyzer == nullptr)
        return;

    // The state is saved, so the clip is undone on return and the labels outside the plot still
    // draw.
    const juce::Graphics::ScopedSaveState clipped(g);
    g.reduceClipRegion(plot.getSmallestIntegerContainer());

    // Output fill first, then the input line over it.
    if (const auto& levels = analyzer->levels(AnalyzerTap::output); !analyzer->isQuiet(AnalyzerTap::output))
    {
        g.setColour(theme.accent.withAlpha(outputFillAlpha));
        g.fillPath(areaUnder(levels, plot));
    }
    if (const auto& levels = analyzer->levels(AnalyzerTap::input); !analyzer->isQuiet(AnalyzerTap::input))
    {
        g.setColour(theme.textSecondary.withAlpha(inputLineAlpha));
        g.strokePath(lineOver(levels, plot),
                     juce::PathStrokeType(inputLineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

std::unique_ptr<juce::AccessibilityHandler> EqCurveView::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::image);
}

void EqCurveView::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    qo::gui::paintPanel(g, bounds, theme);

    const auto plot = plotArea(bounds.getWidth(), bounds.getHeight());
    const auto& curve = cachedCurve();
    // The curve's fill is dimmed to 60 % of its alpha, so the spectrum shows through it.
    if (analyzerOn())
    {
        paintSpectrum(g, plot);
        auto overSpectrum = theme;
        overSpectrum.curveFillTop = theme.curveFillTop.withMultipliedAlpha(curveFillAlphaOverSpectrum);
        overSpectrum.curveFillBottom = theme.curveFillBottom.withMultipliedAlpha(curveFillAlphaOverSpectrum);
        qo::gui::paintCurve(g, curve, plot, overSpectrum);
    }
    else
    {
        qo::gui::paintCurve(g, curve, plot, theme);
    }

    // Each dB line is a grid-coloured pixel with a faint white pixel below it, labelled to the
    // left of the plot.
    g.setFont(qo::gui::Typography::bodyFont(dbLabelHeight));
    for (const auto& line : dbLines)
    {
        const float y = yForDb(line.value, plot);
        g.setColour(theme.grid.withAlpha(0.85f));
        g.fillRect(plot.getX(), y, plot.getWidth(), 1.0f);
        g.setColour(juce::Colours::white.withAlpha(0.2f));
        g.fillRect(plot.getX(), y + 1.0f, plot.getWidth(), 1.0f);

        g.setColour(theme.textSecondary);
        // The label is right-aligned in the gutter from x 12 to 4 px short of the plot.
        g.drawText(line.label, juce::Rectangle<float>(12.0f, y - 5.0f, plot.getX() - 12.0f - 4.0f, 11.0f),
                   juce::Justification::centredRight, true);
    }

    // The grid shows through the fill, but must not cut the line: a flat curve lies right on 0 dB.
    if (!curve.isEmpty())
        qo::gui::strokeCurve(g, curve, theme);

    if (analyzerOn())
    {
        // The analyzer's own levels, at the plot's right edge, clear of the curve's labels.
        g.setFont(qo::gui::Typography::bodyFont(frequencyLabelHeight));
        // Labels for the -30 and -60 analyzer levels, drawn only while the analyzer is on.
        g.setColour(theme.textSecondary.withAlpha(levelLabelAlpha));
        for (const auto& mark : levelMarks)
            g.drawText(mark.label,
                       juce::Rectangle<float>(plot.getRight() - levelLabelWidth - 2.0f,
                                              yForLevel(mark.value, plot) - 5.5f, levelLabelWidth, 11.0f),
                       juce::Justification::centredRight, true);
    }

    g.setFont(qo::gui::Typography::bodyFont(frequencyLabelHeight));
    for (const auto& tick : frequencyTicks)
    {
        // The log position of the tick: 1 kHz lies at log 50 / log 1000, about 0.566 of the width.
        const float x = std::log(tick.value / lowestHz) / std::log(highestOverLowest) * plot.getWidth() + plot.getX();
        g.setColour(theme.panelStroke);
        // A 4 px tick hangs below the plot, with its label under the tick.
        g.fillRect(x - 0.5f, plot.getBottom(), 1.0f, tickLength);

        g.setColour(theme.textSecondary);
        g.drawText(tick.label, juce::Rectangle<float>(x - 16.0f, plot.getBottom() + tickLength, 32.0f, 11.0f),
                   juce::Justification::centred, true);
    }
}

} // namespace qo::plugins::qoeq
