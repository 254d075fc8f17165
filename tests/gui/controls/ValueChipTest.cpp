/*
 * Unit tests for ValueChip that call its mouse handlers and text-editor callbacks directly, with
 * no window and no message loop. Each case builds a fresh Chip fixture: a Processor whose state
 * manager supplies the parameter, and a 64×20 chip bound to it. The case sets a plain value,
 * drives a click, drag, double-click or editor callback, then checks the parameter, the begin/end
 * counts from GestureCounter, whether the editor is open, and the undo history. The click and drag
 * helpers call mouseDown, mouseDrag and mouseUp in that order, and every event carries the press
 * point beside the current one.
 */
#include "gui/controls/ValueChip.h"
#include "gui/FontShim.h"
#include "gui/qo_Typography.h"
#include "plugins/qoeq/Processor.h"
#include "tests/gui/Canvas.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

namespace qo::gui
{
namespace
{
    using plugins::qoeq::Processor;
    namespace Ids = plugins::qoeq::ParameterIds;
    using test::Canvas;
    using test::GestureCounter;

    // One theme for every chip here, so the colours checked later (theme.surface,
    // theme.textPrimary) match what the chip paints.
    const Theme theme = makeTheme(juce::Colour(0xff9333b8));
    // The centre of the 64×20 chip, and inside the open editor's bounds of (2, 2, 60, 16).
    const juce::Point<float> middle(32.0f, 10.0f);
    // The editor starts at x = 2, so a point at x = 1 reaches the chip and not the editor.
    const juce::Point<float> rim(1.0f, 10.0f); // on the chip, beside the open editor

    // A press and a release at one point with no drag between them, so the chip sees zero
    // movement.
    void click(ValueChip& chip, juce::Point<float> at)
    {
        chip.mouseDown(test::mouseEvent(chip, at, at));
        chip.mouseUp(test::mouseEvent(chip, at, at));
    }

    /** Presses at down, drags in ten steps to down + delta and releases there. */
    void drag(ValueChip& chip, juce::Point<float> down, juce::Point<float> delta, juce::ModifierKeys mods = {},
              qo::core::StateManager* flushing = nullptr)
    {
        // The same mods go to every event, so Shift holds for the whole drag.
        chip.mouseDown(test::mouseEvent(chip, down, down, mods));
        for (int step = 1; step <= 10; ++step)
        {
            // Step n lands at down + delta × n/10; for delta (0, -55), step 3 is 16.5 px above the
            // press.
            chip.mouseDrag(test::mouseEvent(chip, down + delta * ((float)step / 10.0f), down, mods));
            if (flushing != nullptr)
                test::flush(*flushing);
        }
        // The release is at down + delta, where the last drag step ended.
        chip.mouseUp(test::mouseEvent(chip, down + delta, down, mods));
    }

    // Member order matters: p is declared before param and chip, so its state manager exists when
    // both are initialised. parameterFor is dereferenced, so id must name an existing parameter.
    struct Chip
    {
        explicit Chip(const char* id = Ids::lowGain)
            : param(*p.stateManager.parameterFor(id)), chip(p.stateManager, id, theme, "Tip")
        {
            // The editor sits 2 px inside each edge: 64 − 4 = 60 wide and 20 − 4 = 16 high.
            chip.setSize(64, 20);
        }

        Processor p;
        juce::RangedAudioParameter& param;
        ValueChip chip;
    };

    TEST(ValueChip, ClickWithoutMovementOpensTheEditorWithAllTextSelected)
    {
        Chip c;
        test::setPlain(c.param, -4.5f);
        const auto shown = c.param.getCurrentValueAsText();
        // The constructor's last argument is stored as the component property qoTooltip.
        EXPECT_EQ(c.chip.getProperties()["qoTooltip"].toString(), "Tip");

        click(c.chip, middle);
        ASSERT_TRUE(c.chip.isEditing());
        auto* editor = c.chip.getEditor();
        EXPECT_EQ(editor->getParentComponent(), &c.chip);
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(2, 2, 60, 16));
        EXPECT_EQ(editor->getText(), shown);
        EXPECT_EQ(editor->getHighlightedRegion(), juce::Range<int>(0, shown.length()));
        EXPECT_FLOAT_EQ(editor->getFont().getHeight(), 12.0f);
        EXPECT_EQ(editor->getJustificationType(), juce::Justification(juce::Justification::centred));

