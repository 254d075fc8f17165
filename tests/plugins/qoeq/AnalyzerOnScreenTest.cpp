#include "plugins/qoeq/AnalyzerChoice.h"
#include "plugins/qoeq/Editor.h"
#include "tests/Artefacts.h"
#include "tests/MessagePump.h"
#include "tests/gui/OnScreen.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <iostream>
#include <memory>

// The spectrum analyzer in the whole editor, in a window of the X display (ctest runs these under
// xvfb-run), fed by audio through the processor's processBlock as a host delivers it, in step
// with the clock, while the message loop runs the editor's timers.
namespace
{
using qo::plugins::qoeq::AnalyzerSources;
using qo::plugins::qoeq::AnalyzerTap;
using qo::plugins::qoeq::Editor;
using qo::plugins::qoeq::EqCurveView;
using qo::plugins::qoeq::Processor;
using qo::plugins::qoeq::SpectrumAnalyzer;
namespace AnalyzerChoice = qo::plugins::qoeq::AnalyzerChoice;
namespace ParameterIds = qo::plugins::qoeq::ParameterIds;
namespace test = qo::gui::test;

constexpr double pi = 3.141592653589793;
constexpr int columns = 482;                                // the plot's pixel columns at 100 %
const juce::Point<int> plotOrigin{ 16 + 38, 56 + 12 + 12 }; // in the editor: content, curve, plot
constexpr int plotHeight = 160;

int columnFor(double hz)
{
    return (int)std::lround(std::log(hz / 20.0) / std::log(1000.0) * columns);
}

juce::File analyzerFile()
{
    return AnalyzerChoice::fileFor("QoEQ");
}

/** A signal by channel and sample index at a rate. */
using Signal = std::function<float(int channel, long sample)>;

Signal sine(double hz, double amplitude, double rate)
{
    return [=](int, long n) { return (float)(amplitude * std::sin(2.0 * pi * hz * (double)n / rate)); };
}

/** Pink noise of rms level, 2^18 samples at rate looped: a spectrum falling 3 dB per octave
    exactly, with random phases, made with an inverse transform. */
Signal pinkNoise(double rate, double rms, int seed = 1)
{
    constexpr int order = 18;
    constexpr int size = 1 << order;
    auto data = std::make_shared<std::vector<float>>((size_t)size * 2, 0.0f);
    juce::Random random(seed);
    auto& d = *data;
    for (int k = 1; k < size / 2; ++k)
    {
        const double hz = k * rate / size;
        const double magnitude = hz < 10.0 ? 0.0 : 1.0 / std::sqrt(hz);
        const double phase = random.nextDouble() * 2.0 * pi;
        d[(size_t)k * 2] = (float)(magnitude * std::cos(phase));
        d[(size_t)k * 2 + 1] = (float)(magnitude * std::sin(phase));
    }
    juce::dsp::FFT(order).performRealOnlyInverseTransform(d.data());
    double sum = 0.0;
    for (int i = 0; i < size; ++i)
        sum += (double)d[(size_t)i] * d[(size_t)i];
    const auto gain = (float)(rms / std::sqrt(sum / size));
    for (int i = 0; i < size; ++i)
        d[(size_t)i] *= gain;
    return [data](int, long n) { return (*data)[(size_t)(n % size)]; };
}

/** Noise as the same sound at every rate: tones of equal amplitude, evenly spaced on a
    logarithmic axis from 20 Hz to 20 kHz (so a flat spectrum on it, as pink noise has) with random
    phases, seconds long and then looped. Noise drawn by an inverse transform at each rate would be
    a different noise at each. */
Signal toneNoise(double rate, double rms, double seconds)
{
    constexpr int tones = 800;
    const auto length = (size_t)(seconds * rate);
    auto data = std::make_shared<std::vector<float>>(length, 0.0f);
    juce::Random random(11);
    const double amplitude = rms * std::sqrt(2.0 / tones);
    for (int t = 0; t < tones; ++t)
    {
        const double hz = 20.0 * std::pow(1000.0, (t + 0.5) / tones);
        if (hz >= 0.5 * rate)
            break;
        // A phasor turned once a sample, renormalised now and then.
        auto z = std::polar(amplitude, random.nextDouble() * 2.0 * pi);
        const auto turn = std::polar(1.0, 2.0 * pi * hz / rate);
        for (size_t n = 0; n < length; ++n)
        {
            (*data)[n] += (float)z.imag();
            z *= turn;
            if ((n & 4095) == 0)
                z *= amplitude / std::abs(z);
        }
    }
    return [data](int, long n) { return (*data)[(size_t)n % data->size()]; };
}

/** A stationary stand-in for a mix: a bass note with its harmonics, a chord, and noise
    underneath. */
Signal musicLike(double rate)
{
    auto noise = toneNoise(rate, 0.01, 3.0);
    return [=](int channel, long n)
    {
        const double t = (double)n / rate;
        double x = 0.0;
        for (int h = 1; h <= 12; ++h)
            x += 0.2 / h * std::sin(2.0 * pi * 55.0 * h * t + h);
        for (const double hz : { 440.0, 554.37, 659.26, 1760.0, 3520.0 })
            x += 0.03 * std::sin(2.0 * pi * hz * t + hz);
        return (float)x + noise(channel, n);
    };
}

Signal silence()
{
    return [](int, long) { return 0.0f; };
}

class AnalyzerOnScreen : public testing::Test
{
protected:
    void SetUp() override { analyzerFile().deleteFile(); }
    void TearDown() override
    {
        closeEditor();
        analyzerFile().deleteFile();
    }

