// The editor in a window of its own on an X display (ctest runs these under xvfb-run): mouse and
// key events go in through the window's peer and the message loop, as the windowing system
// delivers them.
#include "plugins/qoeq/Editor.h"
#include "plugins/qoeq/ParameterIds.h"
#include "tests/MessagePump.h"
#include "tests/PlainValues.h"
#include "tests/gui/OnScreen.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using qo::plugins::qoeq::Editor;
using qo::plugins::qoeq::Processor;
namespace ParameterIds = qo::plugins::qoeq::ParameterIds;

using qo::gui::test::OnScreen;
using qo::test::dispatchFor;
using qo::test::dispatchUntil;

namespace
{
/** What a stray key could change: the preset, every parameter, the undo history, the A/B slot. */
struct Snapshot
{
    juce::String preset;
    std::map<juce::String, float> values;
    bool canUndo = false;
    bool canRedo = false;
    int slot = 0;

    bool operator==(const Snapshot& other) const
    {
        return preset == other.preset && values == other.values && canUndo == other.canUndo &&
               canRedo == other.canRedo && slot == other.slot;
    }
};

std::ostream& operator<<(std::ostream& os, const Snapshot& s)
{
    os << "preset \"" << s.preset << "\"";
    for (const auto& [id, value] : s.values)
        os << ", " << id << " " << value;
    return os << ", undo " << s.canUndo << ", redo " << s.canRedo << ", slot " << s.slot;
}

class EditorKeysOnScreen : public testing::Test
{
protected:
    void SetUp() override
    {
        scaleFile().deleteFile();
        editor = std::make_unique<Editor>(processor);
        screen = std::make_unique<OnScreen>(*editor, nullptr, juce::Point<int>(0, 0),
                                            juce::ComponentPeer::windowIsTemporary);
        peer = editor->getPeer();
        ASSERT_NE(peer, nullptr) << "no X display: run under xvfb-run, as ctest does";

        // A window of the "host" beside it, holding the keyboard input as a host's window does.
        hostWindow.setSize(200, 200);
        hostScreen = std::make_unique<OnScreen>(hostWindow, nullptr, juce::Point<int>(700, 0),
                                                juce::ComponentPeer::windowIsTemporary);
        ASSERT_TRUE(giveInputTo(hostWindow)) << "the host window never took the keyboard input";
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        screen.reset();
        editor.reset();
        hostScreen.reset();
        dispatchFor(50);
        scaleFile().deleteFile();
    }

    static juce::File scaleFile()
    {
        return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
            .getChildFile("Qo Audio/QoEQ/ui-scale.txt");
    }

    /** The windowing system's keyboard input to the window that shows component, waited for. */
    bool giveInputTo(juce::Component& component)
    {
        return (&component == &hostWindow ? *hostScreen : *screen).takeKeyboardInput();
    }

    static juce::Point<float> centreOf(juce::Component& target)
    {
        return target.getLocalBounds().getCentre().toFloat();
    }

    void press(juce::Component& target) { screen->press(target, centreOf(target)); }
    void release(juce::Component& target) { screen->release(target, centreOf(target)); }
    void click(juce::Component& target) { screen->click(target, centreOf(target)); }
    void key(int keyCode, juce::juce_wchar character) { screen->key(juce::KeyPress(keyCode, {}, character)); }

    Snapshot snapshot()
    {
        Snapshot s;
        s.preset = processor.presetManager.getCurrentPresetName();
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                s.values[ranged->paramID] = qo::test::plain(*ranged);
        s.canUndo = processor.stateManager.undoManager.canUndo();
        s.canRedo = processor.stateManager.undoManager.canRedo();
        s.slot = processor.stateManager.activeSlot;
        return s;
    }

    Processor processor;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<OnScreen> screen;
    juce::ComponentPeer* peer = nullptr;
    juce::Component hostWindow;
    std::unique_ptr<OnScreen> hostScreen;
};

TEST_F(EditorKeysOnScreen, ReturnAndSpaceAfterAClickPressNothing)
{
    auto& header = editor->getHeader();
    auto& bottom = editor->getBottomBar();
    // Every control in the window that is not for typing. (A click on a knob gives it the focus on
    // purpose, so that its keys work: KeysOnScreen covers what Return does there.)
    const std::vector<std::pair<const char*, juce::Component*>> controls = {
        { "<", &header.prevButton },
        { ">", &header.nextButton },
        { "preset name", &header.presetNameButton },
        { "a", &header.slotAButton },
        { "b", &header.slotBButton },
        { "undo", &header.undoButton },
        { "redo", &header.redoButton },
        { "help", &header.helpButton },
        { "settings", &header.settingsButton },
        { "bypass", bottom.bypassToggle.get() },
        { "curve", editor->curve.get() },
        { "input meter", editor->inputMeter.get() },
        { "header background", &header },
        { "bottom bar background", &bottom },
    };

    // A knob edit first, so that undo, redo and the preset's marker have something to change.
    qo::test::setPlain(*processor.stateManager.parameterFor(ParameterIds::highGain), 4.0f);
    ASSERT_TRUE(giveInputTo(*editor));

    for (const auto& [what, control] : controls)
    {
        SCOPED_TRACE(what);
        click(*control);
        // The settings menu is a window of its own that takes the keys while it is open.
        juce::PopupMenu::dismissAllActiveMenus();
        dispatchFor(20);
        // The preset name (also under the header's middle) opens the preset list, which takes the
        // keys on purpose (its Return loads the selected preset: PresetPanelOnScreen).
        if (editor->getPresetPanel().isVisible())
        {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            EXPECT_TRUE(focused != nullptr && editor->getPresetPanel().isParentOf(focused));
            editor->getPresetPanel().setVisible(false);
            continue;
        }
        EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), nullptr);

