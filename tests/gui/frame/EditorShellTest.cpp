/*
 * Tests the resizable editor shell and its scale rules. EditorScale parses, clamps and formats the
 * scale kept in a shared ui-scale.txt in the user's application-data folder, and places the 640 by
 * 496 design in any window at one uniform scale, centred in the spare room. The shell opens at the
 * file's scale when it is valid, and otherwise at the processor state's. It saves a scale only
 * when the user chose one, through the settings menu or the corner grip, after a 600 ms debounce
 * or when the editor is destroyed. TestEditor adds one knob for hit tests and for checking that
 * drawing is unstretched.
 */
#include "gui/frame/EditorShell.h"
#include "core/diag/Diagnostics.h"
#include "gui/controls/Knob.h"
#include "gui/frame/EditorScale.h"
#include "plugins/qoeq/Processor.h"
#include "tests/Artefacts.h"
#include "tests/MessagePump.h"
#include "tests/gui/Canvas.h"
#include "tests/gui/OnScreen.h"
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
    // The fixed colour and the 640 by 496 design size go to EditorShell; every window size
    // expected below is that design size times a scale.
    explicit TestEditor(qo::plugins::qoeq::Processor& p)
        : EditorShell(p, juce::Colour(0xff9333b8), 640, 496),
          knob(p.stateManager, ParameterIds::lowGain, "low", theme, true, "Low", qo::gui::Knob::Size::Large)
    {
        content.addAndMakeVisible(knob);
        // These bounds are in content coordinates, and the content sits 56 below the root's top,
        // under the header.
        knob.setBounds(166, 240, 96, 140);
    }

    juce::Component& getContent() { return content; }
    qo::gui::Knob knob;
};

// The file lives in the real per-user application-data folder, which is why tests set it up before
// use and delete it afterwards.
juce::File scaleFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Qo Audio/QoEQ/ui-scale.txt");
}

/** Puts the scale file in the given state: absent (nullopt), a directory ("<dir>") or text. */
void setScaleFile(const std::optional<juce::String>& content)
{
    // Deleting first removes whatever an earlier case left, whether file or directory, so each
    // state starts from nothing.
    auto file = scaleFile();
    file.deleteRecursively();
    if (!content)
        return;
    // A directory at the file's path lets a test check that an unreadable scale file is ignored.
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
    // The target's centre is converted into the listener's coordinates, because the event is
    // delivered to the listener.
    const auto at = listener.getLocalPoint(&target, target.getLocalBounds().getCentre().toFloat());
    return qo::gui::test::mouseEventFor(listener, target, at, at, juce::ModifierKeys::leftButtonModifier);
}

/** Picks a size in the settings menu, as JUCE runs the item the user clicked. */
void chooseMenuSize(EditorShell& editor, const juce::String& text)
{
    // The menu is rebuilt on each call. The first item with this text and an action is run, and
    // the test fails when no item matches.
    const auto menu = editor.getHeader().buildSettingsMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text && it.getItem().action != nullptr)
            return it.getItem().action();
    FAIL() << "no menu item " << text;
}

/** Presses the grip, drags it by distance and lets go. */
void dragGrip(EditorShell& editor, juce::Point<int> distance)
{
    auto& grip = editor.getCorner();
    const auto down = grip.getLocalBounds().getCentre().toFloat();
    const auto to = down + distance.toFloat();
    // Down, a drag to the halfway point, a drag to the end and the release each carry the down
    // position, so the grip sees a complete gesture.
    grip.mouseDown(qo::gui::test::mouseEvent(grip, down, down));
    grip.mouseDrag(qo::gui::test::mouseEvent(grip, (down + to) * 0.5f, down));
    grip.mouseDrag(qo::gui::test::mouseEvent(grip, to, down));
    grip.mouseUp(qo::gui::test::mouseEvent(grip, to, down));
}

class EditorShellTest : public testing::Test
{
protected:
    // Removing the file after every test keeps a saved scale from changing the opening size in the
    // next test.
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
    // Values a little past the limits, such as 2.005, 0.745 and 2.01, are snapped to 2 or 0.75,
    // while 2.5 and 0.7 are rejected, as is text that is no number.
    for (const auto& c : { Case{ "1.5000", 1.5f }, Case{ "2.005", 2.0f }, Case{ "0.745", 0.75f }, Case{ "2.01", 2.0f },
                           Case{ "2.5", std::nullopt }, Case{ "0.7", std::nullopt }, Case{ "letters", std::nullopt },
                           Case{ "", std::nullopt } })
        EXPECT_EQ(EditorScale::fromFileText(c.text), c.scale) << c.text;

