/*
 * Tests the editor constructed directly, with no window: its fixed layout at 100% and 125%, the
 * knob table's parameter binding and tooltips, curve polling with undo from the header, a chip
 * edit applied by a click elsewhere, open and close logging with the UI heartbeat against the
 * watchdog, and snapshots at three scales. Mouse events are built by helpers and passed straight
 * to the components' handlers, and timers are driven by calling timerCallback directly instead of
 * waiting. Log checks read the diagnostics log file and count only lines after an offset taken
 * before the act.
 */
#include "plugins/qoeq/Editor.h"
#include "core/diag/Diagnostics.h"
#include "core/diag/Platform.h"
#include "tests/Artefacts.h"
#include "tests/core/diag/WatchdogClock.h"
#include "tests/gui/Canvas.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using qo::plugins::qoeq::Editor;
using qo::plugins::qoeq::Processor;
namespace ParameterIds = qo::plugins::qoeq::ParameterIds;
namespace test = qo::gui::test;

namespace
{
juce::File scaleFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Qo Audio/QoEQ/ui-scale.txt");
}

class EqEditorTest : public testing::Test
{
protected:
    // The saved scale file is removed on both sides, so no editor's saved scale reaches another
    // test.
    void SetUp() override { scaleFile().deleteFile(); }
    void TearDown() override { scaleFile().deleteFile(); }

    Processor processor;
};

std::vector<std::string> logLines()
{
    // Rereads the whole log each time; a missing file yields no lines.
    std::ifstream in(qo::core::Diagnostics::instance().logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Counts lines from index from on, each line at most once, however often the text appears in it.
size_t countContaining(const std::vector<std::string>& lines, size_t from, const std::string& text)
{
    size_t n = 0;
    for (size_t i = from; i < lines.size(); ++i)
        n += lines[i].find(text) != std::string::npos ? 1 : 0;
    return n;
}

/** The whole editor as the host shows it, at its current size. */
juce::Image render(Editor& editor)
{
    // Captured at scale 1.0 of the editor's own size, which already includes the UI scale, so the
    // image grows with it.
    return editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
}

} // namespace

TEST_F(EqEditorTest, LayoutAndKnobTable)
{
    Editor editor(processor);
    EXPECT_EQ(editor.getWidth(), 640);
    EXPECT_EQ(editor.getHeight(), 496);

    struct Placed
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };
    const Placed placed[] = {
        { "curve", editor.curve.get(), { 16, 12, 532, 200 } },
        { "in", editor.inputMeter.get(), { 556, 12, 36, 215 } },
        { "out", editor.outputMeter.get(), { 596, 12, 36, 215 } },
        { "caption", editor.sectionLabel.get(), { 16, 220, 532, 16 } },
        { "hpf", editor.hpfKnob.get(), { 60, 240, 96, 140 } },
        { "low", editor.lowKnob.get(), { 166, 240, 96, 140 } },
        { "mid", editor.midKnob.get(), { 272, 240, 96, 140 } },
        { "mid freq", editor.midFreqKnob.get(), { 378, 240, 96, 140 } },
        { "high", editor.highKnob.get(), { 484, 240, 96, 140 } },
    };
    auto* content = editor.curve->getParentComponent();
    ASSERT_NE(content, nullptr);
    // The content area starts 56 px down and is 396 px tall, leaving 44 px of the 496 below it.
    EXPECT_EQ(content->getBounds(), juce::Rectangle<int>(0, 56, 640, 396));
    for (size_t i = 0; i < std::size(placed); ++i)
    {
        EXPECT_EQ(placed[i].component->getBounds(), placed[i].bounds) << placed[i].name;
        // The child index must match the table's order, which also fixes the painting order.
        EXPECT_EQ(content->getIndexOfChildComponent(placed[i].component), int(i)) << "z-order of " << placed[i].name;
    }

    // Each knob binds the parameter of its row and carries its German tooltip.
    qo::gui::Knob* knobs[] = { editor.hpfKnob.get(), editor.lowKnob.get(), editor.midKnob.get(),
                               editor.midFreqKnob.get(), editor.highKnob.get() };
    for (size_t i = 0; i < 5; ++i)
    {
        const auto& row = Editor::knobTable()[i];
        auto& parameter = *processor.stateManager.parameterFor(row.parameterId);
        // Setting each parameter to its range's end and reading the slider back shows which
        // parameter each knob is bound to.
        test::setPlain(parameter, parameter.getNormalisableRange().end);
        EXPECT_DOUBLE_EQ(knobs[i]->getSlider().getValue(), parameter.getNormalisableRange().end) << row.label;
        EXPECT_EQ(knobs[i]->getProperties()["qoTooltip"].toString(), row.tooltip);
    }
    EXPECT_EQ(juce::String(Editor::knobTable()[3].tooltip), "Mid Freq: Mittenfrequenz 200 Hz - 8 kHz");
}

