// qoeq-editor-load: the equaliser's editor in a window of the display, with music-like audio (or
// silence) played through its processor in real time by an audio thread of its own, as a host
// would, for a given number of seconds. For measuring what an open editor costs from outside the
// process (scripts/measure-editor-cpu.sh), where the Standalone has no audio device to play from.
//
// Usage: qoeq-editor-load SECONDS [--scale S] [--analyzer off|input|output|both] [--silence]

#include "plugins/qoeq/AnalyzerChoice.h"
#include "plugins/qoeq/Editor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using qo::plugins::qoeq::AnalyzerSources;
namespace AnalyzerChoice = qo::plugins::qoeq::AnalyzerChoice;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double pi = 3.141592653589793;

/** A bass line with harmonics, a chord and a noise floor, with a beat: something that moves. */
float musicLike(long n, juce::Random& random)
{
    const double t = (double)n / rate;
    const double beat = std::fmod(t, 0.5);
    const double bassHz = std::fmod(t, 4.0) < 2.0 ? 55.0 : 73.42;
    double x = 0.0;
    for (int h = 1; h <= 8; ++h)
        x += 0.15 / h * std::sin(2.0 * pi * bassHz * h * t);
    for (const double hz : { 440.0, 554.37, 659.26 })
        x += 0.04 * std::sin(2.0 * pi * hz * t);
    x += (0.002 + 0.05 * std::exp(-beat * 30.0)) * (random.nextFloat() * 2.0f - 1.0f);
    return (float)x;
}

class LoadApp : public juce::JUCEApplicationBase, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "qoeq-editor-load"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void systemRequestedQuit() override { quit(); }
    void unhandledException(const std::exception*, const juce::String&, int) override {}

    void initialise(const juce::String&) override
    {
        const auto args = juce::JUCEApplicationBase::getCommandLineParameterArray();
        const double seconds = args.isEmpty() ? 20.0 : args[0].getDoubleValue();
        const int scaleAt = args.indexOf("--scale");
        const int analyzerAt = args.indexOf("--analyzer");
        silent = args.contains("--silence");

        auto sources = AnalyzerSources::off;
        if (analyzerAt >= 0)
            sources = AnalyzerChoice::fromFileText(args[analyzerAt + 1]).value_or(AnalyzerSources::off);
        AnalyzerChoice::save(AnalyzerChoice::fileFor("QoEQ"), sources);

        processor = std::make_unique<qo::plugins::qoeq::Processor>();
        processor->stateManager.editorScale = scaleAt >= 0 ? args[scaleAt + 1].getFloatValue() : 1.0f;
        processor->setPlayConfigDetails(2, 2, rate, blockSize);
        processor->prepareToPlay(rate, blockSize);

        window = std::make_unique<juce::DocumentWindow>("QoEQ", juce::Colours::black, 0);
        window->setUsingNativeTitleBar(true);
        window->setContentOwned(processor->createEditorIfNeeded(), true);
        window->setTopLeftPosition(40, 40);
        window->setVisible(true);

        audio = std::thread([this] { play(); });
        startTimer((int)(seconds * 1000.0));
    }

    void shutdown() override
    {
        running = false;
        if (audio.joinable())
            audio.join();
        window.reset();
        processor.reset();
    }

private:
    void timerCallback() override
    {
        stopTimer();
        quit();
    }

    /** Blocks at the pace a sound card asks for them, from a loop made beforehand, so that making
        the audio costs nothing while it plays. */
    void play()
    {
        const int loopLength = (int)rate * 4;
        std::vector<float> loop((size_t)loopLength);
        juce::Random random(1);
        for (int i = 0; i < loopLength; ++i)
            loop[(size_t)i] = silent ? 0.0f : musicLike(i, random);

        juce::AudioBuffer<float> block(2, blockSize);
        juce::MidiBuffer midi;
        long n = 0;
        const auto period = std::chrono::duration<double>(blockSize / rate);
        auto next = std::chrono::steady_clock::now();
        while (running)
        {
            for (int i = 0; i < blockSize; ++i, ++n)
            {
                block.setSample(0, i, loop[(size_t)(n % loopLength)]);
                block.setSample(1, i, loop[(size_t)(n % loopLength)]);
            }
            processor->processBlock(block, midi);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    }

    std::unique_ptr<qo::plugins::qoeq::Processor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::thread audio;
    std::atomic<bool> running{ true };
    bool silent = false;
};
} // namespace

START_JUCE_APPLICATION(LoadApp)
