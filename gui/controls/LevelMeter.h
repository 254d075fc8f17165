#pragma once

#include "core/MeterBlock.h"
#include "gui/RestWatch.h"
#include "gui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace qo::gui
{

/** Vertical level bars for one or two channels: RMS in three colour zones, a falling peak line, a
    peak-hold line, ticks at -12 and -36 dB, a clip lamp on top and a name underneath. Every
    timerPeriodMs it takes the maxima that the audio thread collected in its MeterBlock, applies
    the ballistics and repaints when the picture moved. At rest (every level and hold on the
    floor, nothing new) it stops its timer and lets the shared RestWatch look for new input, and
    ticks every timerPeriodMs again once some arrives. A click puts out the clip lamp and drops
    both holds. Levels are dB relative to full scale, times milliseconds. Message thread only; the
    MeterBlock must outlive the meter. */
class LevelMeter : public juce::Component, private juce::Timer
{
public:
    /** Current time in milliseconds, any fixed origin. */
    using Clock = std::function<double()>;

    static constexpr int timerPeriodMs = 33;
    static constexpr float floorDb = -60.0f;
    /** Where a non-finite reading (a +inf or NaN sample) is shown; it also lights the clip lamp. */
    static constexpr float nonFiniteDb = 6.0f;
    /** Space between two bars, in component units. */
    static constexpr float barGap = 3.0f;

    /** numChannels is clamped to 1 or 2; name may be empty (no caption). Without a clock the meter
        uses juce::Time::getMillisecondCounterHiRes. Starts the timer. */
    LevelMeter(qo::core::MeterBlock& source, const Theme& theme, int numChannels, juce::String name, Clock clock = {});
    ~LevelMeter() override;

    /** Any button: puts out the clip lamp and drops both holds to the floor. */
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    /** Read-only to assistive technology: an image, told by its title and description. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    /** One tick of the ballistics; repaints only when a level, a hold or the lamp moved; rests
        when nothing is left to move. */
    void timerCallback() override;

    /** Whether the meter rests: no timer of its own, the RestWatch polling for input. */
    bool isResting() const;

    using juce::Timer::getTimerInterval;

    /** Ballistic state of one channel, in dB; holdTimeMs is when the hold was last raised. */
    struct Channel
    {
        float peakDb = floorDb;
        float rmsDb = floorDb;
        float holdDb = floorDb;
        double holdTimeMs = 0.0;
    };

    const Channel& getChannel(int index) const { return channels[(size_t)juce::jlimit(0, 1, index)]; }
    int getNumChannels() const noexcept { return numChannels; }
    /** How often the meter has asked to be repainted since construction. */
    int getRepaintRequests() const noexcept { return repaintRequests; }

    /** Height fraction of a level on the bars: linear in dB from the floor (0) to 0 dB (1). */
    static float fractionFor(float db);

    /** Where a meter of width by height draws, in component units. */
    struct Layout
    {
        int numChannels = 1;
        juce::Rectangle<float> lamp;     // clip lamp, corner 2.5
        juce::Rectangle<float> nameArea; // empty for a meter without a name
        float top = 0, bottom = 0;       // the bars' vertical extent
        float barWidth = 0;

        float barX(int channel) const { return (float)channel * (barWidth + barGap); }
        /** The y of a level on the bars. */
        float yFor(float db) const { return bottom - fractionFor(db) * (bottom - top); }
    };
    static Layout layoutFor(float width, float height, int numChannels, bool named);

    /** The scale numbers that fit, top down, each with its integer text box. */
    struct ScaleMark
    {
        const char* text;
        juce::Rectangle<int> area;
    };
    struct ScaleMarks
    {
        std::array<ScaleMark, 3> marks;
        int count = 0;
    };
    static ScaleMarks scaleMarksFor(const Layout& layout, float width);

private:
    void requestRepaint();
    bool atRest() const;
    /** The RestWatch's poll: whether input arrived, and if so the meter ticks again. */
    bool wakeOnInput();

    qo::core::MeterBlock& source;
    Theme theme;
    int numChannels;
    juce::String name;
    std::array<Channel, 2> channels;
    Clock clock;
    double lastTickMs;
    bool clipShown = false; // the lamp as last asked to be painted
    int repaintRequests = 0;
    juce::SharedResourcePointer<RestWatch> restWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LevelMeter)
};

} // namespace qo::gui