        // The editor's bounds follow the chip: 80 × 24 gives 76 × 20 at (2, 2).
        c.chip.setSize(80, 24);
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(2, 2, 76, 20)) << "follows the chip's size";

        // Typing replaces the selection.
        editor->insertTextAtCaret("5");
        EXPECT_EQ(editor->getText(), "5");
    }

    enum class Close
    {
        returnKey,
        escapeKey,
        focusLoss,
        fromOutside
    };

    struct EditCase
    {
        const char* typed;
        Close close;
        float expected; // plain; the starting 1.5 dB when nothing applies
        int gestures;
    };

    TEST(ValueChip, ReturnFocusLossOrTheOwnerApplyTypedTextEscapeAndBlankTextDoNot)
    {
        // "30" lies above lowGain's top of 12 dB and is clamped to it. Escape, empty or blank text
        // leave 1.5 with no gesture. Typing "1.5" over 1.5 changes nothing, so it opens no gesture
        // either.
        const EditCase cases[] = {
            { "6", Close::returnKey, 6.0f, 1 },       { "-3.5 dB", Close::focusLoss, -3.5f, 1 },
            { "4.25", Close::fromOutside, 4.25f, 1 }, { "30", Close::returnKey, 12.0f, 1 },
            { "6", Close::escapeKey, 1.5f, 0 },       { "", Close::returnKey, 1.5f, 0 },
            { "   ", Close::focusLoss, 1.5f, 0 },     { "1.5", Close::returnKey, 1.5f, 0 },
        };

        for (const auto& e : cases)
        {
            Chip c;
            test::setPlain(c.param, 1.5f);
            click(c.chip, middle);
            ASSERT_TRUE(c.chip.isEditing());
            auto* editor = c.chip.getEditor();
            editor->insertTextAtCaret(e.typed);

            // Made after typing, so it counts only the gestures that closing causes.
            const GestureCounter gestures(c.param);
            // A SafePointer turns null if the editor is deleted, which lets the check below tell
            // whether closing deleted it at once.
            const juce::Component::SafePointer<juce::TextEditor> closing(editor);
            switch (e.close)
            {
            case Close::returnKey:
                c.chip.textEditorReturnKeyPressed(*editor);
                break;
            case Close::escapeKey:
                c.chip.textEditorEscapeKeyPressed(*editor);
                break;
            case Close::focusLoss:
                c.chip.textEditorFocusLost(*editor);
                break;
            case Close::fromOutside:
                c.chip.commitPendingEdit();
                break;
            }

            // The Close value is printed as its position in the enum, 0 to 3.
            const auto label = juce::String("'") + e.typed + "', close " + juce::String((int)e.close);
            EXPECT_FLOAT_EQ(test::plain(c.param), e.expected) << label;
            EXPECT_EQ(gestures.begun, e.gestures) << label;
            EXPECT_EQ(gestures.ended, e.gestures) << label;
            EXPECT_FALSE(c.chip.isEditing()) << label;
            EXPECT_EQ(c.chip.getNumChildComponents(), 0) << label << ": the closed editor is off the chip";
            // Closing runs inside the editor's own callbacks: it must outlive them.
            EXPECT_NE(closing.getComponent(), nullptr) << label << ": deleted later, not at once";
        }
    }

    TEST(ValueChip, TypedValuesAndResetsJoinTheOpenUndoStep)
    {
        for (const bool typed : { true, false })
        {
            Chip c;
            auto& st = c.p.stateManager;
            // The transaction opened here is the one the chip's change must join.
            st.undoManager.beginNewTransaction();
            test::setPlain(c.param, 2.0f);
            test::flush(st);

            if (typed)
            {
                click(c.chip, middle);
                c.chip.getEditor()->insertTextAtCaret("7");
                c.chip.textEditorReturnKeyPressed(*c.chip.getEditor());
                EXPECT_FLOAT_EQ(test::plain(c.param), 7.0f);
            }
            else
            {
                // A double-click resets the parameter to its default, which for lowGain is 0 dB.
                c.chip.mouseDoubleClick(test::mouseEvent(c.chip, middle, middle, {}, 2));
                EXPECT_FLOAT_EQ(test::plain(c.param), 0.0f) << "the default";
            }
            test::flush(st);

            // One undo goes past both the typed or reset value and the 2.0 before it, back to 0,
            // and leaves nothing to undo. So the chip's change joined the open transaction and did
            // not start one of its own.
            st.undoManager.undo();
            EXPECT_FLOAT_EQ(test::plain(c.param), 0.0f) << (typed ? "typed" : "reset");
            EXPECT_FALSE(st.undoManager.canUndo()) << (typed ? "typed" : "reset");
        }
    }

    struct SlopCase
    {
        float dx, dy;
        bool drags;
    };

    TEST(ValueChip, MovementUpToThreePixelsIsAClick)
    {
        // The limit lies between 3.4 and 3.6 px of straight-line distance: (2, 2), about 2.83 px,
        // is a click, and (3, 3), about 4.24 px, is a drag. Direction does not matter.
        const SlopCase cases[] = {
            { 0, 3, false },    { 3, 0, false }, { 2, 2, false }, { 0, -3.4f, false },
            { 0, -3.6f, true }, { 3, 3, true },  { 0, -4, true }, { -5, 0, true },
        };
        for (const auto& s : cases)
        {
            Chip c;
            const GestureCounter gestures(c.param);
            drag(c.chip, middle, { s.dx, s.dy });

            const auto label = juce::String(s.dx) + ", " + juce::String(s.dy);
            EXPECT_EQ(c.chip.isEditing(), !s.drags) << label;
            EXPECT_EQ(gestures.begun, s.drags ? 1 : 0) << label;
            EXPECT_EQ(gestures.ended, s.drags ? 1 : 0) << label;
        }
    }

    struct RangeCase
    {
        const char* id;
        float dy;
        bool shift;
        float normalised;
    };

    // Each case starts at normalised 0.5. Moving up raises the value; 220 px spans the whole
    // range, or 900 px with Shift. Beyond the ends the value is clamped: −400 px gives 1.0.
    TEST(ValueChip, DragCoversTheRangeIn220PixelsOr900WithShift)
    {
        const RangeCase cases[] = {
            { Ids::lowGain, -110, false, 1.0f },
            { Ids::lowGain, 110, false, 0.0f },
            { Ids::lowGain, -55, false, 0.75f },
            { Ids::lowGain, -110, true, 0.5f + 110.0f / 900.0f },
            { Ids::lowGain, 45, true, 0.5f - 45.0f / 900.0f },
            { Ids::lowGain, -400, false, 1.0f },
            { Ids::lowGain, -1000, true, 1.0f },
            { Ids::midFreq, -55, false, 0.75f }, // in normalised steps, whatever the skew
            { Ids::hpf, 30, true, 0.5f - 30.0f / 900.0f },
        };
        for (const auto& r : cases)
        {
            Chip c(r.id);
            // Setting the value in normalised terms puts every parameter at mid-range, whatever
            // its skew.
            c.param.setValueNotifyingHost(0.5f);
            const float start = c.param.getValue();
            const auto mods = r.shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
            drag(c.chip, middle, { 0.0f, r.dy }, mods);

            const auto label = juce::String(r.id) + " " + juce::String(r.dy) + (r.shift ? " with Shift" : "");
            // The expected value is start + (normalised − 0.5), snapped to the parameter's steps.
            // For −110 px with Shift that is 0.5 + 110/900, about 0.622.
            EXPECT_NEAR(test::plain(c.param), test::snapped(c.param, start - 0.5f + r.normalised), 1e-3f) << label;
            EXPECT_FALSE(c.chip.isEditing()) << label;
        }
    }

    TEST(ValueChip, DragIsOneGestureAndOneUndoStepWithTheAccentOutlineMeanwhile)
    {
        Chip c;
        auto& st = c.p.stateManager;
        st.undoManager.beginNewTransaction();
        test::setPlain(c.param, 3.0f);
        test::flush(st);

        const GestureCounter gestures(c.param);
        c.chip.mouseDown(test::mouseEvent(c.chip, middle, middle));
        // 2 px up is still within the click limit, so there is no highlight and no gesture yet.
        c.chip.mouseDrag(test::mouseEvent(c.chip, middle.translated(0, -2), middle));
        EXPECT_FALSE(c.chip.isHighlighted()) << "still a click";
        // 10 to 50 px up is past the limit, so the outline stays highlighted at each step.
        for (int up = 10; up <= 50; up += 10)
        {
            c.chip.mouseDrag(test::mouseEvent(c.chip, middle.translated(0.0f, (float)-up), middle));
            test::flush(st);
            EXPECT_TRUE(c.chip.isHighlighted());
        }
        c.chip.mouseUp(test::mouseEvent(c.chip, middle.translated(0, -50), middle));
        EXPECT_FALSE(c.chip.isHighlighted());

        EXPECT_EQ(gestures.begun, 1);
        EXPECT_EQ(gestures.ended, 1);
        // lowGain spans −12 to +12 dB. Its start of 3 dB is normalised (3 + 12)/24 = 0.625; adding
        // 50/220 ≈ 0.227 gives 0.852, about 8.45 dB.
        EXPECT_NEAR(test::plain(c.param), -12.0f + 24.0f * (0.625f + 50.0f / 220.0f), 0.006f);
        st.undoManager.undo();
        EXPECT_FLOAT_EQ(test::plain(c.param), 3.0f) << "the whole drag is one step";
        // The second undo returns to 0 dB, the value from before setPlain(3), which was a step of
        // its own.
        st.undoManager.undo();
        EXPECT_FLOAT_EQ(test::plain(c.param), 0.0f) << "the edit before it is another";

        // The next press starts afresh: a click, not the end of another drag.
        click(c.chip, middle);
        EXPECT_TRUE(c.chip.isEditing());
        EXPECT_EQ(gestures.ended, 1);
    }

    TEST(ValueChip, RimStaysInertWhileTheEditorIsOpen)
    {
        Chip c;
        test::setPlain(c.param, 1.0f);
        click(c.chip, middle);
        auto* editor = c.chip.getEditor();
        ASSERT_NE(editor, nullptr);
        editor->insertTextAtCaret("-7");

        const GestureCounter gestures(c.param);
        // While the editor is open, clicks, drags and double-clicks on the rim open no gesture and
        // leave both the value and the typed text alone.
        click(c.chip, rim);
        drag(c.chip, rim, { 0.0f, -60.0f });
        c.chip.mouseDoubleClick(test::mouseEvent(c.chip, rim, rim, {}, 2));

        ASSERT_EQ(c.chip.getEditor(), editor) << "the same editor stays open";
        EXPECT_EQ(editor->getText(), "-7") << "with what was typed";
        EXPECT_EQ(gestures.begun, 0);
        EXPECT_FLOAT_EQ(test::plain(c.param), 1.0f);

        c.chip.textEditorReturnKeyPressed(*editor);
        EXPECT_FLOAT_EQ(test::plain(c.param), -7.0f);
    }

    TEST(ValueChip, TheOwnerCanAskAboutAndCommitAnOpenEditor)
    {
        Chip c;
        juce::Component elsewhere;
        const GestureCounter gestures(c.param);

        // With no editor open, commitPendingEdit does nothing.
        c.chip.commitPendingEdit();
        EXPECT_EQ(gestures.begun, 0) << "nothing open, nothing applied";
        EXPECT_FALSE(c.chip.isInsideEditor(&c.chip));

        click(c.chip, middle);
        auto* editor = c.chip.getEditor();
        ASSERT_NE(editor, nullptr);
        // The editor must have a child, because isInsideEditor counts the editor's descendants as
        // inside, not just the editor itself.
        ASSERT_GT(editor->getNumChildComponents(), 0);
        const std::pair<const juce::Component*, bool> cases[] = {
            { editor, true },   { editor->getChildComponent(0), true }, { &c.chip, false }, { &elsewhere, false },
            { nullptr, false },
        };
        for (const auto& [component, inside] : cases)
            EXPECT_EQ(c.chip.isInsideEditor(component), inside) << (component ? component->getName() : "null");

        editor->insertTextAtCaret("-2");
        c.chip.commitPendingEdit();
        EXPECT_FALSE(c.chip.isEditing());
        EXPECT_FLOAT_EQ(test::plain(c.param), -2.0f);
        EXPECT_EQ(gestures.begun, 1);
        EXPECT_FALSE(c.chip.isInsideEditor(editor)) << "closed";

        c.chip.commitPendingEdit();
        EXPECT_EQ(gestures.begun, 1) << "a second call finds nothing open";
    }

    TEST(ValueChip, MissingParameterDisablesIt)
    {
        Processor p;
        // An unknown id leaves the chip disabled. With an empty tooltip, no qoTooltip property is
        // set.
        ValueChip chip(p.stateManager, "noSuchParameter", theme, {});
        chip.setSize(64, 20);
        EXPECT_FALSE(chip.isEnabled());
        EXPECT_FALSE(chip.getProperties().contains("qoTooltip"));

        // Clicks, drags and double-clicks on the disabled chip never open an editor.
        click(chip, middle);
        drag(chip, middle, { 0, -40 });
        chip.mouseDoubleClick(test::mouseEvent(chip, middle, middle, {}, 2));
        EXPECT_FALSE(chip.isEditing());

        // Painted at scale 2.0. The centre must show theme.surface, and the inner area must have
        // no pixels within 60 of textPrimary.
        Canvas canvas(64, 20, 2.0f, theme.bg0);
        chip.paintEntireComponent(canvas.g(), false);
        EXPECT_TRUE(Canvas::near(canvas.at(32, 10), theme.surface)) << "an empty pill";
        EXPECT_EQ(canvas.count({ 4, 3, 56, 14 }, theme.textPrimary, 60), 0) << "no text";
    }

    TEST(ValueChip, ValueTextsFitTheChip)
    {
        // The value font of a 20-pixel chip, and the editor's; text keeps clear of the round ends.
        const auto valueFont = Typography::bodyFont(18.0f * 0.68f);
        const auto editorFont = Typography::bodyFont(12.0f);
        Processor p;
        for (const auto* id : { Ids::hpf, Ids::lowGain, Ids::midGain, Ids::midFreq, Ids::highGain })
        {
            auto* param = p.stateManager.parameterFor(id);
            // The samples include both ends of the normalised range and points just inside them,
            // where the texts differ most.
            for (const float v : { 0.0f, 0.013f, 0.37f, 0.5f, 0.71f, 0.999f, 1.0f })
            {
                param->setValueNotifyingHost(v);
                const auto text = param->getCurrentValueAsText();
                // The value text must fit in 62 − 12 = 50 px; the editor's text must fit in 60 − 8
                // = 52 px.
                EXPECT_LE(FontShim::textWidth(valueFont, text), 62.0f - 12.0f) << id << ": " << text;
                EXPECT_LE(FontShim::textWidth(editorFont, text), 60.0f - 8.0f) << id << ": " << text;
            }
        }
    }

} // namespace
} // namespace qo::gui