    /** Closes the editor as a host does: the processor hears of it first, or it would still
        count the editor as its active one (JUCE 8 then creates no other). */
    void closeEditor()
    {
        screen.reset();
        if (editor != nullptr)
            processor.editorBeingDeleted(editor.get());
        editor.reset();
    }

    /** Prepares the processor at rate and opens its editor, showing sources, on the display. */
    void open(double rate, AnalyzerSources sources, float scale = 1.0f)
    {
        sampleRate = rate;
        processor.stateManager.editorScale = scale;
        processor.setPlayConfigDetails(2, 2, rate, blockSize);
        processor.prepareToPlay(rate, blockSize);
        AnalyzerChoice::save(analyzerFile(), sources);
        editor.reset(dynamic_cast<Editor*>(processor.createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);
        screen = std::make_unique<test::OnScreen>(*editor);
        ASSERT_TRUE(screen->isShowing()) << "no X display: run under xvfb-run, as ctest does";
    }

    /** Plays signal through the processor for seconds of the clock, keeping the audio a little
        ahead of it, as a host's audio thread does, and running the message loop between blocks. */
    void play(const Signal& signal, double seconds)
    {
        juce::AudioBuffer<float> block(2, blockSize);
        juce::MidiBuffer midi;
        const double start = juce::Time::getMillisecondCounterHiRes();
        const long playedBefore = played;
        for (double elapsed = 0.0; elapsed < seconds * 1000.0;
             elapsed = juce::Time::getMillisecondCounterHiRes() - start)
        {
            while ((double)(played - playedBefore) < (elapsed / 1000.0 + 0.02) * sampleRate)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample(c, i, signal(c, played + i));
                processor.processBlock(block, midi);
                played += blockSize;
            }
            qo::test::dispatchFor(5);
        }
    }

    const std::vector<float> levels(AnalyzerTap::Point point) const { return editor->curve->spectrumLevels(point); }

    juce::Image render(float scale = 1.0f) const
    {
        return editor->createComponentSnapshot(editor->getLocalBounds(), true, scale);
    }

