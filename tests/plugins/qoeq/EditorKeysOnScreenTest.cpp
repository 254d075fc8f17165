#include "gui/LookAndFeel.h"
#include "gui/NativeWindow.h"
#include "gui/controls/KeyStep.h"
#include "gui/controls/StepBurst.h"
#include "plugins/qoeq/Editor.h"
#include "tests/MessagePump.h"
#include "tests/gui/Canvas.h"
#include "tests/gui/OnScreen.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

/** A window of another program's, as a host's window that a plug-in's window is put in: made on
    an X connection of its own, which receives the events sent to the window. Empty without an X
    display. Message thread. */
class ForeignWindow
{
public:
    ForeignWindow(int width, int height);
    ~ForeignWindow();

    /** The window, as a native parent for JUCE. */
    void* handle() const;
    /** The keys sent to the window since the last call, in order, as X names them ("space"), with
        "Ctrl+" in front when Control was down. */
    std::vector<std::string> keysReceived();
    /** Marks the window of content's peer, put in this one, as a window manager marks the windows
        it manages and puts in frames of its own. */
    void markManaged(juce::Component& content);

private:
    void* display = nullptr;
    unsigned long window = 0;
};

/** Pointer events sent to target's window as the X server delivers them (positions in target's
    coordinates), so that JUCE keeps the button state between windows as it does in a session.
    Each press comes well after the last, never as a double-click. */
void sendXMotion(juce::Component& target, juce::Point<float> at, bool buttonDown);
void sendXButton(juce::Component& target, juce::Point<float> at, bool down);

// The editor in a window of the X display (ctest runs these under xvfb-run). Keys and the wheel
// enter through the window's peer, as the windowing system delivers them, and reach whatever JUCE
// finds focused; messages are dispatched after each.
namespace
{
using qo::plugins::qoeq::Editor;
using qo::plugins::qoeq::Processor;
namespace ParameterIds = qo::plugins::qoeq::ParameterIds;
namespace test = qo::gui::test;
using test::OnScreen;
using Key = juce::KeyPress;

const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
const auto command = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
const auto commandShift = juce::ModifierKeys(juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);

juce::File scaleFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Qo Audio/QoEQ/ui-scale.txt");
}

class KeysOnScreen : public testing::Test
{
protected:
    void SetUp() override { open(1.0f); }

    void TearDown() override
    {
        close();
        scaleFile().deleteFile();
    }

    void open(float scale)
    {
        scaleFile().deleteFile();
        processor.stateManager.editorScale = scale;
        editor = std::make_unique<Editor>(processor);
        screen = std::make_unique<OnScreen>(*editor);
        ASSERT_TRUE(screen->isShowing()) << "no X display: run under xvfb-run, as ctest does";
        peer = editor->getPeer();
        ASSERT_TRUE(screen->takeKeyboardInput()) << "the window never took the keyboard input";
        for (auto* knob : knobs())
            knob->setClock([this] { return nowMs; });
    }

    void close()
    {
        screen.reset();
        editor.reset();
    }

    std::vector<qo::gui::Knob*> knobs() const
    {
        return { editor->hpfKnob.get(), editor->lowKnob.get(), editor->midKnob.get(), editor->midFreqKnob.get(),
                 editor->highKnob.get() };
    }

    /** A key as the window's peer receives it; whether anything in the window used it. */
    bool key(int code, juce::ModifierKeys mods = {}, juce::juce_wchar character = 0)
    {
        return screen->key(Key(code, mods, character));
    }

    void wheelOver(juce::Component& target, float deltaY)
    {
        wheelTime += 50;
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = deltaY;
        const auto at = peer->getComponent().getLocalPoint(&target, target.getLocalBounds().getCentre().toFloat());
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, wheelTime, wheel);
        OnScreen::dispatchPending();
    }

    void clickOn(juce::Component& target) { screen->click(target, target.getLocalBounds().getCentre().toFloat()); }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    juce::RangedAudioParameter& param(const char* id) { return *processor.stateManager.parameterFor(id); }

    Processor processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<OnScreen> screen;
    juce::ComponentPeer* peer = nullptr;
    double nowMs = 10000.0;
    juce::int64 wheelTime = juce::Time::currentTimeMillis();
};

TEST_F(KeysOnScreen, TabVisitsTheKnobsInRowOrderThenBypassAndAClickFocusesAKnob)
{
    // The window having the keyboard puts the focus on no control of its own accord.
    EXPECT_EQ(focused(), nullptr);

    auto* bypass = editor->getBottomBar().bypassToggle.get();
    std::vector<juce::Component*> order;
    for (auto* knob : knobs())
        order.push_back(knob);
    order.push_back(bypass);

    for (size_t i = 0; i < order.size() + 1; ++i)
    {
        EXPECT_TRUE(key(Key::tabKey));
        EXPECT_EQ(focused(), order[i % order.size()]) << "Tab " << i + 1;
    }
    // Back from the first knob to bypass, then along the row backwards.
    for (const auto index : { 5, 4, 3 })
    {
        key(Key::tabKey, shift);
        EXPECT_EQ(focused(), order[(size_t)index % order.size()]) << "Shift+Tab to " << index;
    }

    // A click on a knob gives it the focus; one on the bypass toggle leaves it there.
    clickOn(editor->midKnob->getSlider());
    EXPECT_EQ(focused(), editor->midKnob.get());
    const bool bypassed = qo::test::plain(param("bypass")) > 0.5f;
    clickOn(*bypass);
    EXPECT_NE(qo::test::plain(param("bypass")) > 0.5f, bypassed) << "the click still flips bypass";
    EXPECT_EQ(focused(), editor->midKnob.get());

    // Space and Return on bypass, reached by Tab, flip it.
    for (int i = 0; i < 3; ++i)
        key(Key::tabKey);
    ASSERT_EQ(focused(), bypass);
    const float before = qo::test::plain(param("bypass"));
    key(Key::spaceKey, {}, ' ');
    EXPECT_NE(qo::test::plain(param("bypass")), before);
    key(Key::returnKey);
    EXPECT_EQ(qo::test::plain(param("bypass")), before);
}

