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
    constexpr float topDb = 15.0f;
    constexpr float bottomDb = -15.0f;
    constexpr float lowestHz = 20.0f;
    constexpr float highestOverLowest = 1000.0f; // 20 Hz to 20 kHz
    constexpr float changeThreshold = 0.01f;

    // Room around the plot: the decibel labels sit in the wider left margin, the frequency labels
    // in the bottom one.
    constexpr float plotLeft = 38.0f;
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

    bool movedBeyondThreshold(const EqValues& now, const EqValues& last)
    {
        const auto moved = [](float a, float b) { return std::abs(a - b) > changeThreshold; };
        return moved(now.hpf, last.hpf) || moved(now.lowGain, last.lowGain) || moved(now.midGain, last.midGain) ||
               moved(now.midFreq, last.midFreq) || moved(now.highGain, last.highGain);
    }
} // namespace

EqCurveView::EqCurveView(qo::core::StateManager& manager, const qo::gui::Theme& t) : theme(t), parameters(manager.apvts)
{
    for (auto* filter : { &hpfFilter, &lowFilter, &midFilter, &highFilter })
        filter->prepare(designSampleRate, 1);

    qo::gui::KeyboardFocus::background(*this);
    updateFilters(parameters.snapshot());
    startTimer(pollIntervalMs);
}

EqCurveView::~EqCurveView()
{
    stopTimer();
}

void EqCurveView::timerCallback()
{
    if (pollParameters())
        repaint();
}

bool EqCurveView::pollParameters()
{
    const auto values = parameters.snapshot();
    if (!movedBeyondThreshold(values, designedFor))
        return false;

    designedFor = values;
    updateFilters(values);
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
    return (highPassIn ? hpfFilter.magnitudeDb(hz) : 0.0f) + lowFilter.magnitudeDb(hz) + midFilter.magnitudeDb(hz) +
           highFilter.magnitudeDb(hz);
}

juce::Rectangle<float> EqCurveView::plotArea(float width, float height)
{
    return { plotLeft, plotTop, std::max(std::max(width - marginX, 0.0f) - labelColumn, 0.0f),
             std::max(std::max(height - marginY, 0.0f) - labelRow, 0.0f) };
}

float EqCurveView::yForDb(float db, juce::Rectangle<float> plot)
{
    return plot.getY() - plot.getHeight() * (db - topDb) / (topDb - bottomDb);
}

juce::Path EqCurveView::curvePath() const
{
    const auto plot = plotArea(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    const int columns = static_cast<int>(plot.getWidth());

    juce::Path path;
    if (columns < 1)
        return path;

    for (int i = 0; i <= columns; ++i)
    {
        const float hz = lowestHz * std::pow(highestOverLowest, static_cast<float>(i) / static_cast<float>(columns));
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

std::unique_ptr<juce::AccessibilityHandler> EqCurveView::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::image);
}

void EqCurveView::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    qo::gui::paintPanel(g, bounds, theme);

    const auto plot = plotArea(bounds.getWidth(), bounds.getHeight());
    const auto curve = curvePath();
    qo::gui::paintCurve(g, curve, plot, theme);

    g.setFont(qo::gui::Typography::bodyFont(dbLabelHeight));
    for (const auto& line : dbLines)
    {
        const float y = yForDb(line.value, plot);
        g.setColour(theme.grid.withAlpha(0.85f));
        g.fillRect(plot.getX(), y, plot.getWidth(), 1.0f);
        g.setColour(juce::Colours::white.withAlpha(0.2f));
        g.fillRect(plot.getX(), y + 1.0f, plot.getWidth(), 1.0f);

        g.setColour(theme.textSecondary);
        g.drawText(line.label, juce::Rectangle<float>(12.0f, y - 5.0f, plot.getX() - 12.0f - 4.0f, 11.0f),
                   juce::Justification::centredRight, true);
    }

    // The grid shows through the fill, but must not cut the line: a flat curve lies right on 0 dB.
    if (!curve.isEmpty())
        qo::gui::strokeCurve(g, curve, theme);

    g.setFont(qo::gui::Typography::bodyFont(frequencyLabelHeight));
    for (const auto& tick : frequencyTicks)
    {
        const float x = std::log(tick.value / lowestHz) / std::log(highestOverLowest) * plot.getWidth() + plot.getX();
        g.setColour(theme.panelStroke);
        g.fillRect(x - 0.5f, plot.getBottom(), 1.0f, tickLength);

        g.setColour(theme.textSecondary);
        g.drawText(tick.label, juce::Rectangle<float>(x - 16.0f, plot.getBottom() + tickLength, 32.0f, 11.0f),
                   juce::Justification::centred, true);
    }
}

} // namespace qo::plugins::qoeq