    Processor processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<test::OnScreen> screen;
    double sampleRate = 48000.0;
    int blockSize = 512;
    long played = 0;
};

/** The mean and the spread of levels over columns from lowHz to highHz. */
struct Spread
{
    float least = 1e9f, most = -1e9f;
};
Spread spreadOf(const std::vector<float>& levels, double lowHz, double highHz)
{
    Spread s;
    for (int c = columnFor(lowHz); c <= columnFor(highHz); ++c)
    {
        s.least = std::min(s.least, levels[(size_t)c]);
        s.most = std::max(s.most, levels[(size_t)c]);
    }
    return s;
}

/** The topmost row of the plot, at a pixel column, where the spectrum shows: where the picture
    differs from the same editor showing none (quiet) by more than tolerance; the plot's height
    when it nowhere does. */
int topmostMark(const juce::Image& image, const juce::Image& quiet, int column, int tolerance = 12)
{
    const int x = plotOrigin.x + column;
    for (int y = plotOrigin.y; y < plotOrigin.y + plotHeight; ++y)
    {
        const auto a = image.getPixelAt(x, y), b = quiet.getPixelAt(x, y);
        const int difference = std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                          std::abs(a.getBlue() - b.getBlue()) });
        if (difference > tolerance)
            return y - plotOrigin.y;
    }
    return plotHeight;
}

float levelAtRow(int row)
{
    return -90.0f * (float)row / (float)plotHeight;
}

TEST_F(AnalyzerOnScreen, ASineAtMinusSixDecibelsPeaksAtItsFrequencyAndLevel)
{
    open(48000.0, AnalyzerSources::output);
    const auto quiet = render();
    play(sine(1000.0, std::pow(10.0, -6.0 / 20.0), sampleRate), 1.0);

    const auto out = levels(AnalyzerTap::output);
    ASSERT_EQ(out.size(), (size_t)columns + 1);
    const auto peak = std::max_element(out.begin(), out.end());
    const int peakColumn = (int)(peak - out.begin());
    const double exactColumn = std::log(1000.0 / 20.0) / std::log(1000.0) * columns;
    EXPECT_LE(std::abs(peakColumn - exactColumn), 1.0) << "peak at column " << peakColumn;
    EXPECT_NEAR(*peak, -6.0f, 1.0f);
    std::cout << "[ measured ] 1 kHz at -6 dBFS: peak " << *peak << " dB at column " << peakColumn << " (1 kHz is "
              << exactColumn << ")\n";

    // As drawn: the highest mark in the plot is the peak's, at 1 kHz and -6 dB on the analyzer's scale.
    const auto image = render();
    EXPECT_TRUE(qo::test::saveArtefact(image, "analyzer-sine"));
    // The top of the peak may span a few columns on one pixel row: its middle.
    int top = plotHeight, first = 0, last = 0;
    for (int c = 0; c <= columns; ++c)
    {
        const int row = topmostMark(image, quiet, c);
        if (row < top)
            top = row, first = c;
        if (row == top)
            last = c;
    }
    const int best = (first + last) / 2;
    EXPECT_LE(std::abs(best - exactColumn), 1.0) << "drawn peak at column " << best;
    EXPECT_NEAR(levelAtRow(topmostMark(image, quiet, best)), -6.0f, 1.0f)
        << "drawn peak at row " << topmostMark(image, quiet, best);
    // Far from it only the window's leakage, more than 60 dB down.
    for (const double hz : { 100.0, 200.0, 5000.0 })
        EXPECT_LT(levelAtRow(topmostMark(image, quiet, columnFor(hz))), -66.0f) << "at " << hz << " Hz";
}

TEST_F(AnalyzerOnScreen, PinkNoiseDrawsFlat)
{
    open(48000.0, AnalyzerSources::output);
    const auto pink = pinkNoise(sampleRate, 0.1);
    play(pink, 2.0);

    // One picture, and the next ones: each is flat, not only their average.
    for (int frame = 0; frame < 3; ++frame)
    {
        const auto spread = spreadOf(levels(AnalyzerTap::output), 50.0, 15000.0);
        EXPECT_LE(spread.most - spread.least, 4.0f)
            << "frame " << frame << ": from " << spread.least << " to " << spread.most << " dB";
        std::cout << "[ measured ] pink noise, 50 Hz to 15 kHz: " << spread.least << " to " << spread.most << " dB\n";
        play(pink, 0.3);
    }
}