        const auto before = snapshot();
        key(juce::KeyPress::returnKey, '\r');
        key(juce::KeyPress::spaceKey, ' ');
        EXPECT_EQ(snapshot(), before);

        // Clicking the preset name shows the panel; it should not hold on to the next control's click.
        editor->getPresetPanel().setVisible(false);
    }
}

TEST_F(EditorKeysOnScreen, TypingIntoAChipReachesItWhileTheHostTakesTheInputBackAndForth)
{
    auto& mid = *processor.stateManager.parameterFor(ParameterIds::midGain);
    auto& chip = *editor->midKnob->getChip();

    // An earlier click in the editor, then the host's window takes the input, as when the user
    // works in the host between two edits.
    ASSERT_TRUE(giveInputTo(*editor));
    click(editor->getHeader().prevButton);
    ASSERT_TRUE(giveInputTo(hostWindow));
    dispatchFor(50);
    const auto before = snapshot();

    // The host's window manager answers the click by handing the input to the host's window
    // after the press: the chip's field must still get the keys.
    press(chip);
    hostWindow.getPeer()->grabFocus();
    release(chip);
    ASSERT_TRUE(chip.isEditing());
    dispatchFor(100);

    key('3', '3');
    key(juce::KeyPress::returnKey, '\r');
    EXPECT_FALSE(chip.isEditing());

    auto expected = before;
    expected.values[ParameterIds::midGain] = 3.0f;
    expected.canUndo = true;
    auto after = snapshot();
    EXPECT_EQ(after.values, expected.values) << "typed 3 into the mid chip";
    EXPECT_EQ(after.preset, expected.preset);
    EXPECT_EQ(qo::test::plain(mid), 3.0f);

    // The closed field hands the keyboard input back to the host's window.
    EXPECT_TRUE(dispatchUntil([&] { return hostWindow.getPeer()->isFocused(); }));
    EXPECT_FALSE(peer->isFocused());
}

TEST_F(EditorKeysOnScreen, AfterAKnobWasUsedTheNextClickStillDecidesWhereTheKeysGo)
{
    // A window manager hands the host's window the input on every click, and JUCE's window takes
    // it back: a knob used first must not get the keys meant for what the next click opened.
    auto& panel = editor->getPresetPanel();
    juce::TextEditor* nameField = nullptr;
    for (auto* child : panel.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*>(child))
            nameField = field;
    ASSERT_NE(nameField, nullptr);

    enum class Use
    {
        drag,
        click
    };
    const struct
    {
        const char* label;
        juce::Component* knobPart;
        Use use;
        juce::Component* typedInto; // a chip, or the preset name field
        std::vector<int> keys;      // key codes; characters type themselves
        const char* changed;        // the parameter that changes; none for the name field
        float value;
    } cases[] = {
        { "high knob dragged, low chip typed 3",
          &editor->highKnob->getSlider(),
          Use::drag,
          editor->lowKnob->getChip(),
          { '3', juce::KeyPress::returnKey },
          ParameterIds::lowGain,
          3.0f },
        { "high knob clicked, BackSpace and -6 in the low chip",
          &editor->highKnob->getSlider(),
          Use::click,
          editor->lowKnob->getChip(),
          { juce::KeyPress::backspaceKey, '-', '6', juce::KeyPress::returnKey },
          ParameterIds::lowGain,
          -6.0f },
        { "mid knob clicked, Delete and 2 in the high chip",
          &editor->midKnob->getSlider(),
          Use::click,
          editor->highKnob->getChip(),
          { juce::KeyPress::deleteKey, '2', juce::KeyPress::returnKey },
          ParameterIds::highGain,
          2.0f },
    };

    const auto inHost = [this](juce::Component& target, juce::Point<float> from, juce::Point<float> to)
    {
        // Each press gives the host's window the input, as the window manager does.
        screen->press(target, from);
        hostWindow.getPeer()->grabFocus();
        screen->move(target, to);
        screen->release(target, to);
        dispatchFor(100);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(giveInputTo(*editor));
        const auto centre = centreOf(*c.knobPart);
        inHost(*c.knobPart, centre, c.use == Use::drag ? centre.translated(0.0f, -20.0f) : centre);
        // The preset pop-over opens after the knob was used (a click outside it closes it).
        if (c.changed == nullptr)
            inHost(editor->getHeader().presetNameButton, centreOf(editor->getHeader().presetNameButton),
                   centreOf(editor->getHeader().presetNameButton));
        ASSERT_EQ(panel.isVisible(), c.changed == nullptr);
        auto expected = snapshot();

        inHost(*c.typedInto, centreOf(*c.typedInto), centreOf(*c.typedInto));
        for (const auto code : c.keys)
            key(code, code < 128 && juce::CharacterFunctions::isPrintable((juce::juce_wchar)code)
                          ? (juce::juce_wchar)code
                          : 0);
        dispatchFor(50);

        if (c.changed != nullptr)
        {
            expected.values[c.changed] = c.value;
            EXPECT_EQ(snapshot().values, expected.values);
        }
        else
        {
            EXPECT_EQ(nameField->getText(), "Ac");
            EXPECT_EQ(snapshot().values, expected.values);
            nameField->clear();
        }
    }
}

} // namespace