    EXPECT_EQ(EditorScale::clamp(3.0f), 2.0f);
    EXPECT_EQ(EditorScale::clamp(0.1f), 0.75f);
    // A NaN scale falls back to 1 rather than to either limit.
    EXPECT_EQ(EditorScale::clamp(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    // The file text has four decimals, so 1.25 is written as "1.2500".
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
    // Sizes are 640 and 496 times the opening scale. File 1.5 gives 960 by 744; a rejected file
    // falls back to the state's 1.25, giving 800 by 620; a state of 3.0 is clamped to 2.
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
        // The state is set before the editor is built, because the editor reads the scale when it
        // opens.
        processor.stateManager.editorScale = c.state;
        {
            // The inner scope destroys each editor before the next case rewrites the file.
            TestEditor editor(processor);
            EXPECT_EQ(editor.getWidth(), c.width) << c.label;
            EXPECT_EQ(editor.getHeight(), c.height) << c.label;
        }
    }
}

TEST(EditorScaleRules, AnyWindowDrawsTheWholeDesignAtOneScale)
{
    struct Case
    {
        int width, height;
        float scale;
        juce::Point<int> offset;
    };
    // clang-format off
    const Case cases[] = {
        { 640,  496,  1.0f,            { 0, 0 } },
        { 1280, 992,  2.0f,            { 0, 0 } },
        { 480,  372,  0.75f,           { 0, 0 } },
        { 1100, 700,  700.0f / 496.0f, { 98, 0 } },     // 903 wide, centred
        { 700,  900,  700.0f / 640.0f, { 0, 179 } },    // 542 high, centred
        { 5000, 5000, 2.0f,            { 1860, 2004 } },
        { 1,    1,    0.75f,           { 0, 0 } },      // too small: the top left shows
        { 0,    -5,   0.75f,           { 0, 0 } },
        { 300,  2000, 0.75f,           { 0, 814 } },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        // The scale is the smaller of width/640 and height/496, clamped to 0.75..2, and the design
        // is centred. For 1100 by 700 the scale is 700/496 = 1.4113, the design is 903 wide and
        // the offset is (1100 - 903) / 2 = 98. An offset never goes below 0: in 300 by 2000 the
        // 480-wide design shows from the left and is centred vertically at (2000 - 372) / 2 = 814.
        const auto placement = EditorScale::place(640, 496, c.width, c.height);
        EXPECT_FLOAT_EQ(placement.scale, c.scale) << c.width << " x " << c.height;
        EXPECT_EQ(placement.offset, c.offset) << c.width << " x " << c.height;
    }

    EXPECT_EQ(EditorScale::windowSizeFor(640, 496, 1.25f), juce::Point<int>(800, 620));
    // 640 and 496 times 1.4113 round to a 903 by 700 window.
    EXPECT_EQ(EditorScale::windowSizeFor(640, 496, 700.0f / 496.0f), juce::Point<int>(903, 700));
}

TEST_F(EditorShellTest, MenuSizeIsSavedAfterTheDebounceAndOnClose)
{
    setScaleFile(std::nullopt);
    processor.stateManager.editorScale = 1.0f;
    {
        TestEditor editor(processor);
        // A menu size takes effect at once in the window and the state, but it starts the debounce
        // timer instead of writing the file.
        chooseMenuSize(editor, "size 125 %");
        EXPECT_EQ(editor.getWidth(), 800);
        EXPECT_EQ(editor.getHeight(), 620);
        EXPECT_FLOAT_EQ(processor.stateManager.editorScale.load(), 1.25f);
        EXPECT_TRUE(editor.getDebounceTimer().isTimerRunning());
        EXPECT_EQ(editor.getDebounceTimer().getTimerInterval(), 600);
        EXPECT_FALSE(scaleFile().existsAsFile()) << "written only once the size settles";

        // Calling timerCallback directly stands in for the 600 ms passing; the call writes the
        // file and stops the timer.
        editor.getDebounceTimer().timerCallback();
        EXPECT_EQ(scaleFile().loadFileAsString(), "1.2500");
        EXPECT_FALSE(editor.getDebounceTimer().isTimerRunning());

        // Closed before the debounce fires: the destructor still writes the last size.
        chooseMenuSize(editor, "size 200 %");
    }
    EXPECT_EQ(scaleFile().loadFileAsString(), "2.0000");
}

TEST_F(EditorShellTest, OnlyASizeTheUserChoseReachesTheScaleFileAndTheLastChoiceWins)
{
    setScaleFile(std::nullopt);
    processor.stateManager.editorScale = 1.0f;

    // Opening and closing without a choice writes nothing, whatever the host did to the window
    // meanwhile: JUCE's LV2 host squeezes it to 1 x 1, hosts stretch it while they arrange theirs.
    {
        TestEditor editor(processor);
        // The squeeze through the constrainer and the wider setBounds both come from the host, not
        // the user, so neither may start the timer or change the state.
        editor.setBoundsConstrained({ 0, 0, 1, 1 });
        editor.setBounds(0, 0, 1100, 700);
        EXPECT_FALSE(editor.getDebounceTimer().isTimerRunning());
        EXPECT_FLOAT_EQ(processor.stateManager.editorScale.load(), 1.0f);
    }
    EXPECT_FALSE(scaleFile().exists());

    // Two editors on two processors share the one scale file, but each keeps its own state scale.
    qo::plugins::qoeq::Processor otherProcessor;
    auto a = std::make_unique<TestEditor>(processor);
    auto b = std::make_unique<TestEditor>(otherProcessor);
    // b chose 125 % and saves it when destroyed; a chose nothing and leaves the file alone when it
    // is destroyed.
    chooseMenuSize(*b, "size 125 %");
    b.reset();
    EXPECT_EQ(scaleFile().loadFileAsString(), "1.2500");
    a.reset();
    EXPECT_EQ(scaleFile().loadFileAsString(), "1.2500") << "an editor that chose nothing keeps its hands off";

    // A choice saved once is not saved again over another editor's newer one.
    a = std::make_unique<TestEditor>(processor);
    // Reading 1.25 from the file gives 800 wide.
    EXPECT_EQ(a->getWidth(), 800) << "opens at the last choice";
    chooseMenuSize(*a, "size 150 %");
    a->getDebounceTimer().timerCallback();
    EXPECT_EQ(scaleFile().loadFileAsString(), "1.5000");
    b = std::make_unique<TestEditor>(otherProcessor);
    // b's later choice of 200 % must win: a, whose 150 % was already written, does not write again
    // when destroyed after b.
    chooseMenuSize(*b, "size 200 %");
    b.reset();
    a.reset();
    EXPECT_EQ(scaleFile().loadFileAsString(), "2.0000");

    // The grip, in a window a host made wider than the design: the drag starts from the drawn
    // design (903 x 700), and the shape holds.
    a = std::make_unique<TestEditor>(processor);
    EXPECT_EQ(a->getWidth(), 1280) << "opens at the last choice";
    b = std::make_unique<TestEditor>(otherProcessor);
    // The host widens a to 1100 by 700, where the drawn design is 903 by 700. Dragging 97 to the
    // right grows it to 1000 wide, a scale of 1000/640 = 1.5625, and the shape gives 775 high.
    a->setBounds(0, 0, 1100, 700);
    dragGrip(*a, { 97, 0 });
    EXPECT_EQ(a->getWidth(), 1000);
    EXPECT_EQ(a->getHeight(), 775);
    EXPECT_FLOAT_EQ(processor.stateManager.editorScale.load(), 1000.0f / 640.0f);
    // b's state keeps the 2.0 it opened with, so the grip changes only its own editor.
    EXPECT_FLOAT_EQ(otherProcessor.stateManager.editorScale.load(), 2.0f);
    a.reset();
    EXPECT_EQ(scaleFile().loadFileAsString(), "1.5625");
    b.reset();
    // b chose nothing, so its destruction leaves a's 1.5625 in the file.
    EXPECT_EQ(scaleFile().loadFileAsString(), "1.5625");
}

TEST(EditorShellOnScreen, AHostAnsweringAChosenSizeWithItsOwnKeepsTheChoice)
{
    using qo::gui::test::OnScreen;
    // 1.3422 opens at 640 and 496 times the scale, rounded to 859 by 666.
    setScaleFile("1.3422");
    qo::plugins::qoeq::Processor processor;
    {
        TestEditor editor(processor);
        ASSERT_EQ(editor.getWidth(), 859);
        // Settling after opening is awaited with dispatchUntil, which pumps messages until the
        // condition holds, so the editor is put on screen first.
        OnScreen screen(editor);
        ASSERT_TRUE(screen.isShowing());
        ASSERT_TRUE(qo::test::dispatchUntil([&] { return editor.hasOpeningSettled(); }));

        // Ardour's VST3 window grows but never shrinks: it answers the request with its old size.
        chooseMenuSize(editor, "size 100 %");
        // The posted setSize is the host's reply with the old 859 by 666; the choice of 100 % must
        // still be saved as 1.0000 and kept in the state.
        juce::MessageManager::callAsync([&editor] { editor.setSize(859, 666); });
        ASSERT_TRUE(qo::test::dispatchUntil([&] { return editor.getWidth() == 859; }));
        EXPECT_TRUE(qo::test::dispatchUntil([] { return scaleFile().loadFileAsString() == "1.0000"; }))
            << "the scale file holds " << scaleFile().loadFileAsString();
        EXPECT_FLOAT_EQ(processor.stateManager.editorScale.load(), 1.0f);

        // Once the host has settled again, the user resizing its window is a choice again.
        ASSERT_TRUE(qo::test::dispatchUntil([&] { return editor.hasOpeningSettled(); }));
        // After settling, a resize to 1100 by 700 counts as the user's choice: 700/496 gives the
        // scale.
        editor.setSize(1100, 700);
        EXPECT_TRUE(qo::test::dispatchUntil([] { return scaleFile().loadFileAsString() == "1.4113"; }))
            << "the scale file holds " << scaleFile().loadFileAsString();
    }
    scaleFile().deleteRecursively();
}

TEST_F(EditorShellTest, GripStopsAtTheLimitsAndKeepsTheShape)
{
    setScaleFile(std::nullopt);
    TestEditor editor(processor);

    // A drag far up and left stops at 480 by 372 (scale 0.75), one far down and right at 1280 by
    // 992 (scale 2), and the last drag back from 1280 by 992 by 480 by 372 lands on 800 by 620.
    for (auto [drag, expected] : { std::pair{ juce::Point<int>(-400, -300), juce::Point<int>(480, 372) },
                                   std::pair{ juce::Point<int>(2000, 1500), juce::Point<int>(1280, 992) },
                                   std::pair{ juce::Point<int>(-480, -372), juce::Point<int>(800, 620) } })
    {
        dragGrip(editor, drag);
        EXPECT_EQ(juce::Point<int>(editor.getWidth(), editor.getHeight()), expected) << drag.toString();
        // The 16-unit grip sits 2 units in from the bottom-right corner at every size.
        EXPECT_EQ(editor.getCorner().getBounds(), juce::Rectangle<int>(expected.x - 18, expected.y - 18, 16, 16))
            << "the grip stays in the corner";
    }
}

TEST_F(EditorShellTest, HostsAskForTheShapeButAPluginHostsWindowKeepsItsSize)
{
    setScaleFile(std::nullopt);
    {
        TestEditor editor(processor);

        // What VST3's size check reads: limits and the fixed aspect ratio.
        auto* constrainer = editor.getConstrainer();
        ASSERT_NE(constrainer, nullptr);
        EXPECT_EQ(constrainer->getMinimumWidth(), 480);
        EXPECT_EQ(constrainer->getMinimumHeight(), 372);
        EXPECT_EQ(constrainer->getMaximumWidth(), 1280);
        EXPECT_EQ(constrainer->getMaximumHeight(), 992);
        EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 640.0 / 496.0);
        EXPECT_TRUE(editor.isResizable());

        // The LV2 wrapper sets its window's size through the constrainer; the editor takes it.
        editor.setBoundsConstrained({ 0, 0, 1100, 700 });
        EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 1100, 700));
    }

    // The Standalone's window is the editor's own: it keeps the shape and the limits.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    qo::plugins::qoeq::Processor standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ(standalone.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    TestEditor editor(standalone);
    for (auto [asked, expected] : { std::pair{ juce::Rectangle<int>(0, 0, 300, 100), juce::Point<int>(480, 372) },
                                    std::pair{ juce::Rectangle<int>(0, 0, 3000, 2000), juce::Point<int>(1280, 992) },
                                    std::pair{ juce::Rectangle<int>(0, 0, 1100, 700), juce::Point<int>(1100, 852) } })
    {
        // In the Standalone the constrainer applies: 300 by 100 is raised to the minimum, 3000 by
        // 2000 is lowered to the maximum, and 1100 wide keeps the shape at 1100 * 496 / 640 = 852
        // high.
        editor.setBoundsConstrained(asked);
        EXPECT_EQ(juce::Point<int>(editor.getWidth(), editor.getHeight()), expected) << asked.toString();
    }
}