TEST_F(EqEditorTest, AtOneHundredTwentyFivePercentTheCurveSitsWhereTheDesignSays)
{
    // Set before construction, since the editor reads the scale when built: 640 × 1.25 gives 800.
    processor.stateManager.editorScale = 1.25f;
    Editor editor(processor);
    ASSERT_EQ(editor.getWidth(), 800);
    const auto onScreen = editor.getLocalArea(editor.curve.get(), editor.curve->getLocalBounds().toFloat());
    // Design coordinates times 1.25: x 16 → 20, y (56 + 12) → 85, width 532 → 665, height 200 →
    // 250.
    EXPECT_FLOAT_EQ(onScreen.getX(), 20.0f);
    EXPECT_FLOAT_EQ(onScreen.getY(), 85.0f);
    EXPECT_FLOAT_EQ(onScreen.getWidth(), 665.0f);
    EXPECT_FLOAT_EQ(onScreen.getHeight(), 250.0f);
}

TEST_F(EqEditorTest, HoveringTheMidFrequencyKnobShowsItsTooltipAfterTheDelay)
{
    Editor editor(processor);
    auto& tooltip = editor.getTooltipLayer();
    auto& slider = editor.midFreqKnob->getSlider();

    const auto at = slider.getLocalBounds().getCentre().toFloat();
    // The event is delivered to the editor but sourced at the slider, which is how the tooltip
    // layer learns what is hovered.
    editor.mouseEnter(test::mouseEventFor(editor, slider, at, at, {}));
    EXPECT_FALSE(tooltip.isVisible());
    EXPECT_EQ(tooltip.getTimerInterval(), 350);

    // Calling the callback directly stands in for the 350 ms delay elapsing.
    tooltip.timerCallback();
    ASSERT_TRUE(tooltip.isVisible());
    EXPECT_EQ(tooltip.getShownText(), "Mid Freq: Mittenfrequenz 200 Hz - 8 kHz");
    // Below the knob, in the design's coordinates.
    const auto knobInRoot = editor.getRoot().getLocalArea(&slider, slider.getLocalBounds());
    // Below the knob, with its centre within 1 px of the knob's centre.
    EXPECT_GE(tooltip.getBox().getY(), knobInRoot.getBottom());
    EXPECT_NEAR(tooltip.getBox().getCentreX(), knobInRoot.getCentreX(), 1);
}

TEST_F(EqEditorTest, KnobEditMovesTheCurveAndTheHeaderUndoesIt)
{
    Editor editor(processor);
    auto& state = processor.stateManager;
    auto& low = *state.parameterFor(ParameterIds::lowGain);
    editor.curve->pollParameters(); // the first poll always redesigns
    const auto flat = editor.curve->curvePath();
    // With nothing changed, a second poll reports no change, so the true result later shows the
    // edit was seen.
    EXPECT_FALSE(editor.curve->pollParameters());

    // A drag on the low knob: one gesture, one undo step.
    auto& slider = editor.lowKnob->getSlider();
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    // A drag 60 px straight up, from press to release.
    slider.mouseDown(test::mouseEvent(slider, centre, centre));
    slider.mouseDrag(test::mouseEvent(slider, centre.translated(0, -60), centre));
    slider.mouseUp(test::mouseEvent(slider, centre.translated(0, -60), centre));
    test::flush(state);
    ASSERT_GT(test::plain(low), 1.0f);

    // The next 100 ms poll sees the move.
    EXPECT_EQ(editor.curve->getTimerInterval(), 100);
    EXPECT_TRUE(editor.curve->pollParameters());
    EXPECT_NE(editor.curve->curvePath().toString(), flat.toString());

    editor.getHeader().undoButton.onClick();
    test::flush(state);
    // Undo returns the low gain to its starting value of 0, and the curve to its flat path.
    EXPECT_FLOAT_EQ(test::plain(low), 0.0f);
    EXPECT_TRUE(editor.curve->pollParameters());
    EXPECT_EQ(editor.curve->curvePath().toString(), flat.toString());
}

