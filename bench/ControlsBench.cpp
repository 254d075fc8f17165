#include "gui/controls/Knob.h"
#include "gui/qo_Typography.h"
#include "plugins/qoeq/Processor.h"

#include <benchmark/benchmark.h>

namespace
{
enum class Body
{
    cached,
    rebuilt
};

/** One repaint of a 96 x 140 knob with its value chip, at the editor scale given as percent in the
    benchmark argument. Cached: the body image from the first paint is reused, as on every ordinary
    repaint. Rebuilt: every repaint draws the body anew (shadows, gradient, inner shadow), as after
    a resize or a scale change; for reference. */
void knobRepaint(benchmark::State& state, Body body)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // The editor keeps the typefaces alive; without a holder each paint would rebuild them.
    const juce::SharedResourcePointer<qo::gui::TypefaceCache> fonts;
    qo::plugins::qoeq::Processor processor;
    const auto theme = qo::gui::makeTheme(juce::Colour(0xff9333b8));
    qo::gui::Knob knob(processor.stateManager, qo::plugins::qoeq::ParameterIds::lowGain, "Low", theme, true, {},
                       qo::gui::Knob::Size::Large);
    knob.setSize(96, 140);

    const float scale = (float)state.range(0) / 100.0f;
    juce::Image image(juce::Image::ARGB, juce::roundToInt(96 * scale), juce::roundToInt(140 * scale), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    knob.paintEntireComponent(g, false);
    const int buildsBefore = knob.getBodyBuildCount();

    for (auto _ : state)
    {
        if (body == Body::rebuilt)
            knob.resized();
        g.fillAll(theme.bg0);
        knob.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
    state.counters["builds/repaint"] = (double)(knob.getBodyBuildCount() - buildsBefore) /
                                       (double)std::max<benchmark::IterationCount>(state.iterations(), 1);
}
} // namespace

BENCHMARK_CAPTURE(knobRepaint, cached, Body::cached)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(knobRepaint, rebuilt, Body::rebuilt)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
