/*
 * Shows one or two channels of a shared MeterBlock. Each tick takes and zeroes the block's peak
 * and RMS maxima, turns them into decibels, and lets the shown peak, RMS and hold fall at fixed
 * rates per millisecond. A repaint is requested only on a visible move or when the clip flag
 * differs from the one last painted. When all levels rest at the floor, the timer stops and
 * restWatch is handed wakeOnInput, which restarts the timer once input or a clip change appears. A
 * click clears the lamp and hold lines.
 */
#include "gui/controls/LevelMeter.h"
#include "gui/KeyboardFocus.h"
#include "gui/qo_Typography.h"

#include <algorithm>
#include <cmath>

namespace qo::gui
{

namespace
{
    constexpr double shortestTickMs = 1.0;
    constexpr double longestTickMs = 100.0; // a stalled message thread drops at most this much
    constexpr double peakFallDbPerMs = 0.03;
    constexpr double rmsFallDbPerMs = 0.024;
    constexpr double holdMs = 1500.0;
    constexpr float visibleChangeDb = 0.05f;
    constexpr float lowZoneTop = 0.7f; // -18 dB
    constexpr float midZoneTop = 0.9f; // -6 dB
    constexpr float holdVisibleDb = -59.0f;
    constexpr float lampHeight = 6.0f;
    constexpr float lampGap = 2.0f;
    constexpr float nameHeight = 13.0f;
    constexpr float nameGap = 1.0f;
    constexpr float nameFontHeight = 10.0f;
    constexpr float scaleFontHeight = 8.5f;
    constexpr int scaleTextHeight = 10;
    constexpr float scaleTextLift = 11.0f; // a number sits just above its tick
    constexpr float lampCorner = 2.5f;
    constexpr float trackCorner = 3.0f;