TEST_F(AnalyzerOnScreen, ABellOfTwelveDecibelsLiftsTheOutputAboveTheInput)
{
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::midGain), 12.0f);
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::midFreq), 2500.0f);
    open(48000.0, AnalyzerSources::both);
    const auto quiet = render();
    play(pinkNoise(sampleRate, 0.05), 2.0);

    const auto in = levels(AnalyzerTap::input);
    const auto out = levels(AnalyzerTap::output);
    const auto at = [&](double hz) { return out[(size_t)columnFor(hz)] - in[(size_t)columnFor(hz)]; };
    EXPECT_NEAR(at(2500.0), 12.0f, 1.5f);
    EXPECT_NEAR(at(50.0), 0.0f, 1.5f) << "far below the bell nothing changes";
    std::cout << "[ measured ] output over input at 2.5 kHz: " << at(2500.0) << " dB\n";

    // Both are drawn: the input's line, over the output's area.
    EXPECT_FALSE(editor->curve->spectrumPath(AnalyzerTap::input).isEmpty());
    EXPECT_FALSE(editor->curve->spectrumPath(AnalyzerTap::output).isEmpty());
    const auto image = render();
    const int column = columnFor(2500.0);
    EXPECT_NEAR(levelAtRow(topmostMark(image, quiet, column)), out[(size_t)column], 1.0f)
        << "the output's edge is drawn";
}

TEST_F(AnalyzerOnScreen, SilenceDrawsNothing)
{
    open(48000.0, AnalyzerSources::both);
    qo::test::dispatchFor(200);
    const auto before = render();

    play(silence(), 1.5);
    EXPECT_TRUE(editor->curve->spectrumPath(AnalyzerTap::input).isEmpty());
    EXPECT_TRUE(editor->curve->spectrumPath(AnalyzerTap::output).isEmpty());
    const auto after = render();
    EXPECT_TRUE(after.getBounds() == before.getBounds());
    int differing = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            differing += after.getPixelAt(x, y) != before.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "pixels changed by playing silence";
}

TEST_F(AnalyzerOnScreen, ASineAfterSilenceShowsAndFallsAway)
{
    open(48000.0, AnalyzerSources::both);
    play(silence(), 1.5);
    // A sine that stops falls away and leaves nothing behind.
    play(sine(1000.0, 0.5, sampleRate), 1.0);
    EXPECT_FALSE(editor->curve->spectrumPath(AnalyzerTap::output).isEmpty());
    const double start = juce::Time::getMillisecondCounterHiRes();
    play(silence(), 0.1);
    while (!editor->curve->spectrumPath(AnalyzerTap::output).isEmpty() &&
           juce::Time::getMillisecondCounterHiRes() - start < 20000.0)
        play(silence(), 0.1);
    EXPECT_TRUE(editor->curve->spectrumPath(AnalyzerTap::output).isEmpty()) << "still drawn after 20 s of silence";
}

TEST_F(AnalyzerOnScreen, TheSameAudioDrawsTheSamePictureAtEveryRate)
{
    std::vector<std::vector<float>> pictures;
    for (const double rate : { 44100.0, 96000.0 })
    {
        open(rate, AnalyzerSources::output);
        play(musicLike(rate), 2.0);
        pictures.push_back(levels(AnalyzerTap::output));
        closeEditor();
        processor.releaseResources();
        played = 0;
    }

    // The partials stand where they are and as high, the noise between them as high.
    float worst = 0.0f;
    int worstColumn = 0;
    for (int c = columnFor(30.0); c <= columnFor(16000.0); ++c)
    {
        const float difference = std::abs(pictures[0][(size_t)c] - pictures[1][(size_t)c]);
        if (difference > worst)
        {
            worst = difference;
            worstColumn = c;
        }
    }
    EXPECT_LE(worst, 1.5f) << "at column " << worstColumn << ": " << pictures[0][(size_t)worstColumn] << " and "
                           << pictures[1][(size_t)worstColumn] << " dB";
    std::cout << "[ measured ] 44.1 against 96 kHz: at most " << worst << " dB apart (column " << worstColumn << ")\n";
}