TEST_F(EditorShellTest, HostSizedWindowsShowTheWholeEditorUnstretched)
{
    setScaleFile(std::nullopt);
    processor.stateManager.editorScale = 1.0f;
    // The pointer dot at the lower right, clear of the body's middle row and column.
    processor.stateManager.parameterFor(ParameterIds::lowGain)->setValueNotifyingHost(1.0f);
    TestEditor editor(processor);
    const juce::Colour background(0xff9ab4d6), bar(0xffa0b8d9);

    // VST3's wrapper sets the host's size as it is, the LV2 wrapper through the constrainer.
    struct Shape
    {
        int width, height;
        bool throughConstrainer;
    };
    for (const auto& shape :
         { Shape{ 1100, 700, false }, Shape{ 700, 900, true }, Shape{ 1100, 700, true }, Shape{ 1600, 1400, false } })
    {
        const auto label = juce::String(shape.width) + " x " + juce::String(shape.height);
        // Each shape is applied by one of the two paths, because the two wrappers reach the editor
        // in those two ways.
        if (shape.throughConstrainer)
            editor.setBoundsConstrained({ 0, 0, shape.width, shape.height });
        else
            editor.setBounds(0, 0, shape.width, shape.height);
        ASSERT_EQ(editor.getWidth(), shape.width) << label;
        ASSERT_EQ(editor.getHeight(), shape.height) << label;

        // A snapshot at scale 1 gives one image pixel per window unit, so window coordinates index
        // the image directly.
        const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE(qo::test::saveArtefact(image, "shell-host-" + juce::String(shape.width) + "x" +
                                                      juce::String(shape.height)));

        // The design's outline in the window, and the header and bottom bar at its corners.
        const auto drawn = editor.getLocalArea(&editor.getRoot(), editor.getRoot().getLocalBounds());
        EXPECT_TRUE(editor.getLocalBounds().contains(drawn)) << label << ": " << drawn.toString();
        // Width times 496 and height times 640 may differ by at most 640, keeping the drawn height
        // within one unit of the exact aspect.
        EXPECT_NEAR(drawn.getWidth() * 496.0, drawn.getHeight() * 640.0, 640.0) << label;
        // The design fills one dimension of the window unless it is capped at scale 2, that is
        // 1280 wide, as in 1600 by 1400.
        EXPECT_TRUE(drawn.getWidth() == shape.width || drawn.getHeight() == shape.height || drawn.getWidth() == 1280)
            << label << ": as large as fits";

        // Each corner of the drawn design is sampled one unit inside where needed, so the pixel
        // falls on the header or the bottom bar; the bottom-right sample is also moved 24 to the
        // left.
        for (const auto corner :
             { drawn.getTopLeft(), drawn.getTopRight() + juce::Point<int>(-1, 0),
               drawn.getBottomLeft() + juce::Point<int>(0, -1), drawn.getBottomRight() + juce::Point<int>(-24, -1) })
            EXPECT_TRUE(qo::gui::test::Canvas::near(image.getPixelAt(corner.x, corner.y), bar, 3))
                << label << ": bar at " << corner.toString();

        // Spare room, on whichever sides have some, is the window background.
        for (const auto spot : { juce::Point<int>(drawn.getX() / 2, shape.height / 2),
                                 juce::Point<int>((drawn.getRight() + shape.width) / 2, shape.height / 2),
                                 juce::Point<int>(shape.width / 2, drawn.getY() / 2),
                                 juce::Point<int>(shape.width / 2, (drawn.getBottom() + shape.height) / 2) })
        {
            // A spot is checked only where the window has room outside the design; on a side with
            // no spare room the midpoint falls inside the drawn area and is skipped.
            if (image.getBounds().contains(spot) && !drawn.contains(spot))
            {
                EXPECT_TRUE(qo::gui::test::Canvas::near(image.getPixelAt(spot.x, spot.y), background, 2))
                    << label << ": spare room at " << spot.toString();
            }
        }

        // The two lengths darkRuns returns over the knob's window area must agree within one
        // pixel, so a non-uniform scale would show as a stretched knob body.
        const auto body = qo::test::darkRuns(image, editor.getLocalArea(&editor.knob, editor.knob.getLocalBounds()));
        EXPECT_GT(body.x, 40) << label;
        EXPECT_LE(std::abs(body.x - body.y), 1) << label << ": knob body " << body.toString();

        const auto grip = editor.getLocalArea(&editor.getCorner(), editor.getCorner().getLocalBounds());
        // The grip must lie within the drawn design, not in the spare room.
        EXPECT_TRUE(drawn.contains(grip)) << label << ": grip at " << grip.toString();
    }
}