    float takeDb(std::atomic<float>& maximum, bool& nonFinite)
    {
        // exchange reads and zeroes the maximum in one step, so nothing stored between the two is
        // lost. A non-finite value flags the tick; 0.5 gives 20·log10(0.5) ≈ -6.02 dB, and 0 or
        // less gives floorDb.
        const float v = maximum.exchange(0.0f);
        if (!std::isfinite(v))
        {
            nonFinite = true;
            return LevelMeter::nonFiniteDb;
        }
        return v > 0.0f ? std::max(20.0f * std::log10(v), LevelMeter::floorDb) : LevelMeter::floorDb;
    }
} // namespace

LevelMeter::LevelMeter(qo::core::MeterBlock& block, const Theme& t, int channelCount, juce::String caption, Clock c)
    : source(block), theme(t), numChannels(juce::jlimit(1, 2, channelCount)), name(std::move(caption)),
      clock(c ? std::move(c) : Clock([] { return juce::Time::getMillisecondCounterHiRes(); })), lastTickMs(clock())
{
    setTitle(name);
    KeyboardFocus::mouseOnly(*this);
    startTimer(timerPeriodMs);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
    restWatch->forget(this);
}

bool LevelMeter::atRest() const
{
    // At rest only when every channel's peak, RMS and hold sit at the floor and the clip flag
    // equals what was last painted.
    for (int i = 0; i < numChannels; ++i)
    {
        const auto& ch = channels[(size_t)i];
        if (ch.peakDb > floorDb || ch.rmsDb > floorDb || ch.holdDb > floorDb)
            return false;
    }
    return source.clipped.load() == clipShown;
}

bool LevelMeter::isResting() const
{
    return !isTimerRunning() && restWatch->isWatching(this);
}

bool LevelMeter::wakeOnInput()
{
    // This only reads: the maxima stay in the block for the next tick to take.
    bool arrived = source.clipped.load() != clipShown;
    for (int i = 0; i < numChannels; ++i)
        arrived = arrived || source.peak[i].load() != 0.0f || source.rms[i].load() != 0.0f;
    if (!arrived)
        return false;

    // Backdating by one period makes the first tick after waking measure about one period, not the
    // whole silence clipped to 100 ms.
    lastTickMs = clock() - timerPeriodMs;
    startTimer(timerPeriodMs);
    return true;
}

void LevelMeter::requestRepaint()
{
    // clipShown is the clip state this repaint shows, which the tick, atRest and wakeOnInput
    // compare against.
    clipShown = source.clipped.load();
    ++repaintRequests;
    repaint();
}

void LevelMeter::timerCallback()
{
    const double now = clock();
    // A 16 ms tick drops the peak by 0.48 dB and the RMS by 0.384 dB; a thread stalled for 2 s
    // counts as 100 ms, which is 3 dB of peak.
    const double dt = juce::jlimit(shortestTickMs, longestTickMs, now - lastTickMs);
    lastTickMs = now;
    const auto peakFall = (float)(dt * peakFallDbPerMs);
    const auto rmsFall = (float)(dt * rmsFallDbPerMs);

    bool changed = false;
    bool nonFinite = false;
    for (int i = 0; i < numChannels; ++i)
    {
        auto& ch = channels[(size_t)i];
        const float peakIn = takeDb(source.peak[i], nonFinite);
        const float rmsIn = takeDb(source.rms[i], nonFinite);
        // Takes the higher of the fallen old level and the new input: rises are instant, and falls
        // follow the rate.
        const float newPeak = std::max(ch.peakDb - peakFall, peakIn);
        const float newRms = std::max(ch.rmsDb - rmsFall, rmsIn);
        const float oldHold = ch.holdDb;

        // Hold jumps up with the peak and restarts its 1.5 s wait, then falls at the peak rate
        // down to the floor.
        if (newPeak > ch.holdDb)
        {
            ch.holdDb = newPeak;
            ch.holdTimeMs = now;
        }
        else if (now - ch.holdTimeMs > holdMs)
        {
            ch.holdDb = std::max(ch.holdDb - peakFall, floorDb);
        }

        // The hold counts too: otherwise a falling hold line freezes wherever it was when peak and
        // RMS came to rest.
        changed = changed || std::abs(newPeak - ch.peakDb) > visibleChangeDb ||
                  std::abs(newRms - ch.rmsDb) > visibleChangeDb || std::abs(ch.holdDb - oldHold) > visibleChangeDb;
        ch.peakDb = newPeak;
        ch.rmsDb = newRms;
    }

    // A non-finite sample lights the clip lamp as a clip would.
    if (nonFinite)
        source.clipped.store(true);

    // A lamp lit again by a steady clip after a click moves no level.
    if (changed || source.clipped.load() != clipShown)
        requestRepaint();
    else if (atRest())
    {
        // Silence: nothing ticks fast until something arrives.
        stopTimer();
        restWatch->watch(this, [this] { return wakeOnInput(); });
    }
}

void LevelMeter::mouseDown(const juce::MouseEvent&)
{
    // A click clears the clip flag and every hold line, then repaints at once.
    source.clipped.store(false);
    for (auto& ch : channels)
        ch.holdDb = floorDb;
    requestRepaint();
}

float LevelMeter::fractionFor(float db)
{
    // Linear in decibels, with floorDb at 0 and 0 dB at 1, clamped; with a -60 floor, -18 dB gives
    // 0.7.
    return juce::jlimit(0.0f, 1.0f, (db - floorDb) / -floorDb);
}

LevelMeter::Layout LevelMeter::layoutFor(float width, float height, int channelCount, bool named)
{
    const int n = juce::jlimit(1, 2, channelCount);
    // Each piece takes what it wants or what is left, so short meters shrink later pieces to zero.
    // Height 100, named: lamp 6, gap 2, top 8, name at 87 high 13, gap 1, bottom 86.
    const float lampH = std::min(height, lampHeight);
    float rest = height - lampH;
    const float gap = std::min(rest, lampGap);
    const float top = lampH + gap;
    rest -= gap;

    juce::Rectangle<float> nameArea;
    if (named)
    {
        const float nameH = std::min(rest, nameHeight);
        nameArea = { 0.0f, top + rest - nameH, width, nameH };
        rest -= nameH;
        rest -= std::min(rest, nameGap);
    }

    Layout layout;
    layout.numChannels = n;
    layout.lamp = { 1.0f, 0.5f, std::max(width - 2.0f, 0.0f), std::max(lampH - 1.0f, 0.0f) };
    layout.nameArea = nameArea;
    layout.top = top;
    layout.bottom = top + rest;
    // Bars split the width left after the gaps between them, never below zero.
    layout.barWidth = std::max((width - (float)(n - 1) * barGap) / (float)n, 0.0f);
    return layout;
}

LevelMeter::ScaleMarks LevelMeter::scaleMarksFor(const Layout& layout, float width)
{
    const int w = juce::roundToInt(width);
    ScaleMarks result;
    // The 0 dB label is always kept, just under the top of the bars.
    result.marks[0] = { "0", { 0, juce::roundToInt(layout.top + 1.0f), w, scaleTextHeight } };
    result.count = 1;

    for (const auto& [db, text] : { std::pair{ -12.0f, "-12" }, std::pair{ -36.0f, "-36" } })
    {
        const juce::Rectangle<int> area(0, juce::roundToInt(layout.yFor(db) - scaleTextLift), w, scaleTextHeight);
        const auto last = result.marks[(size_t)result.count - 1].area;
        // Each label is compared only with the last kept label, grown a pixel each way, so on a
        // short meter -12 or -36 drops out rather than overlapping.
        if (area.intersects(last.withTrimmedTop(-1).withTrimmedBottom(-1)))
            continue;
        result.marks[(size_t)result.count++] = { text, area };
    }
    return result;
}

std::unique_ptr<juce::AccessibilityHandler> LevelMeter::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::image);
}