TEST_F(EqEditorTest, AClickElsewhereAppliesWhatTheOpenChipHolds)
{
    Editor editor(processor);
    auto& mid = *processor.stateManager.parameterFor(ParameterIds::midGain);
    auto& chip = *editor.midKnob->getChip();

    const auto inChip = chip.getLocalBounds().getCentre().toFloat();
    chip.mouseDown(test::mouseEvent(chip, inChip, inChip));
    chip.mouseUp(test::mouseEvent(chip, inChip, inChip));
    ASSERT_TRUE(chip.isEditing());
    chip.getEditor()->setText("-4.5");

    // Clicks inside the open editor or on its own chip leave it alone.
    auto& textEditor = *chip.getEditor();
    // Clicks are routed through the editor's mouseDown, sourced first at the open text field, then
    // at the chip.
    editor.mouseDown(test::mouseEventFor(editor, textEditor, {}, {}, juce::ModifierKeys::leftButtonModifier));
    editor.mouseDown(test::mouseEventFor(editor, chip, {}, {}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE(chip.isEditing());

    // A click on another knob takes no keyboard focus in JUCE; the shell applies the text itself.
    auto& other = editor.hpfKnob->getSlider();
    editor.mouseDown(test::mouseEventFor(editor, other, {}, {}, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE(chip.isEditing());
    EXPECT_NEAR(test::plain(mid), -4.5f, 0.01f);

    // Nothing is applied twice later, over newer edits.
    test::setPlain(mid, 3.0f);
    // The pending text was cleared when applied, so a later commit must not overwrite the newer
    // value of 3.
    chip.commitPendingEdit();
    EXPECT_NEAR(test::plain(mid), 3.0f, 0.01f);
}

TEST_F(EqEditorTest, OpeningAndClosingIsLoggedAndTheHeartbeatKeepsTheWatchdogQuiet)
{
    auto& diagnostics = qo::core::Diagnostics::instance();
    // The watchdog on a clock that moves only when the test says: editors that take seconds to
    // build on a loaded machine, with no message loop to beat for them, are no freeze.
    const qo::test::WatchdogClock clock(qo::core::Platform::tickCountMs() + 60'000);
    // The offset keeps log lines from earlier tests out of the counts.
    const auto from = logLines().size();
    {
        auto first = std::make_unique<Editor>(processor);
        // Two editors are open at once, so the count in each log line tracks how many are open: 1,
        // 2, 1, 0.
        Editor second(processor);
        first.reset();
    }
    const auto lines = logLines();
    EXPECT_EQ(countContaining(lines, from, "editor OPEN  (now 1)"), 1u);
    EXPECT_EQ(countContaining(lines, from, "editor OPEN  (now 2)"), 1u);
    EXPECT_EQ(countContaining(lines, from, "editor CLOSE (now 1)"), 1u);
    EXPECT_EQ(countContaining(lines, from, "editor CLOSE (now 0)"), 1u);

    // A live editor as the clock moves on: the beat timer is what keeps the watchdog from reporting.
    const auto start = logLines().size();
    {
        Editor editor(processor);
        EXPECT_EQ(editor.getUiBeatTimer().getTimerInterval(), 500);
        // Twenty beats of 500 ms each move the clock 10 s with no freeze reported.
        for (int i = 0; i < 20; ++i)
        {
            ASSERT_TRUE(clock.advance(500)) << "the watchdog stopped polling";
            editor.getUiBeatTimer().timerCallback();
        }
        EXPECT_EQ(countContaining(logLines(), start, "FREEZE"), 0u) << "a beating editor is alive";
        // The last beat stamps the time of this clock, not the real one.
        EXPECT_EQ(diagnostics.lastUiBeatMs.load(), clock.now());
    }
}

TEST_F(EqEditorTest, RendersAtEveryScale)
{
    // The high-pass filter is set through its normalised value; the other parameters through plain
    // values.
    processor.stateManager.parameterFor(ParameterIds::hpf)->setValueNotifyingHost(0.35f);
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::lowGain), 4.0f);
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::midGain), -6.0f);
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::midFreq), 2500.0f);
    test::setPlain(*processor.stateManager.parameterFor(ParameterIds::highGain), 3.0f);

    for (const float scale : { 1.0f, 1.25f, 2.0f })
    {
        processor.stateManager.editorScale = scale;
        scaleFile().deleteFile(); // the last editor saved its scale, and the file would win
        Editor editor(processor);
        editor.curve->pollParameters();
        const auto image = render(editor);
        // E.g. at 2.0 the image is 1280 × 992.
        ASSERT_EQ(image.getWidth(), juce::roundToInt(640 * scale));
        ASSERT_EQ(image.getHeight(), juce::roundToInt(496 * scale));
        EXPECT_TRUE(qo::test::saveArtefact(image, "editor-x" + juce::String(scale)));

        // Maps a design coordinate to an image pixel, e.g. (320, 490) at 2.0 reads pixel (640,
        // 980).
        const auto at = [&](int x, int y)
        { return image.getPixelAt(juce::roundToInt(float(x) * scale), juce::roundToInt(float(y) * scale)); };
        EXPECT_TRUE(test::Canvas::near(at(320, 2), juce::Colour(0xffa0b8d9))) << "header at " << scale;
        EXPECT_TRUE(test::Canvas::near(at(320, 490), juce::Colour(0xffa0b8d9))) << "bottom bar at " << scale;
        EXPECT_TRUE(test::Canvas::near(at(4, 300), juce::Colour(0xff9ab4d6))) << "background at " << scale;
    }
}
