/*
 * Shows the whole editor in a desktop window and drives it with real mouse and key input through
 * OnScreen, checking two things. The first test checks that every parameter change gesture the
 * editor begins toward the host is also ended, for each mix of control and action, including an
 * editor destroyed while a drag is held. HostGestures counts begins and ends per parameter index
 * through the processor's listener list, while GestureCounter counts them on the parameter itself,
 * so both paths are checked. The second test finds the settings menu as the newest desktop window
 * and measures text contrast in its snapshots at several scales.
 */
#include "plugins/qoeq/Editor.h"
#include "tests/Artefacts.h"
#include "tests/MessagePump.h"
#include "tests/gui/Contrast.h"
#include "tests/gui/OnScreen.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>

// The whole editor in a window of the X display, as a host shows it: ctest runs these under
// xvfb-run.
namespace
{
using qo::plugins::qoeq::Editor;
using qo::plugins::qoeq::Processor;
namespace ParameterIds = qo::plugins::qoeq::ParameterIds;
namespace test = qo::gui::test;
using test::OnScreen;

/** Host gestures as JUCE's plug-in wrappers see them: through the processor's listeners. */
class HostGestures : public juce::AudioProcessorListener
{
public:
    // Adds itself in the constructor and removes itself in the destructor, so the processor must
    // outlive this object.
    explicit HostGestures(juce::AudioProcessor& p) : processor(p) { processor.addListener(this); }
    ~HostGestures() override { processor.removeListener(this); }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    // Begins and ends are tallied apart, keyed by parameter index, so an unbalanced pair stays
    // visible.
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begun[index]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ended[index]; }

    /** Gestures begun and not ended, over all parameters. */
    int open() const
    {
        // Subtracts ends from begins per index, e.g. begun {5: 2} and ended {5: 1} gives 1; an
        // index that only appears in ended is never visited, so surplus ends cannot lower the
        // count.
        int count = 0;
        for (const auto& [index, n] : begun)
            count += n - (ended.count(index) != 0 ? ended.at(index) : 0);
        return count;
    }
    int begunTotal() const
    {
        // Sums every begin, whether or not it was ended.
        int count = 0;
        for (const auto& entry : begun)
            count += entry.second;
        return count;
    }

    std::map<int, int> begun, ended;

private:
    juce::AudioProcessor& processor;
};

enum class Control
{
    knob,
    chip
};

enum class Act
{
    dragAndRelease,
    doubleClick,
    typeValue,
    closeMidDrag
};

// One row of the gesture table: which part of the mid knob, what to do with it, and the label
// printed on failure.
struct GestureCase
{
    Control control;
    Act act;
    const char* label;
};

juce::File scaleFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Qo Audio/QoEQ/ui-scale.txt");
}

TEST(EditorOnScreen, EveryHostGestureBegunIsEndedEvenWhenTheEditorClosesMidDrag)
{
    const GestureCase cases[] = {
        { Control::knob, Act::dragAndRelease, "knob drag" },
        { Control::knob, Act::doubleClick, "knob double-click" },
        { Control::knob, Act::closeMidDrag, "knob closed mid-drag" },
        { Control::chip, Act::dragAndRelease, "chip drag" },
        { Control::chip, Act::doubleClick, "chip double-click" },
        { Control::chip, Act::typeValue, "chip typed value" },
        { Control::chip, Act::closeMidDrag, "chip closed mid-drag" },
    };

    for (const auto& c : cases)
    {
        // Each case builds a fresh processor and editor, so a gesture left open by one case cannot
        // leak into the next.
        scaleFile().deleteFile();
        Processor processor;
        auto& param = *processor.stateManager.parameterFor(ParameterIds::midGain);
        // Starting at 4 leaves room for the upward drags to be checked as an increase.
        test::setPlain(param, 4.0f);
        const HostGestures host(processor);
        const test::GestureCounter seen(param);

        // The editor is owned here, not by the screen, so the mid-drag case can destroy it while
        // the window is still up.
        std::unique_ptr<juce::AudioProcessorEditor> closing(processor.createEditorIfNeeded());
        auto& editor = dynamic_cast<Editor&>(*closing);
        auto screen = std::make_unique<OnScreen>(editor);
        ASSERT_TRUE(screen->isShowing()) << "no X display: run under xvfb-run, as ctest does";

        auto& knob = *editor.midKnob;
        auto& chip = *knob.getChip();
        // The cast gives both branches of the conditional one common type.
        juce::Component& target = c.control == Control::knob ? static_cast<juce::Component&>(knob.getSlider()) : chip;
        const auto centre = target.getLocalBounds().getCentre().toFloat();
        const auto up = centre.translated(0.0f, -40.0f);

        switch (c.act)
        {
        case Act::dragAndRelease:
            screen->drag(target, centre, up);
            EXPECT_GT(test::plain(param), 4.0f) << c.label;
            break;
        case Act::doubleClick:
            screen->doubleClick(target, centre);
            break;
        case Act::typeValue:
        {
            screen->click(chip, centre);
            ASSERT_TRUE(chip.isEditing()) << c.label;
            auto& field = *chip.getEditor();
            // Each character of "-6" goes straight to the chip's text field through keyPressed,
            // then Return commits it.
            for (const auto key : juce::String("-6"))
                field.keyPressed(juce::KeyPress((int)key, juce::ModifierKeys(), key));
            field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
            // The commit may land on a later message, so the loop is pumped until the field
            // closes.
            EXPECT_TRUE(qo::test::dispatchUntil([&] { return !chip.isEditing(); })) << c.label;
            EXPECT_FLOAT_EQ(test::plain(param), -6.0f) << c.label;
            break;
        }
        case Act::closeMidDrag:
            screen->drag(target, centre, up, false);
            EXPECT_GT(test::plain(param), 4.0f) << c.label << ": the drag moves the value";
            // Exactly one gesture must be in flight before the close, or the check after it would
            // prove nothing.
            EXPECT_EQ(host.open(), 1) << c.label << ": the drag holds its gesture open";
            // The host closes the editor while the button is still down.
            closing.reset();
            break;
        }

        screen.reset();
        closing.reset();
        // A chip double-click may begin no gesture, so its floor is 0; every other case must have
        // begun at least one.
        EXPECT_GE(host.begunTotal(), c.act == Act::doubleClick && c.control == Control::chip ? 0 : 1) << c.label;
        EXPECT_EQ(host.open(), 0) << c.label << ": every gesture begun is ended";
        EXPECT_EQ(seen.begun, seen.ended) << c.label << ", as the parameter's listeners see it";
    }
    scaleFile().deleteFile();
}

