#include "core/MeterBlock.h"
#include "gui/controls/LevelMeter.h"
#include "gui/qo_Typography.h"

#include <benchmark/benchmark.h>

namespace
{
/** One meter tick that moved the levels, followed by the repaint it asked for (painted into an
    image as the editor would), for the equaliser's 36 by 215 two-channel meter at the editor scale
    given as percent in the benchmark argument. */
void meterTickAndRepaint(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // An open editor keeps the typefaces alive; without a holder every paint would rebuild them.
    const juce::SharedResourcePointer<qo::gui::TypefaceCache> typefaces;
    const float scale = (float)state.range(0) / 100.0f;
    const auto theme = qo::gui::makeTheme(juce::Colour(0xff9333b8));

    qo::core::MeterBlock block;
    double now = 0.0;
    qo::gui::LevelMeter meter(block, theme, 2, "in", [&] { return now; });
    meter.setSize(36, 215);
    juce::Image image(juce::Image::ARGB, juce::roundToInt(36 * scale), juce::roundToInt(215 * scale), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));

    int tick = 0;
    for (auto _ : state)
    {
        // Levels that move every tick, through all three zones, with an occasional clip.
        const float level = 0.05f + 0.1f * (float)(tick++ % 11);
        block.peak[0] = level * 1.1f;
        block.rms[0] = level;
        block.peak[1] = level * 0.6f;
        block.rms[1] = level * 0.4f;
        block.clipped = level > 1.0f;
        now += qo::gui::LevelMeter::timerPeriodMs;
        meter.timerCallback();

        g.fillAll(theme.bg0);
        meter.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
    state.counters["repaints/tick"] = (double)meter.getRepaintRequests() / (double)state.iterations();
}
} // namespace

BENCHMARK(meterTickAndRepaint)->Arg(100)->Arg(200);