void LevelMeter::paint(juce::Graphics& g)
{
    const float w = (float)getWidth();
    const auto layout = layoutFor(w, (float)getHeight(), numChannels, name.isNotEmpty());
    const float top = layout.top, bottom = layout.bottom, barW = layout.barWidth;
    const float height = bottom - top;

    // The lamp shows the clip colour while the block's clip flag is set, and a dim stroke colour
    // otherwise.
    g.setColour(source.clipped.load() ? theme.clip : theme.panelStroke.withAlpha(0.55f));
    g.fillRoundedRectangle(layout.lamp, lampCorner);

    if (name.isNotEmpty())
    {
        g.setColour(theme.textSecondary);
        g.setFont(Typography::displayFont(nameFontHeight));
        g.drawText(name, layout.nameArea, juce::Justification::centred, true);
    }

    // Zone boundaries sit at 70% and 90% of the bar height above the bottom.
    const float yZone1 = bottom - lowZoneTop * height;
    const float yZone2 = bottom - midZoneTop * height;
    for (int i = 0; i < numChannels; ++i)
    {
        const auto& ch = channels[(size_t)i];
        const float x = layout.barX(i);

        g.setColour(theme.well);
        g.fillRoundedRectangle(x, top, barW, height, trackCorner);
        g.setColour(theme.panelStroke.withAlpha(0.7f));
        g.drawRoundedRectangle(x + 0.5f, top + 0.5f, std::max(barW - 1.0f, 0.0f), std::max(height - 1.0f, 0.0f),
                               trackCorner, 1.0f);

        // Each zone keeps its colour wherever the bar reaches into it.
        const float yLevel = layout.yFor(ch.rmsDb);
        const float barX = x + 1.5f, barInner = barW - 3.0f;
        // Each band fills from the higher of the level and its own upper edge. A level in the mid
        // zone fills the whole low band and the mid band below the level, and skips the hot band.
        if (const float t = std::max(yZone1, yLevel); t < bottom)
        {
            g.setColour(theme.meterLow);
            g.fillRect(barX, t, barInner, bottom - t);
        }
        if (const float t = std::max(yZone2, yLevel); t < yZone1)
        {
            g.setColour(theme.meterMid);
            g.fillRect(barX, t, barInner, yZone1 - t);
        }
        if (const float t = std::max(top, yLevel); t < yZone2)
        {
            g.setColour(theme.meterHot);
            g.fillRect(barX, t, barInner, yZone2 - t);
        }

        g.setColour(theme.panelStroke);
        for (const float db : { -12.0f, -36.0f })
            g.fillRect(x + 1.0f, layout.yFor(db), barW - 2.0f, 1.0f);

        g.setColour(theme.textPrimary.withAlpha(0.85f));
        g.fillRect(x + 1.0f, layout.yFor(ch.peakDb), barW - 2.0f, 1.5f);

        // Hold lines at or below -59 dB are not drawn.
        if (ch.holdDb > holdVisibleDb)
        {
            g.setColour(theme.textSecondary.withAlpha(0.8f));
            g.fillRect(x + 1.0f, layout.yFor(ch.holdDb), barW - 2.0f, 1.0f);
        }
    }

    g.setColour(theme.textSecondary);
    g.setFont(Typography::bodyFont(scaleFontHeight));
    const auto marks = scaleMarksFor(layout, w);
    for (int i = 0; i < marks.count; ++i)
        g.drawText(marks.marks[(size_t)i].text, marks.marks[(size_t)i].area, juce::Justification::centred, true);
}

} // namespace qo::gui