TEST_F(AnalyzerOnScreen, PhotographedAtEveryScaleWithNoiseAndMusic)
{
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::lowGain), 4.0f);
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::midGain), -6.0f);
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::midFreq), 2500.0f);
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::highGain), 3.0f);
    open(48000.0, AnalyzerSources::both);
    const auto quiet = render();

    const struct
    {
        const char* name;
        Signal signal;
    } inputs[] = { { "noise", pinkNoise(sampleRate, 0.1) }, { "music", musicLike(sampleRate) } };
    for (const auto& input : inputs)
    {
        play(input.signal, 1.5);
        for (const float scale : { 1.0f, 1.25f, 2.0f })
        {
            const auto image = render(scale);
            ASSERT_EQ(image.getWidth(), juce::roundToInt(640 * scale));
            EXPECT_TRUE(
                qo::test::saveArtefact(image, juce::String("analyzer-") + input.name + "-x" + juce::String(scale)));
        }
        // The spectrum shows in every third of the axis.
        const auto image = render();
        for (const double hz : { 60.0, 700.0, 5000.0 })
            EXPECT_LT(topmostMark(image, quiet, columnFor(hz)), plotHeight) << input.name << " at " << hz << " Hz";
    }
}

/** A popup menu window that has appeared on the desktop since the count was taken; null if none. */
juce::Component* newestMenu(int componentsBefore)
{
    auto& desktop = juce::Desktop::getInstance();
    return desktop.getNumComponents() > componentsBefore ? desktop.getComponent(desktop.getNumComponents() - 1)
                                                         : nullptr;
}

juce::String fileText(const juce::File& file)
{
    return file.existsAsFile() ? file.loadFileAsString() : juce::String("(none)");
}

class AnalyzerMenuOnScreen : public AnalyzerOnScreen
{
protected:
    /** Opens the settings menu with a click on its button and clicks the item that reads text, as
        the user does; whether the menu opened, showed the item and closed after the click. */
    bool choose(const juce::String& text)
    {
        // Where the item lies in the menu: JUCE gives every entry, separators too, a child window.
        const auto items = editor->getHeader().buildSettingsMenu();
        int index = -1, at = 0;
        for (juce::PopupMenu::MenuItemIterator it(items); it.next(); ++at)
            if (it.getItem().text == text)
                index = at;
        if (index < 0)
            return false;

        auto& settings = editor->getHeader().settingsButton;
        if (!screen->takeKeyboardInput())
            return false;
        const int before = juce::Desktop::getInstance().getNumComponents();
        screen->click(settings, settings.getLocalBounds().getCentre().toFloat());
        if (!qo::test::dispatchUntil([&] { return newestMenu(before) != nullptr; }))
            return false;
        auto& menu = *newestMenu(before);
        if (menu.getNumChildComponents() != at)
            return false;
        auto& item = *menu.getChildComponent(index);
        const auto centre = item.getLocalBounds().getCentre().toFloat();
        // JUCE's menu takes a click only some time after it opened, and reads whether the button
        // is down from the modifier keys, which the press holds as the X event loop would.
        screen->move(item, centre);
        qo::test::dispatchFor(300);
        screen->press(item, centre);
        qo::test::dispatchFor(100);
        screen->release(item, centre);
        return qo::test::dispatchUntil([&] { return newestMenu(before) == nullptr; });
    }

    juce::StringArray tickedItems() const
    {
        const auto items = editor->getHeader().buildSettingsMenu();
        juce::StringArray ticked;
        for (juce::PopupMenu::MenuItemIterator it(items); it.next();)
            if (it.getItem().isTicked)
                ticked.add(it.getItem().text);
        return ticked;
    }
};