TEST_F(EditorShellTest, LayoutAtBaseSizeAndScaledByTheTransform)
{
    setScaleFile(std::nullopt);
    TestEditor editor(processor);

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
    // A 56-high header and a 44-high bottom bar leave 396 for the content between 56 and 452; the
    // preset panel is centred at (640 - 290) / 2 = 175, and the scrim and panel start hidden.
    for (const auto& c : children)
    {
        EXPECT_EQ(c.component.getBounds(), c.bounds) << c.name;
        EXPECT_EQ(c.component.isVisible(), c.visible) << c.name;
    }
    // The root must carry the qoRoot property, and the tooltip layer must stay above its siblings.
    EXPECT_TRUE(editor.getRoot().getProperties()["qoRoot"]);
    EXPECT_TRUE(editor.getTooltipLayer().isAlwaysOnTop());

    // Scaling moves only the transform; the design stays laid out at base size.
    chooseMenuSize(editor, "size 150 %");
    EXPECT_EQ(editor.getRoot().getBounds(), juce::Rectangle<int>(0, 0, 640, 496));
    // mat00 and mat11 are the horizontal and vertical scale of the root's affine transform.
    EXPECT_FLOAT_EQ(editor.getRoot().getTransform().mat00, 1.5f);
    EXPECT_FLOAT_EQ(editor.getRoot().getTransform().mat11, 1.5f);
    EXPECT_FLOAT_EQ(processor.stateManager.editorScale.load(), 1.5f);
}