/** A popup menu window that has appeared on the desktop since the count was taken; null if none. */
juce::Component* newestMenu(int componentsBefore)
{
    // Relies on a newly shown window being last in the desktop's list; the count taken before the
    // click tells it apart.
    auto& desktop = juce::Desktop::getInstance();
    return desktop.getNumComponents() > componentsBefore ? desktop.getComponent(desktop.getNumComponents() - 1)
                                                         : nullptr;
}

// Depth-first search in child order; returns the first match, or null if none.
juce::Component* findNamed(juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = findNamed(*child, name))
            return found;
    }
    return nullptr;
}

TEST(EditorOnScreen, SettingsMenuTextReadsInEveryRole)
{
    scaleFile().deleteFile();
    Processor processor;
    std::unique_ptr<juce::AudioProcessorEditor> closing(processor.createEditorIfNeeded());
    auto& editor = dynamic_cast<Editor&>(*closing);
    OnScreen screen(editor);
    ASSERT_TRUE(screen.isShowing()) << "no X display: run under xvfb-run, as ctest does";

    auto* settings = findNamed(editor.getHeader(), "settings");
    ASSERT_NE(settings, nullptr);
    // JUCE closes a menu once none of its windows has the keyboard input, as when the user
    // switches to another program; the window has it, as the user's does when they click in it.
    ASSERT_TRUE(screen.takeKeyboardInput());
    // Counted before the click, so the menu's window is whatever appears beyond this count.
    const int before = juce::Desktop::getInstance().getNumComponents();
    screen.click(*settings, settings->getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE(qo::test::dispatchUntil([&] { return newestMenu(before) != nullptr; })) << "no menu opened";
    // The SafePointer turns null if the menu closes itself, which the background check and the
    // assertion below test before reading it.
    juce::Component::SafePointer<juce::Component> window(newestMenu(before));
    auto& menu = *window;

    // The header, the latency line (disabled), a separator, the four sizes, a separator and the
    // analyzer's four choices, in that order.
    ASSERT_EQ(menu.getNumChildComponents(), 12);
    // Child 3 is the first size item: header 0, latency 1, separator 2, then the sizes.
    auto& highlighted = *menu.getChildComponent(3);
    screen.move(highlighted, highlighted.getLocalBounds().getCentre().toFloat());
    const auto itemBackground = [&]
    {
        if (window == nullptr)
            return juce::Colour();
        const auto image = menu.createComponentSnapshot(menu.getLocalBounds(), true, 1.0f);
        // reduced(4, 0) trims 4 px from each side, keeping the menu's border out of the sample.
        return test::commonestColour(image, highlighted.getBounds().reduced(4, 0));
    };
    // The highlighted item must differ from the plain surface colour of the theme built from the
    // editor's accent.
    const auto surface = qo::gui::makeTheme(juce::Colour(Editor::accentColour)).surface;
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return itemBackground() != surface; }))
        << "the item under the pointer lights up";

    struct Role
    {
        const char* name;
        int item;
        double least;
    };
    // A disabled line is greyed on purpose, yet still says something: at least the large-text ratio.
    const Role roles[] = {
        { "header", 0, 4.5 },
        { "disabled item", 1, 2.5 },
        { "highlighted item", 3, 4.5 },
        { "item", 4, 4.5 },
    };

    ASSERT_NE(window, nullptr) << "the menu closed by itself";
    for (const float scale : { 1.0f, 1.25f, 2.0f })
    {
        const auto image = menu.createComponentSnapshot(menu.getLocalBounds(), true, scale);
        const auto name = "settings-menu@" + juce::String(scale);
        EXPECT_TRUE(qo::test::saveArtefact(image, name)) << name;

        for (const auto& role : roles)
        {
            // Clear of the menu's own border.
            const auto area = (menu.getChildComponent(role.item)->getBounds().reduced(4, 0).toFloat() * scale)
                                  .getSmallestIntegerContainer();
            // The commonest colour is taken as the background, and the strongest contrast against
            // it as the text, so one clear glyph pixel is enough.
            const auto background = test::commonestColour(image, area);
            const double contrast = test::strongestContrast(image, area, background);
            EXPECT_GE(contrast, role.least) << role.name << " at " << scale << " on " << background.toString();
            std::cout << "[ measured ] " << role.name << " at " << scale << ": " << contrast << ":1\n";
        }
    }

    juce::PopupMenu::dismissAllActiveMenus();
    // The menu is gone once nothing beyond the earlier count remains on the desktop.
    EXPECT_TRUE(qo::test::dispatchUntil([&] { return newestMenu(before) == nullptr; }));
    scaleFile().deleteFile();
}

} // namespace
