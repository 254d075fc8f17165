#pragma once

#include "core/StateManager.h"
#include "gui/Theme.h"
#include "plugins/qoeq/EqParameters.h"
#include "plugins/qoeq/SvfFilter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::plugins::qoeq
{

/** The equaliser's overall frequency response as a filled curve on a rounded panel, over a
    logarithmic 20 Hz to 20 kHz axis and a window of -15 to +15 dB, with grid lines at +6, 0 and
    -6 dB and ticks at 100 Hz, 1 kHz and 10 kHz. Passive: it polls the parameters and designs its
    own filters at a fixed 48 kHz, the same way the processor does, so the shape does not depend on
    the host's sample rate. Positions are in the view's own pixels. Message thread only. */
class EqCurveView : public juce::Component, public juce::Timer
{
public:
    static constexpr int pollIntervalMs = 100;
    static constexpr double designSampleRate = 48000.0;

    /** Finds the five parameters in stateManager's tree, designs the curve and starts polling.
        stateManager must outlive the view. Throws std::logic_error when the tree lacks one of the
        parameters (see EqParameters). */
    EqCurveView(qo::core::StateManager& stateManager, const qo::gui::Theme& theme);
    ~EqCurveView() override;

    void paint(juce::Graphics& g) override;
    /** Read-only to assistive technology: an image, told by its title and description. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Repaints when pollParameters says so. */
    void timerCallback() override;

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

    qo::gui::Theme theme;
    const EqParameters parameters;
    SvfFilter hpfFilter;
    SvfFilter lowFilter;
    SvfFilter midFilter;
    SvfFilter highFilter;
    bool hpfActive = false;
    // Outside every range, so the first poll always redesigns.
    EqValues designedFor{ -1.0f, -1000.0f, -1000.0f, -1.0f, -1000.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqCurveView)
};

} // namespace qo::plugins::qoeq