struct KeyCase
{
    const char* label;
    const char* parameter;
    float start;
    int code;
    juce::ModifierKeys mods;
    float expected;
};

TEST_F(KeysOnScreen, EachKeyOnAFocusedKnobMovesItsValueAsOneHostGesture)
{
    auto& freq = param(ParameterIds::midFreq);
    const auto& freqRange = freq.getNormalisableRange();
    // A twentieth of the travel, and a tenth of that, on the knob's own skew.
    const auto along = [&freqRange](float from, float share)
    { return freqRange.snapToLegalValue(freqRange.convertFrom0to1(freqRange.convertTo0to1(from) + share)); };

    const KeyCase cases[] = {
        { "Up", ParameterIds::lowGain, 0.0f, Key::upKey, {}, 0.5f },
        { "Right", ParameterIds::lowGain, 0.0f, Key::rightKey, {}, 0.5f },
        { "Down", ParameterIds::highGain, 0.0f, Key::downKey, {}, -0.5f },
        { "Left", ParameterIds::highGain, 0.0f, Key::leftKey, {}, -0.5f },
        { "Shift+Up", ParameterIds::midGain, 1.0f, Key::upKey, shift, 1.05f },
        { "Shift+Down", ParameterIds::midGain, 1.0f, Key::downKey, shift, 0.95f },
        { "Page Up", ParameterIds::lowGain, 0.0f, Key::pageUpKey, {}, 5.0f },
        { "Page Down", ParameterIds::lowGain, 0.0f, Key::pageDownKey, {}, -5.0f },
        { "Home", ParameterIds::midGain, 3.0f, Key::homeKey, {}, -12.0f },
        { "End", ParameterIds::midGain, 3.0f, Key::endKey, {}, 12.0f },
        { "Delete", ParameterIds::highGain, 3.0f, Key::deleteKey, {}, 0.0f },
        { "Backspace", ParameterIds::highGain, -7.0f, Key::backspaceKey, {}, 0.0f },
        { "Up on a frequency", ParameterIds::midFreq, 1000.0f, Key::upKey, {}, along(1000.0f, 0.05f) },
        { "Shift+Down on a frequency", ParameterIds::midFreq, 1000.0f, Key::downKey, shift, along(1000.0f, -0.005f) },
        { "Home on the high-pass", ParameterIds::hpf, 150.0f, Key::homeKey, {}, 20.0f },
        { "Delete on a frequency", ParameterIds::midFreq, 3000.0f, Key::deleteKey, {}, 1000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto& parameter = param(c.parameter);
        qo::test::setPlain(parameter, c.start);
        const auto all = knobs();
        auto* knob = *std::find_if(all.begin(), all.end(),
                                   [&](qo::gui::Knob* k) { return k->getTitle() == parameter.getName(64); });
        knob->grabKeyboardFocus();
        ASSERT_EQ(focused(), knob);

        const test::GestureCounter gestures(parameter);
        EXPECT_TRUE(key(c.code, c.mods));
        EXPECT_NEAR(qo::test::plain(parameter), c.expected, 0.001f);
        EXPECT_EQ(gestures.begun, 1);
        EXPECT_EQ(gestures.ended, 1);
    }

    // Twenty steps cross the whole travel, whatever the skew.
    qo::test::setPlain(freq, freqRange.start);
    editor->midFreqKnob->grabKeyboardFocus();
    for (int i = 0; i < 20; ++i)
        key(Key::upKey);
    EXPECT_FLOAT_EQ(qo::test::plain(freq), freqRange.end);
    EXPECT_EQ(param(ParameterIds::hpf).getCurrentValueAsText(), "off") << "Home switched the high-pass off";

    // Keys held with Ctrl or Alt are not the knob's.
    const float now = qo::test::plain(freq);
    key(Key::downKey, juce::ModifierKeys(juce::ModifierKeys::altModifier));
    key(Key::homeKey, command);
    EXPECT_EQ(qo::test::plain(freq), now);
}

TEST_F(KeysOnScreen, ReturnOnAKnobTypesIntoItsChipAndTheFocusComesBack)
{
    auto& low = param(ParameterIds::lowGain);
    auto& chip = *editor->lowKnob->getChip();
    clickOn(editor->lowKnob->getSlider());
    ASSERT_EQ(focused(), editor->lowKnob.get());

    key(Key::returnKey);
    ASSERT_TRUE(chip.isEditing());
    EXPECT_EQ(focused(), chip.getEditor());
    for (const auto c : juce::String("-4,5"))
        key((int)c, {}, c);
    key(Key::returnKey);
    EXPECT_FALSE(chip.isEditing());
    EXPECT_FLOAT_EQ(qo::test::plain(low), -4.5f);
    EXPECT_EQ(focused(), editor->lowKnob.get()) << "the keyboard goes on where it was";

    // A chip opened with the mouse leaves the keyboard to nobody when it closes.
    clickOn(chip);
    ASSERT_TRUE(chip.isEditing());
    key(Key::returnKey);
    EXPECT_FALSE(chip.isEditing());
    EXPECT_EQ(focused(), nullptr);
}

TEST_F(KeysOnScreen, ABurstOfStepsIsOneUndoStepAndTheEditorsShortcutsUndoAndRedo)
{
    auto& low = param(ParameterIds::lowGain);
    auto& mid = param(ParameterIds::midGain);
    auto& undo = processor.stateManager.undoManager;
    undo.clearUndoHistory();

    // Three steps in quick succession.
    editor->lowKnob->grabKeyboardFocus();
    for (int i = 0; i < 3; ++i)
    {
        key(Key::upKey);
        nowMs += 100;
    }
    EXPECT_FLOAT_EQ(qo::test::plain(low), 1.5f);

    // A pause longer than a burst's gap begins a new undo step.
    nowMs += qo::gui::StepBurst::gapMs + 1;
    key(Key::upKey);
    EXPECT_FLOAT_EQ(qo::test::plain(low), 2.0f);

    // Another control's edit in between, even within the gap, ends the burst.
    nowMs += 100;
    key(Key::tabKey);
    key(Key::upKey);
    nowMs += 100;
    key(Key::tabKey, shift);
    key(Key::upKey);
    EXPECT_FLOAT_EQ(qo::test::plain(low), 2.5f);
    EXPECT_FLOAT_EQ(qo::test::plain(mid), 0.5f);

    // Ctrl+Z walks back one step at a time, with the focus on the knob.
    EXPECT_TRUE(key('z', command));
    EXPECT_FLOAT_EQ(qo::test::plain(low), 2.0f);
    EXPECT_FLOAT_EQ(qo::test::plain(mid), 0.5f);
    key('z', command);
    EXPECT_FLOAT_EQ(qo::test::plain(mid), 0.0f);
    key('z', command);
    EXPECT_FLOAT_EQ(qo::test::plain(low), 1.5f);
    // With the focus nowhere in the window, the shortcuts still reach the editor.
    editor->lowKnob->giveAwayKeyboardFocus();
    ASSERT_EQ(focused(), nullptr);
    key('z', command);
    EXPECT_FLOAT_EQ(qo::test::plain(low), 0.0f);
    EXPECT_FALSE(undo.canUndo());

    EXPECT_TRUE(key('z', commandShift));
    EXPECT_FLOAT_EQ(qo::test::plain(low), 1.5f);
    EXPECT_TRUE(key('y', command));
    EXPECT_FLOAT_EQ(qo::test::plain(low), 2.0f);

    // Keys the editor has no use for go back to the host.
    EXPECT_FALSE(key(Key::spaceKey, {}, ' '));
    EXPECT_FALSE(key('s', command));
    EXPECT_FALSE(key(Key::escapeKey));
}

TEST_F(KeysOnScreen, ABurstOfWheelNotchesIsOneUndoStepAndHidesTheTooltip)
{
    auto& high = param(ParameterIds::highGain);
    auto& undo = processor.stateManager.undoManager;
    auto& slider = editor->highKnob->getSlider();
    auto& tooltip = editor->getTooltipLayer();
    undo.clearUndoHistory();

    // The tooltip shows over the knob...
    screen->move(slider, slider.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE(qo::test::dispatchUntil([&] { return tooltip.isVisible(); }));

    // ...and goes at the first notch, leaving the chip's value in view.
    const test::GestureCounter gestures(high);
    for (int i = 0; i < 4; ++i)
    {
        wheelOver(slider, 0.2f);
        EXPECT_FALSE(tooltip.isVisible()) << "notch " << i;
        nowMs += 100;
    }
    EXPECT_GT(qo::test::plain(high), 1.0f);
    EXPECT_EQ(gestures.begun, 4);
    EXPECT_EQ(gestures.ended, 4);

    editor->getHeader().undoOrRedo(true);
    EXPECT_FLOAT_EQ(qo::test::plain(high), 0.0f) << "four notches, one undo step";
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(KeysOnScreen, EscapeClosesThePresetPanelTheTooltipAndAChipEditorDroppingItsText)
{
    auto& mid = param(ParameterIds::midGain);
    auto& panel = editor->getPresetPanel();
    auto& tooltip = editor->getTooltipLayer();
    auto& chip = *editor->midKnob->getChip();

    clickOn(editor->getHeader().presetNameButton);
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(key(Key::escapeKey));
    EXPECT_FALSE(panel.isVisible());

    auto& slider = editor->lowKnob->getSlider();
    screen->move(slider, slider.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE(qo::test::dispatchUntil([&] { return tooltip.isVisible(); }));
    EXPECT_TRUE(key(Key::escapeKey));
    EXPECT_FALSE(tooltip.isVisible());

    // The chip's field holds the keyboard: Escape reaches it there.
    clickOn(chip);
    ASSERT_TRUE(chip.isEditing());
    for (const auto c : juce::String("7"))
        key((int)c, {}, c);
    key(Key::escapeKey);
    EXPECT_FALSE(chip.isEditing());
    EXPECT_FLOAT_EQ(qo::test::plain(mid), 0.0f);
}

TEST_F(KeysOnScreen, ThePresetPanelOpensWithTheCurrentPresetSelectedAndInView)
{
    const auto entries = processor.presetManager.getEntries();
    ASSERT_GT(entries.size(), 12u);
    const auto last = entries.size() - 1;
    ASSERT_TRUE(processor.presetManager.loadEntry(entries[last]));

    auto& panel = editor->getPresetPanel();
    clickOn(editor->getHeader().presetNameButton);
    ASSERT_TRUE(panel.isVisible());
    juce::ListBox* list = nullptr;
    for (auto* child : panel.getChildren())
        if (auto* box = dynamic_cast<juce::ListBox*>(child))
            list = box;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getSelectedRow(), (int)last);
    const auto row = list->getRowPosition((int)last, true);
    EXPECT_TRUE(list->getLocalBounds().contains(row)) << "row at " << row.toString();
}

TEST_F(KeysOnScreen, ThePresetListTakesTheKeysFromADraggedKnobAndTheHeaderArrowsStillStep)
{
    auto& low = param(ParameterIds::lowGain);
    auto& panel = editor->getPresetPanel();
    auto& header = editor->getHeader();
    const auto selected = [&]
    {
        juce::ListBox* list = nullptr;
        for (auto* child : panel.getChildren())
            if (auto* box = dynamic_cast<juce::ListBox*>(child))
                list = box;
        return list != nullptr ? panel.getItems()[list->getSelectedRow()] : juce::String();
    };

    // A drag leaves the knob with the focus, where Up and Down step it.
    auto& slider = editor->lowKnob->getSlider();
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    screen->drag(slider, centre, centre - juce::Point<float>(0.0f, 30.0f));
    ASSERT_EQ(focused(), editor->lowKnob.get());
    const float dragged = qo::test::plain(low);
    ASSERT_GT(dragged, 0.0f);

    clickOn(header.presetNameButton);
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(key(Key::downKey));
    EXPECT_TRUE(key(Key::downKey));
    EXPECT_EQ(selected(), "Vocals - Air");
    EXPECT_FLOAT_EQ(qo::test::plain(low), dragged) << "the keys went to the list, not the knob";
    EXPECT_EQ(processor.presetManager.getCurrentPresetName(), "");

    // The header's arrow loads the first preset; the open list follows it, and goes on from there.
    clickOn(header.nextButton);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(processor.presetManager.getCurrentPresetName(), "Default");
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return selected() == "Default"; }));
    key(Key::downKey);
    key(Key::downKey);
    EXPECT_TRUE(key(Key::returnKey));
    EXPECT_EQ(processor.presetManager.getCurrentPresetName(), "Vocals - Presence");
    EXPECT_FLOAT_EQ(qo::test::plain(param(ParameterIds::midFreq)), 3000.0f);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(focused() == nullptr || !panel.isParentOf(focused())) << "a closed list keeps no keys";

    // The header's arrows step on from the preset the list loaded.
    clickOn(header.prevButton);
    EXPECT_EQ(processor.presetManager.getCurrentPresetName(), "Vocals - Air");
}

