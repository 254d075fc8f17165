#include "gui/frame/EditorShell.h"
#include "core/diag/Diagnostics.h"
#include "gui/controls/Knob.h"
#include "gui/frame/EditorScale.h"
#include "plugins/qoeq/Processor.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

using qo::gui::EditorShell;
namespace EditorScale = qo::gui::EditorScale;
namespace ParameterIds = qo::plugins::qoeq::ParameterIds;

namespace
{
/** A bare shell with one knob in its content, as a product editor would add it. */
class TestEditor : public EditorShell
{
public:
    explicit TestEditor(qo::plugins::qoeq::Processor& p)
        : EditorShell(p, juce::Colour(0xff9333b8), 640, 496),
          knob(p.stateManager, ParameterIds::lowGain, "low", theme, true, "Low", qo::gui::Knob::Size::Large)
    {
        content.addAndMakeVisible(knob);
        knob.setBounds(166, 240, 96, 140);
    }

    juce::Component& getContent() { return content; }
    qo::gui::Knob knob;
};

juce::File scaleFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Qo Audio/QoEQ/ui-scale.txt");
}

/** Puts the scale file in the given state: absent (nullopt), a directory ("<dir>") or text. */
void setScaleFile(const std::optional<juce::String>& content)
{
    auto file = scaleFile();
    file.deleteRecursively();
    if (!content)
        return;
    if (*content == "<dir>")
    {
        ASSERT_TRUE(file.createDirectory().wasOk());
        return;
    }
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(file.replaceWithText(*content));
}

/** A press on target as the shell, listening to every nested component, hears it. */
juce::MouseEvent pressOn(juce::Component& target, juce::Component& listener)
{
    const auto at = listener.getLocalPoint(&target, target.getLocalBounds().getCentre().toFloat());
    return qo::gui::test::mouseEventFor(listener, target, at, at, juce::ModifierKeys::leftButtonModifier);
}

class EditorShellTest : public testing::Test
{
protected:
    void TearDown() override { scaleFile().deleteRecursively(); }
    qo::plugins::qoeq::Processor processor;
};
} // namespace

