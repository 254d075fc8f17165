#pragma once

#include "core/StateManager.h"
#include "gui/RestWatch.h"
#include "gui/Theme.h"
#include "plugins/qoeq/AnalyzerTap.h"
#include "plugins/qoeq/EqParameters.h"
#include "plugins/qoeq/SpectrumAnalyzer.h"
#include "plugins/qoeq/SvfFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qo::plugins::qoeq
{

/** The equaliser's overall frequency response as a filled curve on a rounded panel, over a
    logarithmic 20 Hz to 20 kHz axis and a window of -15 to +15 dB, with grid lines at +6, 0 and
    -6 dB and ticks at 100 Hz, 1 kHz and 10 kHz. Passive: it polls the parameters and designs its
    own filters at a fixed 48 kHz, the same way the processor does, so the shape does not depend on
    the host's sample rate. Positions are in the view's own pixels. Message thread only. Between
    edits it rests: its timer stops and the shared RestWatch polls the parameters instead, until
    one moves.

    Behind the curve and its grid it can show the spectrum of the processor's input (a faint line),
    its output (a translucent area) or both, from an AnalyzerTap, on the same frequency axis and a
    level axis of its own (0 dBFS at the top, SpectrumAnalyzer::floorDb at the bottom). While it
    does, the view listens to the tap and repaints the plot up to 30 times a second, and stops
    listening while it is not showing (a hidden or minimised window). */
class EqCurveView : public juce::Component, public juce::Timer
{
public:
    /** Current time in milliseconds, any fixed origin. */
    using Clock = std::function<double()>;

    static constexpr int pollIntervalMs = 100;
    /** The timer's period while the analyzer shows: at most 30 frames a second. */
    static constexpr int analyzerFrameMs = 34;
    static constexpr double designSampleRate = 48000.0;

    /** Finds the five parameters in stateManager's tree, designs the curve and starts polling.
        stateManager, and tap when given, must outlive the view; without a tap the analyzer never
        shows. Without a clock the view uses juce::Time::getMillisecondCounterHiRes. Throws
        std::logic_error when the tree lacks one of the parameters (see EqParameters). */
    EqCurveView(qo::core::StateManager& stateManager, const qo::gui::Theme& theme, AnalyzerTap* tap = nullptr,
                Clock clock = {});
    ~EqCurveView() override;

    /** What the analyzer shows; off (the default) draws the view as without one. */
    void setAnalyzerSources(AnalyzerSources sources);
    AnalyzerSources getAnalyzerSources() const noexcept { return sources; }

    /** The analyzer's levels of a point, one per pixel column of the plot (dB, floorDb where
        nothing is drawn); empty while it is off. */
    std::vector<float> spectrumLevels(AnalyzerTap::Point point) const;

    /** The analyzer's picture of a point: the area under the output's levels, or the input's line,
        with nothing where a level is at the floor. Empty while it is off or silent. */
    juce::Path spectrumPath(AnalyzerTap::Point point) const;

    /** The vertical position in plot of an analyzer level in dB (not clipped): 0 dBFS at its top
        edge, SpectrumAnalyzer::floorDb at its bottom. */
    static float yForLevel(float db, juce::Rectangle<float> plot);

    /** One frame of the analyzer, seconds after the last: takes the tap's new samples and moves
        the levels on; whether they moved visibly. False while it is off. */
    bool advanceAnalyzer(double seconds);

    /** How often the timer has asked for a repaint since construction. */
    int getRepaintRequests() const noexcept { return repaintRequests; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    /** Read-only to assistive technology: an image, told by its title and description. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Repaints when pollParameters says so, and, while the analyzer shows, the plot when its
        levels moved; rests when nothing moved and the analyzer does not show. */
    void timerCallback() override;

    /** Whether the view rests: no timer of its own, the RestWatch polling for changes. */
    bool isResting() const;

    /** Reads the parameters; when any of them moved by more than 0.01 in its own units since the
        last redesign, redesigns the curve and returns true: it needs repainting. The first call
        after construction always redesigns. */
    bool pollParameters();

    /** The response drawn at hz (Hz), in dB, before clipping to the plot: the sum of the stages'
        magnitudes, the high-pass counting only while it is in. */
    float responseDb(float hz) const;

    /** The curve for the view's current size: one point per whole pixel column of the plot, the
        first starting the path, levels clipped to the plot's -15 to +15 dB. Empty when the plot
        is less than one pixel wide. */
    juce::Path curvePath() const;

    /** The plot inside a view of width by height pixels; never of negative size. */
    static juce::Rectangle<float> plotArea(float width, float height);

    /** The vertical position in plot of a level in dB (not clipped): +15 dB at its top edge. */
    static float yForDb(float db, juce::Rectangle<float> plot);

private:
    void updateFilters(const EqValues& values);
    const juce::Path& cachedCurve();
    void paintSpectrum(juce::Graphics& g, juce::Rectangle<float> plot) const;
    bool analyzerOn() const noexcept { return sources != AnalyzerSources::off && tap != nullptr; }
    juce::Rectangle<int> plotRepaintArea() const;
    bool analyzerShowing() const { return analyzerOn() && isShowing(); }
    void rest();

    qo::gui::Theme theme;
    const EqParameters parameters;
    SvfFilter hpfFilter;
    SvfFilter lowFilter;
    SvfFilter midFilter;
    SvfFilter highFilter;
    bool hpfActive = false;
    // Outside every range, so the first poll always redesigns.
    EqValues designedFor{ -1.0f, -1000.0f, -1000.0f, -1.0f, -1000.0f };

    // The curve as last drawn, for the analyzer's frames, which leave it as it is.
    juce::Path curveCache;
    bool curveCacheValid = false;
    bool curveCacheHighPassIn = false;

    AnalyzerTap* tap;
    Clock clock;
    AnalyzerSources sources = AnalyzerSources::off;
    std::unique_ptr<SpectrumAnalyzer> analyzer;
    double lastFrameMs = 0.0;
    int repaintRequests = 0;
    juce::SharedResourcePointer<qo::gui::RestWatch> restWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqCurveView)
};

} // namespace qo::plugins::qoeq