TEST_F(KeysOnScreen, TheFocusRingIsSharpAtEveryScaleAndOnlyOnTheFocusedKnob)
{
    const auto accent = juce::Colour(Editor::accentColour);
    for (const float scale : { 1.0f, 1.25f, 2.0f })
    {
        SCOPED_TRACE(scale);
        close();
        open(scale);
        auto& knob = *editor->midKnob;
        // The ring's line along the knob's left side, half way down, in window pixels.
        const auto ringX = (float)-qo::gui::LookAndFeel::focusRingGap + qo::gui::LookAndFeel::focusRingThickness / 2;
        const auto at = editor->getLocalPoint(&knob, juce::Point<float>(ringX, (float)knob.getHeight() / 2));

        const auto fullAccentPixels = [&]
        {
            const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
            int count = 0;
            for (int x = juce::roundToInt(at.x - 4 * scale); x <= juce::roundToInt(at.x + 4 * scale); ++x)
                count += test::Canvas::near(image.getPixelAt(x, juce::roundToInt(at.y)), accent) ? 1 : 0;
            return count;
        };

        EXPECT_EQ(fullAccentPixels(), 0) << "no ring before the knob has the focus";
        clickOn(knob.getSlider());
        ASSERT_EQ(focused(), &knob);
        // Solid accent across the whole line width: a ring resampled from a smaller picture would
        // have blurred edges and fewer solid pixels.
        EXPECT_TRUE(qo::test::dispatchUntil([&] { return fullAccentPixels() >= (int)std::floor(2 * scale) - 1; }))
            << "solid pixels " << fullAccentPixels();
        EXPECT_LE(fullAccentPixels(), (int)std::ceil(2 * scale) + 1);

        knob.giveAwayKeyboardFocus();
        EXPECT_TRUE(qo::test::dispatchUntil([&] { return fullAccentPixels() == 0; }));
    }
}

