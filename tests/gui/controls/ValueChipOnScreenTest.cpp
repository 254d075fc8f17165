#include "gui/LookAndFeel.h"
#include "gui/controls/ValueChip.h"
#include "plugins/qoeq/Processor.h"
#include "tests/MessagePump.h"
#include "tests/gui/Canvas.h"
#include "tests/gui/Contrast.h"
#include "tests/gui/OnScreen.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

#include <optional>

// In a window of the X display: ctest runs these under xvfb-run.
namespace qo::gui
{
namespace
{
    using plugins::qoeq::Processor;
    namespace Ids = plugins::qoeq::ParameterIds;
    using test::Canvas;
    using test::GestureCounter;
    using test::OnScreen;

    const Theme theme = makeTheme(juce::Colour(0xff9333b8));
    const juce::Point<float> middle(32.0f, 10.0f);
    constexpr double readable = 4.5;

    /** A chip in a panel of the editor's look and feel, shown in a window. */
    struct ChipOnScreen
    {
        explicit ChipOnScreen(const char* id)
            : param(*p.stateManager.parameterFor(id)), chip(p.stateManager, id, theme, "Tip")
        {
            panel.setSize(96, 36);
            panel.addAndMakeVisible(chip);
            chip.setBounds(16, 8, 64, 20);
            screen = std::make_unique<OnScreen>(panel, &lookAndFeel);
        }

        ~ChipOnScreen()
        {
            screen.reset();
            panel.removeAllChildren();
        }

        Processor p;
        LookAndFeel lookAndFeel{ theme };
        juce::RangedAudioParameter& param;
        ValueChip chip;
        juce::Component panel;
        std::unique_ptr<OnScreen> screen;
    };

    /** A key as the windowing system delivers it: to the focused component, the chip's field. */
    void press(OnScreen& screen, int keyCode, juce::juce_wchar character = 0)
    {
        screen.key(juce::KeyPress(keyCode, {}, character));
    }

    void type(OnScreen& screen, const juce::String& text)
    {
        for (const auto c : text)
            press(screen, (int)c, c);
    }

    Canvas render(ValueChip& chip, float scale)
    {
        Canvas canvas(chip.getWidth(), chip.getHeight(), scale, theme.bg0);
        chip.paintEntireComponent(canvas.g(), false);
        return canvas;
    }

    /** Physical pixels of the outline's left and right ends, clear of any text. */
    int rimPixels(const Canvas& canvas, juce::Colour colour)
    {
        return canvas.count({ 0, 0, 6, 20 }, colour, 40) + canvas.count({ 58, 0, 6, 20 }, colour, 40);
    }

    struct TypedCase
    {
        const char* id;
        float start; // plain
        const char* typed;
        std::optional<float> expected; // nothing: refused
    };

    TEST(ValueChipOnScreen, TypedTextSetsTheValueOrIsVisiblyRefused)
    {
        const std::nullopt_t refused = std::nullopt;
        const TypedCase cases[] = {
            { Ids::lowGain, -7.5f, "abc", refused },
            { Ids::lowGain, -7.5f, "nan", refused },
            { Ids::lowGain, -7.5f, "-", refused },
            { Ids::lowGain, -7.5f, "0x10", refused },
            { Ids::lowGain, -7.5f, "1e999999999999", refused },
            { Ids::lowGain, -7.5f, "", refused },
            { Ids::lowGain, -7.5f, "1.5 kHz", refused },
            { Ids::lowGain, -7.5f, "1,5", 1.5f },
            { Ids::lowGain, -7.5f, "-3 DB", -3.0f },
            { Ids::lowGain, -7.5f, "30", 12.0f },
            { Ids::hpf, 180.0f, "-4.5 dB", refused },
            { Ids::hpf, 180.0f, "none", refused },
            { Ids::hpf, 180.0f, "20 Hz", 20.1f },
            { Ids::hpf, 180.0f, "Off", 20.0f },
            { Ids::hpf, 180.0f, "0,1k", 100.0f },
            { Ids::midFreq, 2500.0f, "1,5 kHz", 1500.0f },
            { Ids::midFreq, 2500.0f, "300 apples", refused },
            { Ids::midFreq, 2500.0f, "inf", refused },
        };

        for (const auto& c : cases)
        {
            const auto label = juce::String(c.id) + " \"" + c.typed + "\"";
            ChipOnScreen s(c.id);
            ASSERT_TRUE(s.screen->isShowing()) << "no X display: run under xvfb-run, as ctest does";
            ASSERT_TRUE(s.screen->takeKeyboardInput());
            test::setPlain(s.param, c.start);
            const float before = test::plain(s.param);
            const GestureCounter gestures(s.param);

            s.screen->click(s.chip, middle);
            ASSERT_TRUE(s.chip.isEditing()) << label;
            auto& editor = *s.chip.getEditor();
            press(*s.screen, juce::KeyPress::backspaceKey); // the selected value goes
            type(*s.screen, c.typed);
            ASSERT_EQ(editor.getText(), c.typed) << label;
            press(*s.screen, juce::KeyPress::returnKey, '\r');
            ASSERT_TRUE(qo::test::dispatchUntil([&] { return !s.chip.isEditing(); })) << label;

            EXPECT_FLOAT_EQ(test::plain(s.param), c.expected.value_or(before)) << label;
            const int changes = c.expected ? 1 : 0;
            EXPECT_EQ(gestures.begun, changes) << label;
            EXPECT_EQ(gestures.ended, changes) << label;
            EXPECT_EQ(s.chip.isShowingRefusal(), !c.expected) << label;

            if (c.expected)
                continue;

            // The refusal shows on the outline for a moment, then the chip looks as before.
            if (juce::String(c.typed) == "abc")
                for (const float scale : { 1.0f, 1.25f, 2.0f })
                    render(s.chip, scale).save("chip-refused@" + juce::String(scale));
            EXPECT_GT(rimPixels(render(s.chip, 2.0f), theme.clip), 20) << label;
            ASSERT_TRUE(qo::test::dispatchUntil([&] { return !s.chip.isShowingRefusal(); })) << label;
            EXPECT_EQ(rimPixels(render(s.chip, 2.0f), theme.clip), 0) << label;
            EXPECT_GT(rimPixels(render(s.chip, 2.0f), theme.surfaceStroke), 20) << label;
            EXPECT_FLOAT_EQ(test::plain(s.param), before) << label;
        }
    }

