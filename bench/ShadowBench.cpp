#include "gui/DropShadow.h"
#include "gui/Theme.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
enum class Shadow
{
    none,
    cached,
    uncached
};

/** One repaint of a shadowed 64x20 pill, as a value chip paints it, at the editor scale given as
    percent in the benchmark argument. Cached: the widget keeps its shadow across repaints.
    Uncached: every repaint builds and blurs the silhouette anew. None: the pill alone, for
    reference. */
void shadowedPill(benchmark::State& state, Shadow mode)
{
    const float scale = (float)state.range(0) / 100.0f;
    const auto theme = qo::gui::makeTheme(juce::Colour(0xff9333b8));
    juce::Image image(juce::Image::ARGB, (int)(96 * scale), (int)(52 * scale), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));

    auto shadow = std::make_unique<qo::gui::DropShadow>(theme.controlShadow);
    double builds = 0;
    for (auto _ : state)
    {
        if (mode == Shadow::uncached)
        {
            builds += shadow->getBuildCount();
            shadow = std::make_unique<qo::gui::DropShadow>(theme.controlShadow);
        }

        juce::Path pill;
        pill.addRoundedRectangle(16.0f, 14.0f, 64.0f, 20.0f, 10.0f);
        g.fillAll(theme.panel);
        if (mode != Shadow::none)
            shadow->render(g, pill);
        g.setColour(theme.surface);
        g.fillPath(pill);
        benchmark::ClobberMemory();
    }
    builds += shadow->getBuildCount();
    state.counters["builds/repaint"] = builds / (double)state.iterations();
}
} // namespace

BENCHMARK_CAPTURE(shadowedPill, cached, Shadow::cached)->Arg(100)->Arg(200);
BENCHMARK_CAPTURE(shadowedPill, uncached, Shadow::uncached)->Arg(100)->Arg(200);
BENCHMARK_CAPTURE(shadowedPill, no_shadow, Shadow::none)->Arg(100)->Arg(200);