TEST_F(KeysOnScreen, APressEndsWithItsGestureWhenTheWindowGoesOutOfView)
{
    // Hosts hide an editor rather than destroy it, and the release then goes to another window.
    enum class Hidden
    {
        editorWindow,
        hostWindow // the window the host embeds the editor's window in: JUCE still sees it showing
    };
    const struct
    {
        const char* label;
        Hidden hidden;
        bool onChip;
    } cases[] = {
        { "knob dragged, the editor's window hidden", Hidden::editorWindow, false },
        { "knob dragged, the host's window hidden", Hidden::hostWindow, false },
        { "chip dragged, the host's window hidden", Hidden::hostWindow, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        close();
        juce::Component host;
        host.setSize(Editor::designWidth + 40, Editor::designHeight + 40);
        const OnScreen hostScreen(host, nullptr, { 16, 16 });
        editor = std::make_unique<Editor>(processor);
        screen = c.hidden == Hidden::hostWindow
                     ? std::make_unique<OnScreen>(*editor, nullptr, juce::Point<int>(20, 20), 0, host.getWindowHandle())
                     : std::make_unique<OnScreen>(*editor);
        ASSERT_TRUE(qo::test::dispatchUntil([&] { return editor->isShowing(); }));

        auto& knob = *editor->midKnob;
        auto& chip = *knob.getChip();
        auto& mid = param(ParameterIds::midGain);
        qo::test::setPlain(mid, 0.0f);
        juce::Component& pressed = c.onChip ? static_cast<juce::Component&>(chip) : knob.getSlider();
        const auto from = pressed.getLocalBounds().getCentre().toFloat();
        const test::GestureCounter gestures(mid);
        screen->drag(pressed, from, from.translated(0.0f, -30.0f), false);
        ASSERT_EQ(gestures.begun, 1);
        ASSERT_EQ(gestures.ended, 0);
        ASSERT_TRUE(c.onChip ? chip.isHighlighted() : knob.isDragging());
        const float held = qo::test::plain(mid);
        ASSERT_GT(held, 0.0f);

        if (c.hidden == Hidden::hostWindow)
            host.getTopLevelComponent()->setVisible(false);
        else
            editor->getTopLevelComponent()->setVisible(false);
        EXPECT_TRUE(qo::test::dispatchUntil([&] { return gestures.ended == 1; })) << "the host gesture stays open";
        EXPECT_FALSE(knob.isDragging());
        EXPECT_FALSE(knob.isHovered());
        EXPECT_FALSE(chip.isHighlighted());
        EXPECT_EQ(qo::test::plain(mid), held) << "the value stays where the drag left it";

        // Shown again, the knob and its chip look as if never touched.
        host.getTopLevelComponent()->setVisible(true);
        editor->getTopLevelComponent()->setVisible(true);
        ASSERT_TRUE(qo::test::dispatchUntil([&] { return qo::gui::NativeWindow::isOnView(*editor); }));
        const auto& row = Editor::knobTable()[2];
        qo::gui::Knob untouched(processor.stateManager, row.parameterId, row.label,
                                qo::gui::makeTheme(juce::Colour(Editor::accentColour)), row.bipolar, row.tooltip,
                                row.size);
        untouched.setBounds(knob.getBounds());
        const auto shown = knob.createComponentSnapshot(knob.getLocalBounds());
        const auto idle = untouched.createComponentSnapshot(untouched.getLocalBounds());
        int differing = 0;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                differing += shown.getPixelAt(x, y) != idle.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "pixels of the knob unlike an idle one";
        close();
    }
}

TEST_F(KeysOnScreen, AButtonHeldWhileTheWindowGoesOutOfViewDoesNotClick)
{
    // The release a hidden window never gets is made up far outside it: a button still held then
    // must not take it for a click, as it would not had the pointer left it first.
    auto& next = editor->getHeader().nextButton;
    const auto before = processor.presetManager.getCurrentPresetName();
    screen->press(next, next.getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE(next.isDown());

    editor->getTopLevelComponent()->setVisible(false);
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return !next.isDown(); })) << "the press never ended";
    qo::test::dispatchFor(300);
    EXPECT_EQ(processor.presetManager.getCurrentPresetName(), before) << "the held button clicked";
    editor->getTopLevelComponent()->setVisible(true);
}