    enum class Deselect
    {
        secondClick,
        endKey,
        doubleClick
    };

    /** Physical pixels of the editor's text in the chip, as a user sees them. */
    double textContrast(const Canvas& canvas, ValueChip& chip, juce::Range<int> characters)
    {
        auto& editor = *chip.getEditor();
        const float scale = canvas.scale();
        const auto offset = editor.getPosition();
        const auto caret =
            (editor.getCaretRectangleForCharIndex(editor.getCaretPosition()) + offset).expanded(2, 0).toFloat();
        const auto caretPixels = (caret * scale).getSmallestIntegerContainer();

        double strongest = 1.0;
        for (const auto& box : editor.getTextBounds(characters))
            strongest = std::max(
                strongest, test::strongestContrast(canvas.image(),
                                                   ((box + offset).toFloat() * scale).getSmallestIntegerContainer(),
                                                   theme.surface, caretPixels));
        return strongest;
    }

    TEST(ValueChipOnScreen, EditorTextStaysReadableOnceTheSelectionIsGone)
    {
        const std::pair<Deselect, const char*> ways[] = {
            { Deselect::secondClick, "second-click" },
            { Deselect::endKey, "end" },
            { Deselect::doubleClick, "double-click" },
        };

        for (const auto& [way, name] : ways)
        {
            ChipOnScreen s(Ids::lowGain);
            ASSERT_TRUE(s.screen->isShowing()) << "no X display: run under xvfb-run, as ctest does";
            ASSERT_TRUE(s.screen->takeKeyboardInput());
            test::setPlain(s.param, -7.5f);
            s.screen->click(s.chip, middle);
            ASSERT_TRUE(s.chip.isEditing()) << name;
            auto& editor = *s.chip.getEditor();
            const auto inEditor = editor.getLocalBounds().getCentre().toFloat();

            switch (way)
            {
            case Deselect::secondClick:
                s.screen->click(editor, inEditor);
                break;
            case Deselect::endKey:
                press(*s.screen, juce::KeyPress::endKey);
                break;
            case Deselect::doubleClick:
                s.screen->doubleClick(editor, inEditor);
                break;
            }
            ASSERT_EQ(s.chip.getEditor(), &editor) << name << ": still editing";

            // The text outside the selection is drawn in the colour stored with it.
            const int length = editor.getTotalNumChars();
            const auto selected = editor.getHighlightedRegion();
            juce::Array<juce::Range<int>> unselected;
            for (const auto part : { juce::Range<int>(0, selected.isEmpty() ? length : selected.getStart()),
                                     juce::Range<int>(selected.isEmpty() ? length : selected.getEnd(), length) })
                if (!part.isEmpty())
                    unselected.add(part);
            ASSERT_FALSE(unselected.isEmpty()) << name << ": nothing left unselected to look at";

            for (const float scale : { 1.0f, 1.25f, 2.0f })
            {
                const auto canvas = render(s.chip, scale);
                canvas.save(juce::String("chip-editor-after-") + name + "@" + juce::String(scale));
                for (const auto part : unselected)
                    EXPECT_GE(textContrast(canvas, s.chip, part), readable)
                        << name << " at " << scale << ": the value's own text, characters " << part.getStart() << " to "
                        << part.getEnd();
            }

            // Typing replaces the selection, or goes in at the caret.
            const int at = selected.isEmpty() ? editor.getCaretPosition() : selected.getStart();
            type(*s.screen, "42");
            ASSERT_EQ(editor.getText().substring(at, at + 2), "42") << name;
            for (const float scale : { 1.0f, 1.25f, 2.0f })
            {
                const auto canvas = render(s.chip, scale);
                canvas.save(juce::String("chip-editor-typed-after-") + name + "@" + juce::String(scale));
                EXPECT_GE(textContrast(canvas, s.chip, { at, at + 2 }), readable)
                    << name << " at " << scale << ": typed characters";
            }
        }
    }

} // namespace
} // namespace qo::gui
