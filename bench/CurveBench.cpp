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
/** One frame of the spectrum analyzer showing input and output of music-like audio at 48 kHz: a
    frame's worth of samples (34 ms) through the processor, the analysis of both, and the repaint of
    the plot at the editor scale given as percent in the argument (0: the analysis alone). */
void analyzerFrame(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::SharedResourcePointer<qo::gui::TypefaceCache> fonts;
    const float scale = (float)state.range(0) / 100.0f;
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    qo::plugins::qoeq::Processor p;
    p.setPlayConfigDetails(2, 2, rate, block);
    p.prepareToPlay(rate, block);
    qo::plugins::qoeq::EqCurveView view(p.stateManager, qo::gui::makeTheme(juce::Colour(0xff9333b8)), &p.analyzerTap);
    view.setSize(532, 200);
    view.setAnalyzerSources(qo::plugins::qoeq::AnalyzerSources::both);
    p.analyzerTap.listen(qo::plugins::qoeq::AnalyzerSources::both); // the view listens once shown
    juce::Image image(juce::Image::ARGB, juce::jmax(1, juce::roundToInt(532 * scale)),
                      juce::jmax(1, juce::roundToInt(200 * scale)), true, juce::SoftwareImageType());

    juce::AudioBuffer<float> audio(2, block);
    juce::MidiBuffer midi;
    juce::Random random(3);
    long n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int b = 0; b < 3; ++b, n += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const double t = double(n + i) / rate;
                const float x =
                    0.2f * (float)std::sin(2.0 * 3.141592653589793 * 110.0 * t) + 0.02f * (random.nextFloat() - 0.5f);
                audio.setSample(0, i, x);
                audio.setSample(1, i, x);
            }
            p.processBlock(audio, midi);
        }
        state.ResumeTiming();

        view.advanceAnalyzer(0.034);
        if (scale > 0.0f)
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            g.reduceClipRegion(juce::Rectangle<int>(36, 10, 486, 164));
            view.paint(g);
        }
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK(curveRepaint)->Arg(0)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(analyzerFrame)->Arg(0)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
