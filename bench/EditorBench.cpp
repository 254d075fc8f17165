#include "plugins/qoeq/Editor.h"

#include <benchmark/benchmark.h>

namespace
{
using qo::plugins::qoeq::Editor;
using qo::plugins::qoeq::Processor;

/** Opening the editor: the first time for a processor (typefaces loaded, bodies and shadows drawn
    at the first paint) and every later time, as a host reopening the window does. Each iteration
    constructs, paints once at 100 % and destroys. */
void editorOpen(benchmark::State& state)
{
    const bool first = state.range(0) == 0;
    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<Processor> processor;
    if (!first)
    {
        processor = std::make_unique<Processor>();
        Editor warmUp(*processor);
    }

    for (auto _ : state)
    {
        if (first)
        {
            state.PauseTiming();
            processor.reset(); // the typeface cache goes with the last holder
            processor = std::make_unique<Processor>();
            state.ResumeTiming();
        }
        Editor editor(*processor);
        benchmark::DoNotOptimize(editor.createComponentSnapshot(editor.getLocalBounds()));
    }
    state.SetLabel(first ? "first open of a processor" : "reopen");
}

/** One full repaint of an open editor whose caches are warm, at the scale in percent. */
void editorPaint(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Processor processor;
    Editor editor(processor);
    editor.setSize(Editor::designWidth * (int)state.range(0) / 100, Editor::designHeight * (int)state.range(0) / 100);
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    editor.paintEntireComponent(g, false);

    for (auto _ : state)
    {
        editor.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(editor.getWidth()) + "x" + std::to_string(editor.getHeight()));
}

/** One second of an open editor with silent input, once the meters have settled: every timer it
    runs, as often as it runs in a second. Nothing repaints then, so this is the whole idle cost:
    the time per iteration in microseconds, divided by 10^4, is the share of one core in percent. */
void editorIdleSecond(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    Processor processor;
    Editor editor(processor);
    auto& header = editor.getHeader();
    const auto tickAll = [&](int ms)
    {
        for (int t = 0; t < 1000; t += ms)
        {
            if (t % 33 == 0)
            {
                editor.inputMeter->timerCallback();
                editor.outputMeter->timerCallback();
            }
            if (t % 100 == 0)
                editor.curve->timerCallback();
            if (t % 500 == 0)
                editor.getUiBeatTimer().timerCallback();
            if (t % 600 == 0)
                header.timerCallback();
        }
    };
    tickAll(1); // meters fall to the floor, the curve's first design
    const int repaintsBefore = editor.inputMeter->getRepaintRequests();

    for (auto _ : state)
        tickAll(1);

    state.counters["meter repaints"] = editor.inputMeter->getRepaintRequests() - repaintsBefore;
}
} // namespace

BENCHMARK(editorOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(editorPaint)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(editorIdleSecond)->Unit(benchmark::kMicrosecond);