TEST(EditorScaleRules, FileTextAndClamping)
{
    struct Case
    {
        const char* text;
        std::optional<float> scale;
    };
    for (const auto& c : { Case{ "1.5000", 1.5f }, Case{ "2.005", 2.0f }, Case{ "0.745", 0.75f }, Case{ "2.01", 2.0f },
                           Case{ "2.5", std::nullopt }, Case{ "0.7", std::nullopt }, Case{ "letters", std::nullopt },
                           Case{ "", std::nullopt } })
        EXPECT_EQ(EditorScale::fromFileText(c.text), c.scale) << c.text;

    EXPECT_EQ(EditorScale::clamp(3.0f), 2.0f);
    EXPECT_EQ(EditorScale::clamp(0.1f), 0.75f);
    EXPECT_EQ(EditorScale::clamp(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(EditorScale::toFileText(1.25f), "1.2500");
    EXPECT_EQ(EditorScale::toFileText(0.75f), "0.7500");

    // No application-data folder: no file, the state's scale.
    EXPECT_EQ(EditorScale::opening(1.5f, juce::File()), 1.5f);
    EXPECT_EQ(EditorScale::opening(9.0f, juce::File()), 2.0f);
}

TEST_F(EditorShellTest, OpeningScaleFromFileAndState)
{
    struct Case
    {
        const char* label;
        std::optional<juce::String> file;
        float state;
        int width, height;
    };
    const Case cases[] = {
        { "no file", std::nullopt, 1.0f, 640, 496 },
        { "file 1.5", "1.5000", 1.0f, 960, 744 },
        { "file 2.005", "2.005", 1.0f, 1280, 992 },
        { "file 2.5 ignored", "2.5", 1.25f, 800, 620 },
        { "letters ignored", "letters", 1.25f, 800, 620 },
        { "a directory ignored", "<dir>", 1.25f, 800, 620 },
        { "state out of range", std::nullopt, 3.0f, 1280, 992 },
        { "file wins over state", "1.0000", 1.5f, 640, 496 },
    };
    for (const auto& c : cases)
    {
        setScaleFile(c.file);
        processor.stateManager.editorScale = c.state;
        {
            TestEditor editor(processor);
            EXPECT_EQ(editor.getWidth(), c.width) << c.label;
            EXPECT_EQ(editor.getHeight(), c.height) << c.label;
        }
    }
}

TEST_F(EditorShellTest, MenuSizeIsSavedAfterTheDebounceAndOnClose)
{
    setScaleFile(std::nullopt);
    processor.stateManager.editorScale = 1.0f;
    {
        TestEditor editor(processor);
        editor.getHeader().onSetScale(1.25f);
        EXPECT_EQ(editor.getWidth(), 800);
        EXPECT_EQ(editor.getHeight(), 620);
        EXPECT_FLOAT_EQ(processor.stateManager.editorScale.load(), 1.25f);
        EXPECT_TRUE(editor.getDebounceTimer().isTimerRunning());
        EXPECT_EQ(editor.getDebounceTimer().getTimerInterval(), 600);
        EXPECT_FALSE(scaleFile().existsAsFile()) << "written only once the size settles";

        editor.getDebounceTimer().timerCallback();
        EXPECT_EQ(scaleFile().loadFileAsString(), "1.2500");
        EXPECT_FALSE(editor.getDebounceTimer().isTimerRunning());

        // Closed before the debounce fires: the destructor still writes the last size.
        editor.getHeader().onSetScale(2.0f);
    }
    EXPECT_EQ(scaleFile().loadFileAsString(), "2.0000");
}

TEST_F(EditorShellTest, ResizeLimitsAspectAndLayout)
{
    setScaleFile(std::nullopt);
    TestEditor editor(processor);

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 480);
    EXPECT_EQ(constrainer->getMinimumHeight(), 372);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1280);
    EXPECT_EQ(constrainer->getMaximumHeight(), 992);
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 640.0 / 496.0);

    // A drag past either end stops at the limits and keeps the shape.
    for (auto [asked, expected] :
         { std::pair{ juce::Rectangle<int>(0, 0, 300, 100), juce::Rectangle<int>(0, 0, 480, 372) },
           std::pair{ juce::Rectangle<int>(0, 0, 3000, 2000), juce::Rectangle<int>(0, 0, 1280, 992) } })
    {
        auto bounds = asked;
        constrainer->checkBounds(bounds, editor.getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
        EXPECT_EQ(bounds, expected);
    }

    struct Child
    {
        const char* name;
        juce::Component& component;
        juce::Rectangle<int> bounds;
        bool visible;
    };
    const Child children[] = {
        { "root", editor.getRoot(), { 0, 0, 640, 496 }, true },
        { "header", editor.getHeader(), { 0, 0, 640, 56 }, true },
        { "content", editor.getContent(), { 0, 56, 640, 396 }, true },
        { "scrim", editor.getScrim(), { 0, 56, 640, 396 }, false },
        { "bottom bar", editor.getBottomBar(), { 0, 452, 640, 44 }, true },
        { "preset panel", editor.getPresetPanel(), { 175, 62, 290, 260 }, false },
    };
    for (const auto& c : children)
    {
        EXPECT_EQ(c.component.getBounds(), c.bounds) << c.name;
        EXPECT_EQ(c.component.isVisible(), c.visible) << c.name;
    }
    EXPECT_TRUE(editor.getRoot().getProperties()["qoRoot"]);
    EXPECT_TRUE(editor.getTooltipLayer().isAlwaysOnTop());

    // Scaling moves only the transform; the design stays laid out at base size.
    editor.setSize(960, 744);
    EXPECT_EQ(editor.getRoot().getBounds(), juce::Rectangle<int>(0, 0, 640, 496));
    EXPECT_FLOAT_EQ(editor.getRoot().getTransform().mat00, 1.5f);
    EXPECT_FLOAT_EQ(editor.getRoot().getTransform().mat11, 1.5f);
    EXPECT_FLOAT_EQ(processor.stateManager.editorScale.load(), 1.5f);
}

TEST_F(EditorShellTest, BypassShowsTheScrimAndControlsUnderItStillRespond)
{
    setScaleFile(std::nullopt);
    processor.bypass->setValueNotifyingHost(1.0f);
    TestEditor editor(processor);
    EXPECT_TRUE(editor.getScrim().isVisible()) << "a bypassed plug-in opens dimmed";

    // What a click at the knob reaches: the knob's own slider, through the scrim.
    const auto knobCentre = editor.getRoot().getLocalPoint(&editor.knob, editor.knob.getLocalBounds().getCentre());
    auto* hit = editor.getRoot().getComponentAt(knobCentre);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == &editor.knob || editor.knob.isParentOf(hit));

    processor.bypass->setValueNotifyingHost(0.0f);
    EXPECT_FALSE(editor.getScrim().isVisible());
}

TEST_F(EditorShellTest, HeaderClicksKeepThePresetPanelOpenOtherClicksCloseIt)
{
    setScaleFile(std::nullopt);
    TestEditor editor(processor);
    auto& panel = editor.getPresetPanel();

    editor.getHeader().onTogglePresets();
    ASSERT_TRUE(panel.isVisible());

    for (auto* child : editor.getHeader().getChildren())
    {
        editor.mouseDown(pressOn(*child, editor));
        EXPECT_TRUE(panel.isVisible()) << child->getName();
    }
    editor.mouseDown(pressOn(panel, editor));
    EXPECT_TRUE(panel.isVisible());

    editor.mouseDown(pressOn(editor.knob, editor));
    EXPECT_FALSE(panel.isVisible());

    editor.getHeader().onTogglePresets();
    EXPECT_TRUE(panel.isVisible());
    editor.getHeader().onTogglePresets();
    EXPECT_FALSE(panel.isVisible());
}