TEST_F(KeysOnScreen, AnEditorDestroyedMidDragLeavesTheNextEditorItsFirstPress)
{
    // Ardour destroys an LV2 editor when its window is closed; closed mid-drag, the button comes
    // up over another window.
    close();
    {
        auto first = std::make_unique<Editor>(processor);
        OnScreen firstScreen(*first);
        ASSERT_TRUE(firstScreen.isShowing()) << "no X display: run under xvfb-run, as ctest does";
        auto& knob = *first->midKnob;
        const auto from = knob.getSlider().getLocalBounds().getCentre().toFloat();
        sendXMotion(knob.getSlider(), from, false);
        sendXButton(knob.getSlider(), from, true);
        for (int step = 1; step <= 4; ++step)
            sendXMotion(knob.getSlider(), from.translated(0.0f, -8.0f * (float)step), true);
        ASSERT_TRUE(qo::test::dispatchUntil([&] { return knob.isDragging(); })) << "the drag never began";
        // The editor goes first, its window after it.
        first.reset();
    }

    open(1.0f);
    auto& high = param(ParameterIds::highGain);
    qo::test::setPlain(high, 0.0f);
    auto& slider = editor->highKnob->getSlider();
    const auto from = slider.getLocalBounds().getCentre().toFloat();
    sendXMotion(slider, from, false);
    sendXButton(slider, from, true);
    for (int step = 1; step <= 4; ++step)
        sendXMotion(slider, from.translated(0.0f, -8.0f * (float)step), true);
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return qo::test::plain(high) > 0.0f; }))
        << "the first press in the next editor did nothing";
    sendXButton(slider, from.translated(0.0f, -32.0f), false);
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return !editor->highKnob->isDragging(); }));
}

