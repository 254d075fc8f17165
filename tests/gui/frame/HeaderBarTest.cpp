/*
 * Tests the header bar over the equaliser processor. The layout and label helpers are pure
 * functions, so they are checked against tables of worked numbers. A Fixture builds a real
 * processor, look and feel and header, and tests drive knob edits, preset loads, undo, the A/B
 * slots and the settings menu through it. Changes reach the header in a fixed order through
 * Fixture::settle: the state tree is flushed into the undo history, the preset manager's pending
 * change messages are dispatched, and then the header's timer poll is run by hand. Rendering tests
 * paint the header into a scaled Canvas and inspect its pixels for colours, ink positions and
 * differences between images.
 */
#include "gui/frame/HeaderBar.h"
#include "../../MessagePump.h"
#include "../../PlainValues.h"
#include "../../core/PresetTestFolder.h"
#include "../Canvas.h"
#include "gui/FontShim.h"
#include "gui/LookAndFeel.h"
#include "gui/qo_Typography.h"
#include "plugins/qoeq/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace qo::gui
{
namespace
{
    using plugins::qoeq::Processor;
    using qo::test::plain;
    using qo::test::setPlain;
    using test::Canvas;

    // One theme serves every fixture and every colour expectation, so the pixel checks compare
    // against the values the header paints with.
    const Theme theme = makeTheme(juce::Colour(0xff9333b8));

    /** Counts the repaints that reach a component (and through it, its children's). */
    struct RepaintCounter : juce::CachedComponentImage
    {
        void paint(juce::Graphics&) override {}
        // The comma expression counts the call and returns true, which reports the invalidation as
        // handled. Because paint draws nothing, only the count matters.
        bool invalidateAll() override { return ++count, true; }
        bool invalidate(const juce::Rectangle<int>&) override { return ++count, true; }
        void releaseResources() override {}
        // Counts calls, not distinct areas. Tests reset it before the part they measure.
        int count = 0;
    };

    /** A header at its design size over the equaliser, with the editor's look and feel. */
    struct Fixture
    {
        // Gives the header the editor's look and feel and then its design size of 640 by 56, which
        // the layout expectations below assume.
        Fixture()
        {
            header->setLookAndFeel(&lookAndFeel);
            header->setSize(640, 56);
        }

        // The null check covers tests that reset or release the header before the fixture ends.
        ~Fixture()
        {
            if (header != nullptr)
                header->setLookAndFeel(nullptr);
        }

        // The shown preset text with any modified marker, which most tests compare against.
        juce::String label() const { return header->presetNameButton.getButtonText(); }

        /** What the preset manager's asynchronous change message and the header's poll would do. */
        void settle()
        {
            processor.stateManager.apvts.copyState(); // the tree's own timer flushes edits into the history
            // The preset manager's pending change messages are delivered here rather than by a
            // message loop, so the header's name update runs synchronously.
            processor.presetManager.dispatchPendingMessages();
            // The poll comes last so it sees the flushed history and any name the change message
            // set. Run earlier, the undo button and marker would lag one settle behind.
            header->timerCallback();
        }

        /** One knob edit: its own undo step, as a slider attachment makes it. */
        void edit(const char* id, float value)
        {
            // Without a new transaction, consecutive edits would merge into one undo step, and the
            // undo tables below expect one step per edit.
            processor.stateManager.undoManager.beginNewTransaction();
            setPlain(processor, id, value);
        }

        // Constructed before the processor and destroyed after it, so the preset manager saves
        // into and reads from this folder throughout.
        PresetTestFolder presets;
        Processor processor;
        // Held as the editor holds it, so the typefaces are built once.
        juce::SharedResourcePointer<TypefaceCache> typefaces;
        // Declared before header, so it is built before the header that uses it and destroyed
        // after it.
        LookAndFeel lookAndFeel{ theme };
        // A unique_ptr, so tests can reset or release the header while the processor lives on.
        std::unique_ptr<HeaderBar> header = std::make_unique<HeaderBar>(processor, theme);
    };

    TEST(HeaderBar, LaysOutEveryButtonAtTheDesignSize)
    {
        Fixture f;
        auto& h = *f.header;

        // "QoEQ" in Hanken Grotesk Bold at 20 is 42 units wide: the title block ends at 26 + 16 + 46 + 16.
        const int titleRight = HeaderBar::titleRightFor(640, "QoEQ");
        EXPECT_EQ(titleRight, 104);

        // The 22-wide arrows, two 3-pixel gaps and the 280-wide name add up to the 330 strip. At y
        // 14 with height 28, they are centred in 56. The slot pills sit at 15 with height 26.
        // Right of the strip come the slots 2 apart, then undo, redo, help and settings, ending at
        // 628, 12 short of the right edge.
        const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
            { &h.prevButton, { 114, 14, 22, 28 } },     { &h.presetNameButton, { 139, 14, 280, 28 } },
            { &h.nextButton, { 422, 14, 22, 28 } },     { &h.slotAButton, { 463, 15, 22, 26 } },
            { &h.slotBButton, { 487, 15, 22, 26 } },    { &h.undoButton, { 517, 14, 22, 28 } },
            { &h.redoButton, { 539, 14, 22, 28 } },     { &h.helpButton, { 569, 14, 28, 28 } },
            { &h.settingsButton, { 600, 14, 28, 28 } },
        };
        // The failure message prints each button's name and actual bounds, so one run shows every
        // misplaced button.
        for (const auto& [button, bounds] : expected)
            EXPECT_EQ(button->getBounds(), bounds) << button->getName() << " " << button->getBounds().toString();

        // The strip is 330 wide and sits centred between the title block and the reserve on the right.
        const int stripLeft = h.prevButton.getX();
        const int stripRight = h.nextButton.getRight();
        EXPECT_EQ(stripRight - stripLeft, 330);
        // Worked: the free span runs from 104 to 640 - 186 = 454, which is 350 wide. The 330 strip
        // leaves 20, split 10 on each side, so 114 - 104 equals 454 - 444.
        EXPECT_EQ(stripLeft - titleRight, (640 - 186) - stripRight);
    }

    TEST(HeaderBar, LayoutShrinksWithoutNegativeSizes)
    {
        struct Case
        {
            int width, height, titleRight;
            juce::Rectangle<int> prev, presetName, next, slotA, settings;
        };
        // Worked for 900: the free span from 114 to 714 is 600, and (600 - 330) / 2 = 135 puts
        // prev at 249. For 500, the span from 103 to 314 is 211, so the name gets 211 - 22 - 3 - 3
        // - 22 = 161. Settings keeps its 28 width, 40 from the right edge, and slot A sits 9 past
        // the end of the free span while there is room.
        const Case cases[] = {
            // Wide: the strip stops at 330 and centres in what is free.
            { 900,
              56,
              114,
              { 249, 14, 22, 28 },
              { 274, 14, 280, 28 },
              { 557, 14, 22, 28 },
              { 723, 15, 22, 26 },
              { 860, 14, 28, 28 } },
            // Narrow: the strip takes all that is free.
            { 500,
              56,
              103,
              { 103, 14, 22, 28 },
              { 128, 14, 161, 28 },
              { 292, 14, 22, 28 },
              { 323, 15, 22, 26 },
              { 460, 14, 28, 28 } },
            // A strip under 44: the right arrow gets what the left one leaves, the name nothing.
            { 319,
              56,
              103,
              { 103, 14, 22, 28 },
              { 128, 14, 0, 28 },
              { 125, 14, 8, 28 },
              { 142, 15, 22, 26 },
              { 279, 14, 28, 28 } },
            // No room for a strip: zero widths, nothing negative.
            { 250,
              56,
              103,
              { 103, 14, 0, 28 },
              { 106, 14, 0, 28 },
              { 103, 14, 0, 28 },
              { 73, 15, 22, 26 },
              { 210, 14, 28, 28 } },
            // A cluster narrower than its pieces: the left-most ones shrink to nothing.
            { 100,
              56,
              62,
              { 62, 14, 0, 28 },
              { 65, 14, 0, 28 },
              { 62, 14, 0, 28 },
              { 12, 15, 0, 26 },
              { 60, 14, 28, 28 } },
            // A short bar: widths stay, heights go to zero, the strip stays vertically centred.
            { 640,
              20,
              114,
              { 119, -4, 22, 28 },
              { 144, -4, 280, 28 },
              { 427, -4, 22, 28 },
              { 463, 15, 22, 0 },
              { 600, 14, 28, 0 } },
        };
        // Worked for 319: the span from 103 to 133 is 30, so prev keeps 22, next gets the
        // remaining 8 starting at 125, and the name gets 0. At height 20 the strip keeps its 28
        // and centres at (20 - 28) / 2 = -4.
        for (const auto& c : cases)
        {
            // layoutFor takes the title's right edge as given, so the strip arithmetic is tested
            // apart from any text measurement.
            const auto layout = HeaderBar::layoutFor(c.width, c.height, c.titleRight);
            const auto where = juce::String(c.width) + " by " + juce::String(c.height);
            EXPECT_EQ(layout.prev, c.prev) << where << ": " << layout.prev.toString();
            EXPECT_EQ(layout.presetName, c.presetName) << where << ": " << layout.presetName.toString();
            EXPECT_EQ(layout.next, c.next) << where << ": " << layout.next.toString();
            EXPECT_EQ(layout.slotA, c.slotA) << where << ": " << layout.slotA.toString();
            EXPECT_EQ(layout.settings, c.settings) << where << ": " << layout.settings.toString();
        }
    }

    TEST(HeaderBar, TitleBlockFollowsTheHeaderWidth)
    {
        struct Case
        {
            int width;
            const char* name;
            int expected;
        };
        // 26 + 16 or 22 + 16 for the mark, the bold title (20 or 17 high) plus 4 but at most 160, 16.
        const Case cases[] = {
            { 640, "QoEQ", 104 },
            { 539, "QoEQ", 94 },
            { 640, "", 62 },
            { 640, "An Extremely Long Product Name For A Plug-in", 218 },
        };
        // Worked: 640 with an empty name gives 26 + 16 + 4 + 16 = 62. The long name hits the 160
        // cap for 26 + 16 + 160 + 16 = 218. At 539 the smaller mark and title give 22 + 16 + 40 +
        // 16 = 94.
        for (const auto& c : cases)
            EXPECT_EQ(HeaderBar::titleRightFor(c.width, c.name), c.expected) << c.width << " " << c.name;
    }

    TEST(HeaderBar, PresetNameCarriesTheModifiedMarker)
    {
        Fixture f;
        // The normalised size of a 0.1 Hz move near 1000 Hz. The first table step relies on it
        // falling under the tolerance, so the assertion keeps the table from passing for the wrong
        // reason.
        const float freqStep = [&]
        {
            auto* p = f.processor.stateManager.parameterFor("midFreq");
            return std::abs(p->convertTo0to1(1000.1f) - p->convertTo0to1(1000.0f));
        }();
        ASSERT_LT(freqStep, HeaderBar::modifiedTolerance) << "the first step must stay below the tolerance";

        struct Step
        {
            const char* what;
            const char* id;
            float value;
            const char* expected;
        };
        // Each step keeps the values of the steps before it. With nothing loaded, the marker
        // compares against the defaults, and the empty name shows as default.
        const Step steps[] = {
            { "nothing loaded yet", nullptr, 0.0f, "default" },
            { "a change within the tolerance", "midFreq", 1000.1f, "default" },
            { "a change beyond it", "midFreq", 1001.0f, "default *" },
            { "back to the stored value", "midFreq", 1000.0f, "default" },
            { "bypass counts as a change", "bypass", 1.0f, "default *" },
            { "bypass off again", "bypass", 0.0f, "default" },
            { "one step of a gain", "lowGain", 0.01f, "default *" },
        };
        for (const auto& s : steps)
        {
            // A null id only polls, to read the label before any change.
            if (s.id != nullptr)
                setPlain(f.processor, s.id, s.value);
            // The poll is what notices parameter edits, so it runs after every step.
            f.header->timerCallback();
            EXPECT_EQ(f.label(), s.expected) << s.what;
        }

        // A load shows the name through the preset manager's change message, without a poll.
        ASSERT_TRUE(f.processor.presetManager.loadPreset("Bus - Warmth"));
        // No timerCallback here: the name must arrive through the dispatched change message alone.
        f.processor.presetManager.dispatchPendingMessages();
        EXPECT_EQ(f.label(), "Bus - Warmth");
        // The loaded preset's highGain is not 0, so this edit must turn the marker on for a loaded
        // name too.
        setPlain(f.processor, "highGain", 0.0f);
        f.header->timerCallback();
        EXPECT_EQ(f.label(), "Bus - Warmth *");
    }

    TEST(HeaderBar, UndoAndRedoAreEnabledByTheHistory)
    {
        Fixture f;
        auto& h = *f.header;
        struct Step
        {
            const char* what;
            std::function<void()> action;
            bool undoEnabled, redoEnabled;
            float lowGain;
        };
        // Calling onClick directly bypasses the button's enabled state, so the second step shows
        // that the header's own handler does nothing on an empty history. Worked: undo from -2
        // returns to 5 and enables redo, and a second undo reaches 0 and empties the undo side.
        const Step steps[] = {
            { "empty history", [] {}, false, false, 0.0f },
            { "disabled undo does nothing", [&] { h.undoButton.onClick(); }, false, false, 0.0f },
            { "an edit", [&] { f.edit("lowGain", 5.0f); }, true, false, 5.0f },
            { "a second edit", [&] { f.edit("lowGain", -2.0f); }, true, false, -2.0f },
            { "undo", [&] { h.undoButton.onClick(); }, true, true, 5.0f },
            { "undo again", [&] { h.undoButton.onClick(); }, false, true, 0.0f },
            { "redo", [&] { h.redoButton.onClick(); }, true, true, 5.0f },
            { "redo again", [&] { h.redoButton.onClick(); }, true, false, -2.0f },
        };
        for (const auto& s : steps)
        {
            s.action();
            f.settle();
            EXPECT_EQ(h.undoButton.isEnabled(), s.undoEnabled) << s.what;
            EXPECT_EQ(h.redoButton.isEnabled(), s.redoEnabled) << s.what;
            EXPECT_FLOAT_EQ(plain(f.processor, "lowGain"), s.lowGain) << s.what;
        }
    }

    TEST(HeaderBar, ABSlotsCompareTwoStates)
    {
        Fixture f;
        auto& h = *f.header;
        struct Step
        {
            const char* what;
            float editBefore; // lowGain set before the click; NaN for none
            juce::Button* click;
            float lowGain;
            bool aOn, bOn, canUndo;
        };
        // NaN marks steps with no edit. isnan is used because NaN never compares equal, not even
        // to itself.
        const float none = std::numeric_limits<float>::quiet_NaN();
        // Worked: slot A holds 3 when B is first chosen, and B starts with the same values and
        // history. Returning to A hides the -5 edited in B, restores 3 and clears undo. Choosing B
        // again brings back its -5.
        const Step steps[] = {
            { "a is active at first", none, nullptr, 0.0f, true, false, false },
            { "first switch to b keeps the values and the history", 3.0f, &h.slotBButton, 3.0f, false, true, true },
            { "back to a restores the values and clears undo", -5.0f, &h.slotAButton, 3.0f, true, false, false },
            { "the active slot again changes nothing", none, &h.slotAButton, 3.0f, true, false, false },
            { "b recalls its own values", none, &h.slotBButton, -5.0f, false, true, false },
        };
        for (const auto& s : steps)
        {
            if (!std::isnan(s.editBefore))
            {
                f.edit("lowGain", s.editBefore);
                f.settle();
            }
            if (s.click != nullptr)
                s.click->onClick();
            EXPECT_FLOAT_EQ(plain(f.processor, "lowGain"), s.lowGain) << s.what;
            EXPECT_EQ(h.slotAButton.getToggleState(), s.aOn) << s.what;
            EXPECT_EQ(h.slotBButton.getToggleState(), s.bOn) << s.what;
            // No settle follows the click, so the undo button's state must be set by the slot
            // switch itself, not by a later poll.
            EXPECT_EQ(f.processor.stateManager.undoManager.canUndo(), s.canUndo) << s.what;
            EXPECT_EQ(h.undoButton.isEnabled(), s.canUndo) << s.what;
        }
    }

    TEST(HeaderBar, ArrowsStepThroughFactoryThenUserPresets)
    {
        Fixture f;
        auto& manager = f.processor.presetManager;
        // Saved in this order, yet listed as "mine 2" before "mine 10": user names sort by their
        // numbers, after the 19 factory presets.
        ASSERT_TRUE(manager.savePreset("mine 10"));
        ASSERT_TRUE(manager.savePreset("mine 2"));
        f.settle();
        EXPECT_EQ(f.label(), "mine 2");

        const auto names = manager.getAllPresetNames();
        ASSERT_EQ(names.size(), 21);
        EXPECT_EQ(names[0], "Default");
        EXPECT_EQ(names[18], "Creative - Lo-Fi Warm");
        EXPECT_EQ(names[19], "mine 2");
        EXPECT_EQ(names[20], "mine 10");

        // Forward from "mine 2" visits "mine 10", wraps to the factory presets and comes round again.
        for (int i = 0; i < names.size(); ++i)
        {
            f.header->nextButton.onClick();
            f.settle();
            // Worked: starting at index 19, step i lands on (20 + i) % 21. The 21 steps visit 20,
            // then 0 to 19, ending back on "mine 2".
            EXPECT_EQ(f.label(), names[(20 + i) % 21]) << "next #" << i;
        }
        // The last load was "mine 2", saved from an untouched processor.
        EXPECT_FLOAT_EQ(plain(f.processor, "midGain"), 0.0f) << "the user presets hold the defaults";

        // Backward from "mine 2" into the factory presets.
        for (int i = 0; i < 3; ++i)
        {
            f.header->prevButton.onClick();
            f.settle();
            // Backward from index 19 reaches 18, 17 and 16.
            EXPECT_EQ(f.label(), names[18 - i]) << "prev #" << i;
        }
        EXPECT_EQ(f.label(), "Cleanup - Mud Cut");
        EXPECT_FLOAT_EQ(plain(f.processor, "midGain"), -3.0f);
    }

    TEST(HeaderBar, UndoAfterAPresetStepTakesBackTheLoadAlone)
    {
        // A knob edit reaches the undo history only when the tree flushes it, which may come after the click.
        for (const bool flushedBeforeClick : { true, false })
        {
            Fixture f;
            ASSERT_TRUE(f.processor.presetManager.loadPreset("Default"));
            f.settle();
            // History is cleared so the undos below can only take back this run's edit and load.
            f.processor.stateManager.undoManager.clearUndoHistory();

            f.edit("lowGain", 4.0f);
            if (flushedBeforeClick)
                f.processor.stateManager.apvts.copyState();
            f.header->nextButton.onClick(); // "Vocals - Air": lowGain 0, highGain 3.5
            f.settle();
            EXPECT_EQ(f.label(), "Vocals - Air");
            EXPECT_FLOAT_EQ(plain(f.processor, "highGain"), 3.5f);

            // One undo takes back only the load: the edit's 4 stays while highGain returns to 0.
            f.header->undoButton.onClick();
            EXPECT_FLOAT_EQ(plain(f.processor, "lowGain"), 4.0f) << "flushed " << flushedBeforeClick;
            EXPECT_FLOAT_EQ(plain(f.processor, "highGain"), 0.0f) << "flushed " << flushedBeforeClick;
            f.settle();
            EXPECT_EQ(f.label(), "Default *") << "the name and reference before the load return with its values";

            // The second undo removes the edit, so the edit was recorded as its own step even when
            // it was still pending at the click.
            f.header->undoButton.onClick();
            EXPECT_FLOAT_EQ(plain(f.processor, "lowGain"), 0.0f) << "flushed " << flushedBeforeClick;
        }
    }

    TEST(HeaderBar, PresetNameAndHelpCallTheShell)
    {
        Fixture f;
        auto& h = *f.header;
        int presets = 0, help = 0;

        // Unset callbacks are skipped.
        h.presetNameButton.onClick();
        h.helpButton.onClick();

        h.onTogglePresets = [&] { ++presets; };
        h.onToggleHelp = [&] { ++help; };
        h.presetNameButton.onClick();
        h.helpButton.onClick();
        h.helpButton.onClick();
        // The counts show each click reaches only its own callback, once per click.
        EXPECT_EQ(presets, 1);
        EXPECT_EQ(help, 2);
    }

    TEST(HeaderBar, SettingsMenuListsVersionLatencyAndSizes)
    {
        Fixture f;
        std::vector<float> scales;
        f.header->onSetScale = [&](float s) { scales.push_back(s); };

        struct Row
        {
            const char* text;
            bool header, separator, enabled, ticked, action;
        };
        // The first row is a section header carrying the version, the latency row is disabled
        // text, and only the four size rows carry actions.
        const Row expected[] = {
            { "QoEQ  v" QOEQ_VERSION, true, false, true, false, false },
            { "latency: 0 smp", false, false, false, false, false },
            { "", false, true, true, false, false },
            { "size 100 %", false, false, true, false, true },
            { "size 125 %", false, false, true, false, true },
            { "size 150 %", false, false, true, false, true },
            { "size 200 %", false, false, true, false, true },
        };

        const auto menu = f.header->buildSettingsMenu();
        std::vector<std::function<void()>> actions;
        size_t row = 0;
        // The row counter advances in the loop header, so it counts every item, separators
        // included.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next(); ++row)
        {
            const auto& item = it.getItem();
            // Guards the index into expected, so an extra menu item fails instead of reading past
            // the table.
            ASSERT_LT(row, std::size(expected));
            const auto& e = expected[row];
            EXPECT_EQ(item.text, e.text) << row;
            EXPECT_EQ(item.isSectionHeader, e.header) << row;
            EXPECT_EQ(item.isSeparator, e.separator) << row;
            EXPECT_EQ(item.isEnabled, e.enabled) << row;
            EXPECT_EQ(item.isTicked, e.ticked) << row;
            EXPECT_EQ(item.action != nullptr, e.action) << row;
            if (item.action != nullptr)
                actions.push_back(item.action);
        }
        // Catches a menu with fewer rows than expected.
        EXPECT_EQ(row, std::size(expected));

        for (const auto& action : actions)
            action();
        // Actions run in menu order, so the scales come out as 1, 1.25, 1.5 and 2.
        EXPECT_EQ(scales, (std::vector<float>{ 1.0f, 1.25f, 1.5f, 2.0f }));

        // JUCE runs the chosen item's action later; by then the editor may be closed.
        f.header.reset();
        // The copied actions outlive the header. Calling them now must not reach onSetScale, so
        // the count stays at 4.
        for (const auto& action : actions)
            action();
        EXPECT_EQ(scales.size(), 4u);
    }

    TEST(HeaderBar, PollsRepaintOnlyWhatChanged)
    {
        Fixture f;
        auto& h = *f.header;
        // The counter only sees repaints while the header is visible.
        h.setVisible(true);
        auto* counter = new RepaintCounter();
        h.setCachedComponentImage(counter); // owned by the header
        // Zeroed after installing, so anything counted from here comes from the polls and messages
        // below.
        counter->count = 0;

        for (int i = 0; i < 3; ++i)
            h.timerCallback();
        EXPECT_EQ(counter->count, 0) << "a poll that finds nothing new repaints nothing";

        f.edit("lowGain", 1.0f);
        f.settle();
        // The edit turns on both the marker and the undo button, so at least one repaint must
        // arrive.
        EXPECT_GT(counter->count, 0) << "marker and undo appear";

        counter->count = 0;
        // A poll right after settle finds nothing new. A change message without any preset change
        // must likewise leave everything unpainted.
        h.timerCallback();
        f.processor.presetManager.sendChangeMessage();
        f.processor.presetManager.dispatchPendingMessages();
        EXPECT_EQ(counter->count, 0);
    }

    TEST(HeaderBar, StopsItsPollAndListeningWhenGone)
    {
        struct Probe : juce::ChangeListener
        {
            void changeListenerCallback(juce::ChangeBroadcaster*) override { ++calls; }
            int calls = 0;
        };

        Fixture f;
        // The poll starts with construction, at the header's own interval.
        EXPECT_TRUE(f.header->isTimerRunning());
        EXPECT_EQ(f.header->getTimerInterval(), HeaderBar::refreshIntervalMs);

        // The header goes, but its memory stays, and a probe takes the place where it listened: a
        // change message that still went there lands in the probe instead of in freed memory.
        auto& manager = f.processor.presetManager;
        // The address of the ChangeListener base, which is what the manager holds for the header.
        juce::ChangeListener* const listenedAt = f.header.get();
        // Detached by hand, because after release the fixture's destructor no longer sees the
        // header.
        f.header->setLookAndFeel(nullptr);
        HeaderBar* const gone = f.header.release();
        // Runs the destructor but keeps the storage, so the address stays usable for the probe.
        gone->~HeaderBar();
        // Placement new puts a Probe at the old listener address, so any callback still routed
        // there is counted in stale->calls.
        auto* const stale = new (static_cast<void*>(listenedAt)) Probe();
        Probe live;
        // The live probe proves the load below really broadcasts, which makes a zero on the stale
        // probe meaningful.
        manager.addChangeListener(&live);

        ASSERT_TRUE(manager.loadPreset("Default"));
        manager.dispatchPendingMessages();
        EXPECT_GT(live.calls, 0) << "the load sent no change message to listen for";
        EXPECT_EQ(stale->calls, 0) << "the gone header still listens";

        manager.removeChangeListener(&live);
        // Destroys the probe, then frees the raw storage the header was allocated in.
        stale->~Probe();
        ::operator delete(static_cast<void*>(gone));
    }

    TEST(HeaderBar, PresetLabelKeepsTheMarkerWholeAndShortensTheName)
    {
        // One unit per character: what fits is easy to read off.
        const auto measure = [](const juce::String& text) { return (float)text.length(); };
        struct Case
        {
            const char* name;
            bool modified;
            float width;
            const char* expected;
        };
        // Worked for width 11, modified: "abcdefghij *" is 12, too wide. The marker " *" (2) and
        // "..." (3) stay whole, leaving 6 for "abcdef". For "abc  defgh" at 10, the cut "abc  "
        // loses its trailing spaces. At width 3 the ellipsis and marker stay even though they
        // overflow, and width 0 skips shortening.
        const Case cases[] = {
            { "Mix", false, 100, "Mix" },
            { "", false, 100, "default" },
            { "", true, 100, "default *" },
            { "abcdefghij", false, 10, "abcdefghij" },
            { "abcdefghij", true, 12, "abcdefghij *" },
            { "abcdefghij", true, 11, "abcdef... *" },
            { "abcdefghij", true, 9, "abcd... *" },
            { "abc  defgh", true, 10, "abc... *" },
            { "abcdefghij", false, 9, "abcdef..." },
            { "abcdefghij", true, 3, "... *" },
            { "abcdefghij", true, 0, "abcdefghij *" }, // not laid out yet
            // A name's own stars would pass for the marker.
            { "Mix *", false, 100, "Mix" },
            { "Mix *", true, 100, "Mix *" },
            { "Mix**", false, 100, "Mix" },
            { "***", false, 100, "***" },
        };
        // Trailing stars are dropped from the name, so an unmodified "Mix *" shows no marker,
        // while a name made only of stars is kept.
        for (const auto& c : cases)
            EXPECT_EQ(HeaderBar::presetLabelFor(c.name, c.modified, c.width, measure), c.expected)
                << c.name << " " << c.modified << " " << c.width;
    }

    /** A left click in the middle of a button, as the mouse delivers it. */
    void clickOn(juce::Button& b)
    {
        // The event lands in the middle of the button, so the release still falls inside it.
        const auto centre = juce::Point<float>((float)b.getWidth() / 2.0f, (float)b.getHeight() / 2.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), centre,
                                     juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                     0.0f, 0.0f, 0.0f, 0.0f, &b, &b, now, centre, now, 1, false);
        auto& component = static_cast<juce::Component&>(b); // Button's handlers are protected
        // Unlike calling onClick, a press and release run through the button's own handling.
        component.mouseDown(click);
        component.mouseUp(click);
    }

    TEST(HeaderBar, LongModifiedNamesShowTheMarkerAtEveryScale)
    {
        Fixture f;
        auto& presets = f.processor.presetManager;
        // The 60 trailing x's make the name far longer than the 280-wide name button, so the label
        // must be shortened.
        const auto name =
            "Late Night Radio Voice With Extra Air And A Very Long Tail " + juce::String::repeatedString("x", 60);
        ASSERT_TRUE(presets.savePreset(name));
        // Any knob change after saving marks the preset modified.
        setPlain(f.processor, "midGain", 3.0f);
        f.settle();

        const auto label = f.label();
        EXPECT_TRUE(label.endsWith("... *")) << label;
        auto& button = f.header->presetNameButton;
        const auto font = f.lookAndFeel.getTextButtonFont(button, button.getHeight());
        // Measured with the look and feel's own button font, the text must fit inside the padding
        // on both sides.
        EXPECT_LE(qo::gui::FontShim::textWidth(font, label),
                  (float)button.getWidth() - 2.0f * HeaderBar::presetLabelPadding);

        // The text ends in the raised asterisk, not in the ellipsis' dots on the baseline that a cut
        // of the whole label would leave.
        for (const float scale : { 1.0f, 2.0f })
        {
            Canvas canvas(640, 56, scale);
            f.header->paintEntireComponent(canvas.g(), true);
            canvas.save("header-long-modified-x" + juce::String(scale));

            // The button's bounds in physical pixels at this scale.
            const auto area = (button.getBounds().toFloat() * scale).toNearestInt();
            const auto isInk = [&](int x, int y)
            { return Canvas::difference(canvas.pixel(x, y), theme.textPrimary) < 90; };
            int right = -1;
            // Scans columns from the right edge inward and stops at the first one with ink,
            // skipping 4 logical pixels at the top and bottom.
            for (int x = area.getRight() - 1; x >= area.getX() && right < 0; --x)
                for (int y = area.getY() + (int)(4 * scale); y < area.getBottom() - (int)(4 * scale) && right < 0; ++y)
                    if (isInk(x, y))
                        right = x;
            ASSERT_GT(right, area.getX()) << scale;

            int lowestInk = -1, inkPixels = 0;
            // Within the last 4 logical pixels of text, the lowest ink must lie above the centre:
            // an asterisk sits high, while dots would sit on the baseline.
            for (int x = right - (int)(4 * scale); x <= right; ++x)
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    if (isInk(x, y))
                        lowestInk = std::max(lowestInk, y), ++inkPixels;
            EXPECT_GT(inkPixels, 0) << scale;
            EXPECT_LT(lowestInk, area.getCentreY()) << "ink at the end sits on the baseline at " << scale;
        }
    }

    TEST(HeaderBar, NameAndMarkerFollowUndoSlotsAndDeletion)
    {
        Fixture f;
        auto& h = *f.header;
        auto& presets = f.processor.presetManager;
        // Warm is saved with lowGain 5, then Default is loaded, so the history starts empty with
        // Default shown.
        setPlain(f.processor, "lowGain", 5.0f);
        ASSERT_TRUE(presets.savePreset("Warm"));
        ASSERT_TRUE(presets.loadPreset("Default"));
        f.settle();
        f.processor.stateManager.undoManager.clearUndoHistory();

        struct Step
        {
            const char* what;
            std::function<void()> action;
            const char* label;
            float lowGain;
        };
        // Worked: slot A keeps Warm at 5 while B, first copied from it, steps on to Default at 0.
        // Each switch brings back that slot's own name and values.
        const Step steps[] = {
            { "load a user preset", [&] { ASSERT_TRUE(presets.loadPresetAsUndoStep("Warm")); }, "Warm", 5.0f },
            { "edit it", [&] { f.edit("lowGain", 6.0f); }, "Warm *", 6.0f },
            { "undo the edit", [&] { clickOn(h.undoButton); }, "Warm", 5.0f },
            { "undo the load", [&] { clickOn(h.undoButton); }, "Default", 0.0f },
            { "redo the load", [&] { clickOn(h.redoButton); }, "Warm", 5.0f },
            { "first switch to b keeps values and name", [&] { clickOn(h.slotBButton); }, "Warm", 5.0f },
            { "b steps on, round to the first preset", [&] { clickOn(h.nextButton); }, "Default", 0.0f },
            { "back to a: its own values and name", [&] { clickOn(h.slotAButton); }, "Warm", 5.0f },
            { "back to b", [&] { clickOn(h.slotBButton); }, "Default", 0.0f },
            { "a again, then the loaded preset deleted",
              [&]
              {
                  clickOn(h.slotAButton);
                  // Deleting the loaded preset drops its name, and the label falls back to
                  // default, marked because lowGain 5 is not the default.
                  presets.deletePreset("Warm");
              },
              "default *", 5.0f },
            { "values back at the defaults", [&] { f.edit("lowGain", 0.0f); }, "default", 0.0f },
        };
        for (const auto& s : steps)
        {
            s.action();
            qo::test::dispatchQueued();
            f.settle();
            EXPECT_EQ(f.label(), s.label) << s.what;
            EXPECT_FLOAT_EQ(plain(f.processor, "lowGain"), s.lowGain) << s.what;
        }
    }

    TEST(HeaderBar, ArrowsStepOnFromAPresetThatIsGone)
    {
        Fixture f;
        auto& presets = f.processor.presetManager;
        for (const char* name : { "c", "m", "z" })
            ASSERT_TRUE(presets.savePreset(name));
        ASSERT_TRUE(presets.loadPreset("m"));
        // Only the file is removed; the manager still holds m as current.
        f.presets.folder.getChildFile("m.qopreset").deleteFile();

        // Next from a missing preset goes to the name after it in order, z, rather than restarting
        // at the first preset.
        clickOn(f.header->nextButton);
        f.settle();
        EXPECT_EQ(f.label(), "z") << "not the first preset";
        // Confirms the file really is gone, so the step above started from a preset that no longer
        // exists.
        ASSERT_TRUE(presets.loadPreset("m") == false);
    }

    TEST(HeaderBar, AReopenedProjectShowsTheNameAndMarkerItWasSavedWith)
    {
        struct Case
        {
            const char* what;
            std::function<void(Fixture&)> session;
            const char* label;
        };
        // Builds a session that loads the named preset as an undo step, so several cases can share
        // it.
        const auto load = [](const char* name)
        { return [name](Fixture& f) { ASSERT_TRUE(f.processor.presetManager.loadPresetAsUndoStep(name)); }; };
        // The edited-back case shows the marker compares values, not edits: after two edits
        // highGain is back at the preset's 3.5, and the marker goes.
        const Case cases[] = {
            { "a factory preset as loaded", load("Vocals - Air"), "Vocals - Air" },
            { "a factory preset edited",
              [&](Fixture& f)
              {
                  load("Vocals - Air")(f);
                  f.edit("highGain", 6.0f);
              },
              "Vocals - Air *" },
            { "edited back to its own values",
              [&](Fixture& f)
              {
                  load("Vocals - Air")(f);
                  f.edit("highGain", 6.0f);
                  f.edit("highGain", 3.5f);
              },
              "Vocals - Air" },
            { "bypass switched after loading",
              [&](Fixture& f)
              {
                  load("Vocals - Air")(f);
                  f.edit("bypass", 1.0f);
              },
              "Vocals - Air *" },
            { "a user preset as saved",
              [](Fixture& f)
              {
                  f.edit("lowGain", 4.0f);
                  ASSERT_TRUE(f.processor.presetManager.savePreset("My Air"));
              },
              "My Air" },
            { "a user preset edited",
              [](Fixture& f)
              {
                  ASSERT_TRUE(f.processor.presetManager.savePreset("My Air"));
                  f.edit("midFreq", 2000.0f);
              },
              "My Air *" },
            { "no preset, edited", [](Fixture& f) { f.edit("lowGain", 2.0f); }, "default *" },
            { "no preset, untouched", [](Fixture&) {}, "default" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            juce::MemoryBlock project;
            juce::File file;
            {
                // The saving instance lives only in this block, so the restore below cannot draw
                // on it.
                Fixture saved;
                c.session(saved);
                saved.settle();
                ASSERT_EQ(saved.label(), c.label) << "before saving";
                saved.processor.getStateInformation(project);
                // The reference's file is kept to check that the reopened instance points at the
                // same one.
                file = saved.processor.presetManager.getReference().file;
            }

            // Reopened into an instance that has a preset of its own, edits and an undo history.
            Fixture reopened;
            // The reopened instance starts with another preset, an edit and undo history, which
            // the restore must all replace.
            ASSERT_TRUE(reopened.processor.presetManager.loadPresetAsUndoStep("Drums - Kick Body"));
            reopened.edit("lowGain", -5.0f);
            reopened.settle();
            reopened.processor.setStateInformation(project.getData(), (int)project.getSize());
            qo::test::dispatchQueued();
            reopened.settle();

            EXPECT_EQ(reopened.label(), c.label);
            EXPECT_EQ(reopened.processor.presetManager.getReference().file, file);
            EXPECT_FALSE(reopened.header->undoButton.isEnabled()) << "a restore clears the undo history";
            juce::MemoryBlock again;
            reopened.processor.getStateInformation(again);
            // Saving again without touching anything must give the same bytes, so the restore
            // carried the reference through unchanged.
            EXPECT_EQ(again, project) << "saved again unchanged";
        }
    }

    TEST(HeaderBar, AProjectWithoutAPresetReferenceReopensAsBefore)
    {
        // What builds without the reference wrote: the parameters alone.
        juce::MemoryBlock legacy;
        {
            Fixture saved;
            ASSERT_TRUE(saved.processor.presetManager.loadPreset("Vocals - Air"));
            juce::MemoryBlock full;
            saved.processor.getStateInformation(full);
            auto tree = juce::ValueTree::readFromData(full.getData(), full.getSize());
            // Removing the PRESET child leaves a parameter-only tree, and the child count pins the
            // shape of what remains.
            tree.removeChild(tree.getChildWithName("PRESET"), nullptr);
            ASSERT_EQ(tree.getNumChildren(), 6);
            juce::MemoryOutputStream out(legacy, false);
            tree.writeToStream(out);
        }

        // The name stays as it was, and the marker compares the project's values with it.
        const std::pair<const char*, const char*> cases[] = { { "", "default *" },
                                                              { "Drums - Kick Body", "Drums - Kick Body *" },
                                                              { "Vocals - Air", "Vocals - Air" } };
        // Worked: the project holds the Vocals - Air values. With nothing loaded, the name stays
        // default and is marked. With Drums - Kick Body loaded, that name stays, marked. With
        // Vocals - Air loaded, the values match, so there is no marker.
        for (const auto& [current, label] : cases)
        {
            SCOPED_TRACE(current);
            Fixture reopened;
            if (juce::String(current).isNotEmpty())
            {
                ASSERT_TRUE(reopened.processor.presetManager.loadPresetAsUndoStep(current));
            }
            reopened.settle();
            // The starting history is non-empty exactly when a preset was loaded, so the disabled
            // undo after the restore shows that the restore cleared it.
            ASSERT_TRUE(reopened.processor.stateManager.undoManager.canUndo() == juce::String(current).isNotEmpty());
            reopened.processor.setStateInformation(legacy.getData(), (int)legacy.getSize());
            qo::test::dispatchQueued();
            reopened.settle();
            EXPECT_EQ(reopened.label(), label);
            EXPECT_FALSE(reopened.header->undoButton.isEnabled());
        }
    }

    /** Dark ink (title, glyphs) in an area of a rendered header. */
    int inkNear(const Canvas& c, juce::Rectangle<float> area, juce::Colour colour)
    {
        // The callers scale their thresholds by the square of the scale, because the same logical
        // area covers that many more physical pixels.
        return c.count(area, colour, 24);
    }

    /** The darkest pixel in an area: the full colour of a glyph drawn there (its edges are blends). */
    juce::Colour darkest(const Canvas& c, juce::Rectangle<float> area)
    {
        // The logical area is scaled to device pixels and widened to whole pixels, so partly
        // covered edges are included.
        const auto physical = (area * c.scale()).getSmallestIntegerContainer();
        // Starting from white, any darker pixel replaces the result, so an area with nothing
        // darker returns white.
        juce::Colour result = juce::Colours::white;
        for (int y = physical.getY(); y < physical.getBottom(); ++y)
            for (int x = physical.getX(); x < physical.getRight(); ++x)
                if (c.pixel(x, y).getPerceivedBrightness() < result.getPerceivedBrightness())
                    result = c.pixel(x, y);
        return result;
    }

    TEST(HeaderBar, RendersItsStates)
    {
        struct Case
        {
            const char* name;
            bool modified, slotB, undoable, mark;
        };
        // Three states, each at three scales, with a fresh fixture for each render so no state
        // leaks between images.
        const Case cases[] = {
            { "fresh", false, false, false, true },
            { "modified-b-undoable", true, true, true, true },
            { "no-mark", false, false, false, false },
        };
        for (const auto& c : cases)
            for (const float scale : { 1.0f, 1.25f, 2.0f })
            {
                Fixture f;
                auto& h = *f.header;
                // Slot B is chosen before the edit, so the edit lands in B.
                if (c.slotB)
                    h.slotBButton.onClick();
                if (c.modified)
                {
                    f.edit("midGain", 4.0f);
                    f.settle();
                }
                if (!c.undoable)
                    f.processor.stateManager.undoManager.clearUndoHistory();
                // An empty DownscaledImage renders the header without its mark.
                if (!c.mark)
                    h.mark = DownscaledImage();
                // One poll brings the marker and button states up to date after the changes above.
                h.timerCallback();

                Canvas canvas(640, 56, scale);
                h.paintEntireComponent(canvas.g(), true);
                const auto what = juce::String(c.name) + " at " + juce::String(scale);
                canvas.save("header-" + juce::String(c.name) + "-x" + juce::String(scale));

                // Samples the background near the top and the bottom border at y 55.5, the centre
                // of the last pixel row.
                EXPECT_TRUE(Canvas::near(canvas.at(300, 4), theme.bg1)) << what;
                EXPECT_TRUE(Canvas::near(canvas.at(300, 55.5f), theme.panelStroke)) << what;
                EXPECT_GT(inkNear(canvas, { 50, 18, 60, 20 }, theme.textPrimary), 20 * scale * scale) << what;
                EXPECT_GT(inkNear(canvas, { 16, 15, 26, 26 }, theme.accent), 30 * scale * scale) << what;

                // A disabled undo glyph is muted; redo is disabled throughout.
                const auto undo = h.undoButton.getBounds().toFloat();
                // The darkest pixel of a glyph is its full colour, free of antialiased edges, so
                // it shows whether the button is drawn enabled or disabled.
                EXPECT_TRUE(
                    Canvas::near(darkest(canvas, undo), c.undoable ? theme.textSecondary : theme.textDisabled, 3))
                    << what;
                EXPECT_TRUE(Canvas::near(darkest(canvas, h.redoButton.getBounds().toFloat()), theme.textDisabled, 3))
                    << what;

                // The active slot is the dark pill.
                const auto on = (c.slotB ? h.slotBButton : h.slotAButton).getBounds().toFloat();
                const auto off = (c.slotB ? h.slotAButton : h.slotBButton).getBounds().toFloat();
                // Sampled 4 pixels in from the left edge, inside the pill.
                EXPECT_TRUE(Canvas::near(canvas.at(on.getX() + 4, on.getCentreY()), theme.buttonOn)) << what;
                EXPECT_TRUE(Canvas::near(canvas.at(off.getX() + 4, off.getCentreY()), theme.surface)) << what;
            }
    }

    TEST(HeaderBar, NamesInEveryScriptShowTheirLetters)
    {
        // One cache across the fixtures, as a processor keeps it across editors: the fallback faces
        // are read once.
        const juce::SharedResourcePointer<TypefaceCache> typefaces;
        // Without a fallback face for these letters, both names would draw as boxes and the
        // comparison would mean nothing, so the test skips.
        if (Typography::fallbackFaceFor(juce::String::fromUTF8("\xe6\x9d\xb1")) == nullptr)
            GTEST_SKIP() << "no font with Chinese or Japanese letters is installed (Debian: fonts-noto-cjk)";

        // Two names alike in all but their letters: drawn as empty boxes they look the same. The
        // second pair is cut to fit, the marker kept.
        struct Pair
        {
            const char* label;
            juce::String first, second;
            bool modified;
        };
        const auto tokyo = juce::String::fromUTF8("\xe6\x9d\xb1\xe4\xba\xac"),
                   osaka = juce::String::fromUTF8("\xe5\xa4\xa7\xe9\x98\xaa");
        const Pair pairs[] = {
            { "chinese", tokyo, osaka, false },
            { "japanese-long-modified",
              juce::String::repeatedString(juce::String::fromUTF8("\xe3\x83\x97\xe3\x83\xaa"), 30),
              juce::String::repeatedString(juce::String::fromUTF8("\xe3\x83\x9c\xe3\x83\xbc"), 30), true },
        };
        for (const auto& pair : pairs)
            for (const float scale : { 1.0f, 1.25f, 2.0f })
            {
                std::vector<juce::Image> shots;
                for (const auto& name : { pair.first, pair.second })
                {
                    Fixture f;
                    // Saving makes the name current, so the label shows it.
                    ASSERT_TRUE(f.processor.presetManager.savePreset(name));
                    if (pair.modified)
                        f.edit("midGain", 4.0f);
                    f.settle();
                    // The first two letters must survive, even in a cut label.
                    ASSERT_TRUE(f.label().startsWith(name.substring(0, 2))) << f.label();
                    EXPECT_EQ(f.label().endsWith(" *"), pair.modified) << f.label();
                    // Only the long modified pair is cut to fit, so the ellipsis appears exactly
                    // when the marker does.
                    EXPECT_EQ(f.label().contains("..."), pair.modified) << f.label();

                    Canvas canvas(640, 56, scale);
                    f.header->paintEntireComponent(canvas.g(), true);
                    canvas.save("header-" + juce::String(pair.label) + "-" + juce::String((int)shots.size() + 1) +
                                "-x" + juce::String(scale));
                    const auto area = f.header->presetNameButton.getBounds().toFloat() * scale;
                    // Only the name button's area is kept, because the rest of the header is the
                    // same for both names.
                    shots.push_back(canvas.image().getClippedImage(area.getSmallestIntegerContainer()));
                }
                int differing = 0;
                for (int y = 0; y < shots[0].getHeight(); ++y)
                    for (int x = 0; x < shots[0].getWidth(); ++x)
                        differing += shots[0].getPixelAt(x, y) != shots[1].getPixelAt(x, y);
                // More than 20 differing pixels shows that the two names' letters were actually
                // drawn differently.
                EXPECT_GT(differing, 20) << pair.label << " x" << scale;
            }
    }
} // namespace
} // namespace qo::gui