TEST_F(EditorShellTest, BypassShowsTheScrimAndControlsUnderItStillRespond)
{
    setScaleFile(std::nullopt);
    // Bypass is set before the editor exists, so the scrim must show from the start.
    processor.bypass->setValueNotifyingHost(1.0f);
    TestEditor editor(processor);
    EXPECT_TRUE(editor.getScrim().isVisible()) << "a bypassed plug-in opens dimmed";

    // What a click at the knob reaches: the knob's own slider, through the scrim.
    const auto knobCentre = editor.getRoot().getLocalPoint(&editor.knob, editor.knob.getLocalBounds().getCentre());
    // getComponentAt at the knob's centre, in root coordinates, must land on the knob or one of
    // its children, so the visible scrim does not take the click.
    auto* hit = editor.getRoot().getComponentAt(knobCentre);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == &editor.knob || editor.knob.isParentOf(hit));

    // Turning bypass off through the parameter hides the scrim without any click.
    processor.bypass->setValueNotifyingHost(0.0f);
    EXPECT_FALSE(editor.getScrim().isVisible());
}

TEST_F(EditorShellTest, HeaderClicksKeepThePresetPanelOpenOtherClicksCloseIt)
{
    setScaleFile(std::nullopt);
    TestEditor editor(processor);
    auto& panel = editor.getPresetPanel();

    // onTogglePresets is the header's callback that opens and closes the panel.
    editor.getHeader().onTogglePresets();
    ASSERT_TRUE(panel.isVisible());

    // A press on any header child, routed to the editor's mouseDown, leaves the panel open; a
    // press on the panel itself does the same.
    for (auto* child : editor.getHeader().getChildren())
    {
        editor.mouseDown(pressOn(*child, editor));
        EXPECT_TRUE(panel.isVisible()) << child->getName();
    }
    editor.mouseDown(pressOn(panel, editor));
    EXPECT_TRUE(panel.isVisible());

    // A press anywhere else, here the knob, closes the panel.
    editor.mouseDown(pressOn(editor.knob, editor));
    EXPECT_FALSE(panel.isVisible());

    // Two toggles in a row open the panel and then close it again.
    editor.getHeader().onTogglePresets();
    EXPECT_TRUE(panel.isVisible());
    editor.getHeader().onTogglePresets();
    EXPECT_FALSE(panel.isVisible());
}