TEST_F(AnalyzerMenuOnScreen, OffUntilChosenInTheSettingsMenuThenRememberedForTheNextEditor)
{
    // Nothing chosen yet: off, the tap copies nothing even while audio plays.
    analyzerFile().deleteFile();
    processor.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    editor.reset(dynamic_cast<Editor*>(processor.createEditorIfNeeded()));
    screen = std::make_unique<test::OnScreen>(*editor);
    ASSERT_TRUE(screen->isShowing()) << "no X display: run under xvfb-run, as ctest does";
    const auto quiet = render();
    play(pinkNoise(sampleRate, 0.1), 0.5);
    EXPECT_EQ(editor->curve->getAnalyzerSources(), AnalyzerSources::off);
    EXPECT_EQ(processor.analyzerTap.listening(), AnalyzerSources::off);
    EXPECT_TRUE(editor->curve->spectrumLevels(AnalyzerTap::output).empty());
    EXPECT_EQ(tickedItems(), juce::StringArray("analyzer off"));

    // The header, latency, a separator, four sizes, a separator and the analyzer's four choices.
    ASSERT_TRUE(choose("analyzer: input + output")) << "the menu did not open, hold the item or close";
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return editor->curve->getAnalyzerSources() == AnalyzerSources::both; }));
    EXPECT_EQ(fileText(analyzerFile()), "both");

    play(pinkNoise(sampleRate, 0.1), 1.0);
    EXPECT_EQ(processor.analyzerTap.listening(), AnalyzerSources::both) << "listening while showing";
    EXPECT_FALSE(editor->curve->spectrumPath(AnalyzerTap::output).isEmpty());
    EXPECT_FALSE(editor->curve->spectrumPath(AnalyzerTap::input).isEmpty());
    EXPECT_EQ(tickedItems(), juce::StringArray("analyzer: input + output")) << "the menu ticks the choice";

    // Hidden, it draws nothing and the audio thread copies nothing.
    editor->setVisible(false);
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return processor.analyzerTap.listening() == AnalyzerSources::off; }));
    editor->setVisible(true);
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return processor.analyzerTap.listening() == AnalyzerSources::both; }));

    // The next editor opens with the choice; closed, nothing listens.
    closeEditor();
    EXPECT_EQ(processor.analyzerTap.listening(), AnalyzerSources::off);
    editor.reset(dynamic_cast<Editor*>(processor.createEditorIfNeeded()));
    EXPECT_EQ(editor->curve->getAnalyzerSources(), AnalyzerSources::both);

    // Choosing off again brings back the picture of an editor without one.
    screen = std::make_unique<test::OnScreen>(*editor);
    play(pinkNoise(sampleRate, 0.1), 0.5);
    ASSERT_TRUE(choose("analyzer off"));
    EXPECT_EQ(fileText(analyzerFile()), "off");
    EXPECT_EQ(processor.analyzerTap.listening(), AnalyzerSources::off);
    qo::test::dispatchFor(100);
    // The curve view as before; the meters may still show the noise.
    const auto off = render();
    const auto view = editor->getLocalArea(editor->curve.get(), editor->curve->getLocalBounds());
    int differing = 0;
    for (int y = view.getY(); y < view.getBottom(); ++y)
        for (int x = view.getX(); x < view.getRight(); ++x)
            differing += off.getPixelAt(x, y) != quiet.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

/** Counts its paints; lies over other components without hiding them or taking their clicks. */
struct PaintProbe : public juce::Component
{
    PaintProbe() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics&) override { ++paints; }
    int paints = 0;
};

TEST_F(AnalyzerOnScreen, OnlyThePlotRepaintsAndNotOftenerThanThirtyTimesASecond)
{
    open(48000.0, AnalyzerSources::both);
    // One probe just below the plot, over the frequency labels, and one over the knobs.
    auto& content = *editor->curve->getParentComponent();
    PaintProbe labels, knobs;
    content.addAndMakeVisible(labels);
    content.addAndMakeVisible(knobs);
    labels.setBounds(editor->curve->getBounds().withTrimmedTop(160 + 12 + 3));
    knobs.setBounds(Editor::knobTable()[2].bounds);

    play(pinkNoise(sampleRate, 0.1), 0.5);
    const int labelsBefore = labels.paints, knobsBefore = knobs.paints;
    const int repaintsBefore = editor->curve->getRepaintRequests();
    const double start = juce::Time::getMillisecondCounterHiRes();
    play(pinkNoise(sampleRate, 0.1), 2.0);
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    const int repaints = editor->curve->getRepaintRequests() - repaintsBefore;
    EXPECT_GT(repaints, 5) << "the analyzer moves";
    EXPECT_LE(repaints / seconds, 30.0) << repaints << " repaints in " << seconds << " s";
    EXPECT_EQ(labels.paints, labelsBefore) << "the rest of the curve view was not repainted";
    EXPECT_EQ(knobs.paints, knobsBefore);
    content.removeChildComponent(&labels);
    content.removeChildComponent(&knobs);
}
} // namespace