TEST_F(KeysOnScreen, KeysTheEditorDoesNotUseGoToTheHostsWindowOncePerPress)
{
    // A click in a plug-in's window gives that window the keyboard input, and a host hears no key
    // of it unless passed on: Space would never start the host's transport.
    close();
    ForeignWindow host(Editor::designWidth + 40, Editor::designHeight + 40);
    ASSERT_NE(host.handle(), nullptr) << "no X display: run under xvfb-run, as ctest does";
    editor = std::make_unique<Editor>(processor);
    screen = std::make_unique<OnScreen>(*editor, nullptr, juce::Point<int>(20, 20), 0, host.handle());
    ASSERT_TRUE(qo::test::dispatchUntil([&] { return editor->isShowing(); }));
    peer = editor->getPeer();
    ASSERT_TRUE(screen->takeKeyboardInput()) << "the window never took the keyboard input";

    auto& mid = param(ParameterIds::midGain);
    qo::test::setPlain(mid, 0.0f);
    clickOn(editor->midKnob->getSlider());
    ASSERT_EQ(focused(), editor->midKnob.get());
    const auto keyUp = [this]
    {
        peer->handleKeyUpOrDown(false);
        OnScreen::dispatchPending();
    };

    const struct
    {
        const char* label;
        Key key;
        std::vector<std::string> passed;
        bool comesUpFirst;
    } cases[] = {
        { "Space on a focused knob", Key(Key::spaceKey, {}, ' '), { "space" }, true },
        { "Space again while held: a host handing it back gets nothing", Key(Key::spaceKey, {}, ' '), {}, false },
        { "Space again once it came up", Key(Key::spaceKey, {}, ' '), { "space" }, true },
        { "Ctrl+S, the host's save", Key('s', juce::ModifierKeys::ctrlModifier, 0), { "Ctrl+s" }, true },
        { "Ctrl+Z, the editor's undo", Key('z', juce::ModifierKeys::ctrlModifier, 0), {}, true },
        { "F5", Key(Key::F5Key), { "F5" }, true },
        { "Up moves the knob", Key(Key::upKey), {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        if (c.comesUpFirst)
            keyUp();
        host.keysReceived();
        const float before = qo::test::plain(mid);
        EXPECT_TRUE(screen->key(c.key)) << "the key went nowhere";
        EXPECT_EQ(host.keysReceived(), c.passed);
        if (c.key.getKeyCode() != Key::upKey)
        {
            EXPECT_EQ(qo::test::plain(mid), before);
        }
    }
    EXPECT_GT(qo::test::plain(mid), 0.0f) << "Up moved the knob";
    EXPECT_EQ(focused(), editor->midKnob.get());

    // Typed into a chip's field, keys are the field's.
    auto& chip = *editor->lowKnob->getChip();
    clickOn(chip);
    ASSERT_TRUE(chip.isEditing());
    keyUp();
    host.keysReceived();
    EXPECT_TRUE(screen->key(Key('3', {}, '3')));
    EXPECT_TRUE(screen->key(Key(Key::spaceKey, {}, ' ')));
    EXPECT_EQ(host.keysReceived(), std::vector<std::string>{});
    screen->key(Key(Key::escapeKey));
    close();

    // An editor in a window of its own has no host to pass keys to, whether straight on the
    // desktop or in a window manager's frame (the Standalone's).
    open(1.0f);
    clickOn(editor->midKnob->getSlider());
    EXPECT_FALSE(screen->key(Key(Key::spaceKey, {}, ' ')));
    close();
    ForeignWindow frame(Editor::designWidth, Editor::designHeight);
    editor = std::make_unique<Editor>(processor);
    screen = std::make_unique<OnScreen>(*editor, nullptr, juce::Point<int>(0, 0), 0, frame.handle());
    ASSERT_TRUE(qo::test::dispatchUntil([&] { return editor->isShowing(); }));
    frame.markManaged(*editor);
    ASSERT_TRUE(screen->takeKeyboardInput());
    clickOn(editor->midKnob->getSlider());
    frame.keysReceived();
    EXPECT_FALSE(screen->key(Key(Key::spaceKey, {}, ' ')));
    EXPECT_EQ(frame.keysReceived(), std::vector<std::string>{});
}

TEST_F(KeysOnScreen, EveryControlHasATitleARoleAndItsValueForAssistiveTechnology)
{
    using Role = juce::AccessibilityRole;
    const auto handlerOf = [](juce::Component& c) -> juce::AccessibilityHandler&
    {
        auto* handler = c.getAccessibilityHandler();
        if (handler == nullptr)
            throw std::runtime_error("no accessibility handler");
        return *handler;
    };

    // Knobs: sliders titled as their parameters, with the chip's text as value.
    struct KnobCase
    {
        qo::gui::Knob* knob;
        const char* title;
        float plain;
        const char* text;
        const char* typed;
        float typedPlain;
    };
    const KnobCase knobCases[] = {
        { editor->hpfKnob.get(), "HPF", 20.0f, "off", "120 Hz", 120.0f },
        { editor->lowKnob.get(), "Low", 3.0f, "3.0 dB", "-2,5", -2.5f },
        { editor->midKnob.get(), "Mid", -6.0f, "-6.0 dB", "4 dB", 4.0f },
        { editor->midFreqKnob.get(), "Mid Freq", 1500.0f, "1.5 kHz", "2k", 2000.0f },
        { editor->highKnob.get(), "High", 0.0f, "0.0 dB", "12", 12.0f },
    };
    for (const auto& c : knobCases)
    {
        SCOPED_TRACE(c.title);
        auto& handler = handlerOf(*c.knob);
        EXPECT_EQ(handler.getRole(), Role::slider);
        EXPECT_EQ(handler.getTitle(), c.title);
        EXPECT_TRUE(handler.getDescription().startsWith(juce::String(c.title) + ":")) << handler.getDescription();
        EXPECT_TRUE(handler.getCurrentState().isFocusable());
        auto* value = handler.getValueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_FALSE(value->isReadOnly());

        value->setValue(c.plain);
        EXPECT_EQ(value->getCurrentValueAsString(), c.text);

        // By text, through the chip's reader; refused text changes nothing.
        value->setValueAsString(c.typed);
        EXPECT_NEAR(value->getCurrentValue(), c.typedPlain, 0.01);
        value->setValueAsString("abc");
        EXPECT_NEAR(value->getCurrentValue(), c.typedPlain, 0.01);

        // By increments: the range's interval is one key step from here.
        const auto range = value->getRange();
        ASSERT_TRUE(range.isValid());
        c.knob->grabKeyboardFocus();
        const double from = value->getCurrentValue();
        const double interval = range.getInterval();
        if (from + interval <= range.getMaximumValue())
        {
            key(Key::upKey);
            EXPECT_NEAR(value->getCurrentValue(), from + interval, 0.06) << "interval " << interval;
        }

        // The chip: a label with the same value, settable as typed text.
        auto& chip = handlerOf(*c.knob->getChip());
        EXPECT_EQ(chip.getRole(), Role::label);
        EXPECT_EQ(chip.getTitle(), c.title);
        chip.getValueInterface()->setValueAsString(c.typed);
        EXPECT_NEAR(value->getCurrentValue(), c.typedPlain, 0.01);
        EXPECT_EQ(chip.getValueInterface()->getCurrentValueAsString(), value->getCurrentValueAsString());
    }

    // Bypass and help: toggles with their state.
    auto& bypass = handlerOf(*editor->getBottomBar().bypassToggle);
    EXPECT_EQ(bypass.getRole(), Role::toggleButton);
    EXPECT_EQ(bypass.getTitle(), "Bypass");
    EXPECT_EQ(bypass.getDescription(), "bypass: plugin klanglos durchschleifen");
    EXPECT_FALSE(bypass.getCurrentState().isChecked());
    ASSERT_TRUE(bypass.getActions().invoke(juce::AccessibilityActionType::toggle));
    EXPECT_TRUE(bypass.getCurrentState().isChecked());
    EXPECT_EQ(qo::test::plain(param("bypass")), 1.0f);

    auto& header = editor->getHeader();
    auto& help = handlerOf(header.helpButton);
    EXPECT_EQ(help.getRole(), Role::toggleButton);
    EXPECT_FALSE(help.getCurrentState().isChecked());
    ASSERT_TRUE(help.getActions().invoke(juce::AccessibilityActionType::toggle));
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return editor->getTooltipLayer().isInstant(); }));
    EXPECT_TRUE(help.getCurrentState().isChecked());

    // Header buttons: what they do, said in their description; none takes Tab.
    for (auto* button : std::initializer_list<juce::Button*>{
             &header.prevButton, &header.nextButton, &header.presetNameButton, &header.slotAButton, &header.slotBButton,
             &header.undoButton, &header.redoButton, &header.settingsButton })
    {
        auto& handler = handlerOf(*button);
        SCOPED_TRACE(handler.getTitle());
        EXPECT_EQ(handler.getRole(), Role::button);
        EXPECT_GT(handler.getTitle().length(), 1);
        EXPECT_GT(handler.getDescription().length(), 8);
        EXPECT_TRUE(handler.getActions().contains(juce::AccessibilityActionType::press));
    }
    EXPECT_EQ(handlerOf(header.undoButton).getTitle(), "Undo");

    // The preset's name and whether it is modified.
    auto& preset = handlerOf(header.presetNameButton);
    EXPECT_EQ(preset.getTitle(), "Preset: default");
    qo::test::setPlain(param(ParameterIds::lowGain), 5.0f);
    header.timerCallback();
    EXPECT_EQ(preset.getTitle(), "Preset: default, modified");

    // Displays: read-only images with a short description.
    struct Display
    {
        juce::Component* component;
        const char* description;
    };
    for (const auto& d :
         { Display{ editor->curve.get(), "response curve" }, Display{ editor->inputMeter.get(), "input level" },
           Display{ editor->outputMeter.get(), "output level" } })
    {
        auto& handler = handlerOf(*d.component);
        EXPECT_EQ(handler.getRole(), Role::image);
        EXPECT_EQ(handler.getDescription(), d.description);
        EXPECT_FALSE(handler.getTitle().isEmpty());
        EXPECT_EQ(handler.getValueInterface(), nullptr);
        EXPECT_FALSE(handler.getCurrentState().isFocusable() && d.component->getWantsKeyboardFocus());
    }
}

} // namespace

