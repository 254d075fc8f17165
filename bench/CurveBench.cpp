#include "gui/qo_Typography.h"
#include "plugins/qoeq/EqCurveView.h"
#include "plugins/qoeq/Processor.h"

#include <benchmark/benchmark.h>

namespace ParameterIds = qo::plugins::qoeq::ParameterIds;

namespace
{
/** One knob movement as the curve view sees it: a poll that finds a changed gain, the redesign and
    a full repaint of the 532x200 view at the editor scale given as percent in the argument (0: the
    curve's path alone, without painting). */
void curveRepaint(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::SharedResourcePointer<qo::gui::TypefaceCache> fonts; // as the editor holds it
    const float scale = (float)state.range(0) / 100.0f;

    qo::plugins::qoeq::Processor p;
    auto& apvts = p.stateManager.apvts;
    apvts.getRawParameterValue(ParameterIds::hpf)->store(80.0f);
    apvts.getRawParameterValue(ParameterIds::midGain)->store(-6.0f);
    apvts.getRawParameterValue(ParameterIds::midFreq)->store(2500.0f);
    apvts.getRawParameterValue(ParameterIds::highGain)->store(3.0f);

    qo::plugins::qoeq::EqCurveView view(p.stateManager, qo::gui::makeTheme(juce::Colour(0xff9333b8)));
    view.setSize(532, 200);
    juce::Image image(juce::Image::ARGB, juce::jmax(1, juce::roundToInt(532 * scale)),
                      juce::jmax(1, juce::roundToInt(200 * scale)), true, juce::SoftwareImageType());

    auto* lowGain = apvts.getRawParameterValue(ParameterIds::lowGain);
    bool up = false;
    for (auto _ : state)
    {
        lowGain->store((up = !up) ? 4.0f : 3.0f);
        if (!view.pollParameters())
            state.SkipWithError("the poll saw no change");

        if (scale == 0.0f)
        {
            auto path = view.curvePath();
            benchmark::DoNotOptimize(path);
            continue;
        }

        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        view.paint(g);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK(curveRepaint)->Arg(0)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