// After everything of JUCE's: Xlib's macros (KeyPress, None, Bool...) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

ForeignWindow::ForeignWindow(int width, int height)
{
    auto* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return;
    display = d;
    window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, (unsigned int)width, (unsigned int)height, 0, 0, 0);
    XMapWindow(d, window);
    XSync(d, False);
}

ForeignWindow::~ForeignWindow()
{
    if (display == nullptr)
        return;
    auto* d = static_cast<::Display*>(display);
    XDestroyWindow(d, window);
    XCloseDisplay(d);
}

void* ForeignWindow::handle() const
{
    return display != nullptr ? (void*)(juce::pointer_sized_uint)window : nullptr;
}

void ForeignWindow::markManaged(juce::Component& content)
{
    auto* peer = content.getPeer();
    if (display == nullptr || peer == nullptr)
        return;
    auto* d = static_cast<::Display*>(display);
    const auto wmState = XInternAtom(d, "WM_STATE", False);
    const long normal[] = { NormalState, 0 };
    XChangeProperty(d, (::Window)(juce::pointer_sized_uint)peer->getNativeHandle(), wmState, wmState, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(normal), 2);
    XSync(d, False);
}

std::vector<std::string> ForeignWindow::keysReceived()
{
    std::vector<std::string> keys;
    if (display == nullptr)
        return keys;
    auto* d = static_cast<::Display*>(display);
    XSync(d, False);
    XEvent event;
    while (XCheckTypedWindowEvent(d, window, KeyPress, &event))
    {
        const auto* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
        keys.push_back(std::string((event.xkey.state & ControlMask) != 0 ? "Ctrl+" : "") +
                       (name != nullptr ? name : "?"));
    }
    return keys;
}

namespace
{
::Time xEventTime = 100000;

struct PointerEvent
{
    ::Display* display;
    ::Window window;
    int x, y, rootX, rootY;
};

std::optional<PointerEvent> pointerAt(::Display* display, juce::Component& target, juce::Point<float> at)
{
    auto* peer = target.getPeer();
    if (display == nullptr || peer == nullptr)
        return std::nullopt;
    const auto inWindow = peer->getComponent().getLocalPoint(&target, at).roundToInt();
    const auto onScreen = target.localPointToGlobal(at).roundToInt();
    return PointerEvent{ display,    (::Window)(juce::pointer_sized_uint)peer->getNativeHandle(),
                         inWindow.x, inWindow.y,
                         onScreen.x, onScreen.y };
}

void send(const PointerEvent& p, XEvent& event)
{
    XSendEvent(p.display, p.window, False, NoEventMask, &event);
    XSync(p.display, False);
}
} // namespace

void sendXMotion(juce::Component& target, juce::Point<float> at, bool buttonDown)
{
    auto* display = XOpenDisplay(nullptr);
    if (const auto p = pointerAt(display, target, at))
    {
        XEvent event{};
        auto& motion = event.xmotion;
        motion.type = MotionNotify;
        motion.window = p->window;
        motion.root = DefaultRootWindow(display);
        motion.time = xEventTime += 50;
        motion.x = p->x;
        motion.y = p->y;
        motion.x_root = p->rootX;
        motion.y_root = p->rootY;
        motion.state = buttonDown ? Button1Mask : 0;
        motion.same_screen = True;
        send(*p, event);
    }
    if (display != nullptr)
        XCloseDisplay(display);
}

void sendXButton(juce::Component& target, juce::Point<float> at, bool down)
{
    auto* display = XOpenDisplay(nullptr);
    if (const auto p = pointerAt(display, target, at))
    {
        XEvent event{};
        auto& button = event.xbutton;
        button.type = down ? ButtonPress : ButtonRelease;
        button.window = p->window;
        button.root = DefaultRootWindow(display);
        button.time = xEventTime += down ? 1000 : 50;
        button.x = p->x;
        button.y = p->y;
        button.x_root = p->rootX;
        button.y_root = p->rootY;
        button.state = down ? 0 : Button1Mask;
        button.button = Button1;
        button.same_screen = True;
        send(*p, event);
    }
    if (display != nullptr)
        XCloseDisplay(display);
}
