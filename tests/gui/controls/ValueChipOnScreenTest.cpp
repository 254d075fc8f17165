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
// Below, after everything of JUCE's. Both ask the X server on a connection of their own: a reply
// read on JUCE's would leave the events read with it unseen in Xlib's queue.
/** Sets the X input focus to window's peer at the server's current time, as a window manager
    does; whether window's peer holds it now (a window not mapped yet cannot take it). */
bool takeInputAsAWindowManager(juce::Component& window);
/** Whether window's peer holds the X input focus. */
bool holdsInput(juce::Component& window);
/** Sends window's peer an X event that JUCE ignores, so that JUCE reads its connection and handles
    the events a reply has left waiting in Xlib's queue (JUCE waits for its socket alone). */
void sendNoOpEvent(juce::Component& window);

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
        bool clamped = false;          // beyond the range: set to its end, and flashed as a refusal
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
            { Ids::lowGain, -7.5f, "30", 12.0f, true },
            { Ids::hpf, 180.0f, "-4.5 dB", refused },
            { Ids::hpf, 180.0f, "none", refused },
            { Ids::hpf, 180.0f, "20 Hz", 20.0f }, // where the chip shows "off"
            { Ids::hpf, 180.0f, "Off", 20.0f },
            { Ids::hpf, 180.0f, "0,1k", 100.0f },
            { Ids::midFreq, 2500.0f, "1,5 kHz", 1500.0f },
            { Ids::midFreq, 1000.0f, "1.5", 1500.0f }, // in the unit shown, "1.0 kHz"
            { Ids::midFreq, 1000.0f, "0", 200.0f, true },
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
            EXPECT_EQ(s.chip.isShowingRefusal(), !c.expected || c.clamped) << label;

            if (c.expected && !c.clamped)
                continue;

            // The refusal shows on the outline for a moment, then the chip looks as before.
            if (juce::String(c.typed) == "abc")
                for (const float scale : { 1.0f, 1.25f, 2.0f })
                    render(s.chip, scale).save("chip-refused@" + juce::String(scale));
            EXPECT_GT(rimPixels(render(s.chip, 2.0f), theme.clip), 20) << label;
            ASSERT_TRUE(qo::test::dispatchUntil([&] { return !s.chip.isShowingRefusal(); })) << label;
            EXPECT_EQ(rimPixels(render(s.chip, 2.0f), theme.clip), 0) << label;
            EXPECT_GT(rimPixels(render(s.chip, 2.0f), theme.surfaceStroke), 20) << label;
            EXPECT_FLOAT_EQ(test::plain(s.param), c.expected.value_or(before)) << label;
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

    /** A window of the "host" beside the chip's, which the window manager hands the system's
        keyboard input on a click, as it does the host window the editor sits in. */
    struct HostWindow
    {
        HostWindow()
        {
            window.setBounds(400, 16, 120, 80);
            window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
            window.setVisible(true);
        }

        ~HostWindow() { window.removeFromDesktop(); }

        /** Takes the input from the chip's window, as a window manager does; waits until JUCE
            has heard of it. */
        bool takeInputFrom(juce::Component& chip)
        {
            // JUCE must have heard the chip's window get the input, or it would not hear it go.
            sendNoOpEvent(chip);
            OnScreen::dispatchPending();
            return qo::test::dispatchUntil([&] { return takeInputAsAWindowManager(window); }) &&
                   qo::test::dispatchUntil([&] { return !chip.hasKeyboardFocus(true); });
        }

        juce::Component window;
    };

    /** Where a click puts the caret in front of character index of the open field. */
    juce::Point<float> inFrontOf(juce::TextEditor& field, int index)
    {
        return field.getCaretRectangleForCharIndex(index).getCentre().toFloat();
    }

    TEST(ValueChipOnScreen, AClickInTheOpenFieldPlacesTheCaretThoughTheHostTookTheKeysForIt)
    {
        // Window managers hand the host window the keyboard input on every click in it, the click
        // into the field included.
        for (const bool hostTakesInput : { false, true })
        {
            const auto label = hostTakesInput ? "the host took the input first" : "the window kept the input";
            ChipOnScreen s(Ids::lowGain);
            ASSERT_TRUE(s.screen->isShowing()) << "no X display: run under xvfb-run, as ctest does";
            HostWindow host;
            test::setPlain(s.param, 1.5f);
            const GestureCounter gestures(s.param);

            s.screen->click(s.chip, middle);
            ASSERT_TRUE(s.chip.isEditing()) << label;
            auto& field = *s.chip.getEditor();
            ASSERT_EQ(field.getText(), "1.5 dB") << label;
            ASSERT_TRUE(qo::test::dispatchUntil([&] { return holdsInput(s.chip); }))
                << label << ": the open field takes the window's input";
            if (hostTakesInput)
            {
                ASSERT_TRUE(host.takeInputFrom(s.chip)) << label;
            }
            OnScreen::dispatchPending();
            ASSERT_EQ(s.chip.getEditor(), &field) << label << ": the field waits for its window";

            s.screen->click(field, inFrontOf(field, 1));
            ASSERT_EQ(s.chip.getEditor(), &field) << label << ": the click keeps the field open";
            EXPECT_TRUE(field.hasKeyboardFocus(true)) << label;
            EXPECT_TRUE(qo::test::dispatchUntil([&] { return holdsInput(s.chip); }))
                << label << ": the window has the keys again";
            EXPECT_TRUE(field.getHighlightedRegion().isEmpty()) << label;
            EXPECT_EQ(field.getCaretPosition(), 1) << label;

            type(*s.screen, "0");
            EXPECT_EQ(field.getText(), "10.5 dB") << label;
            press(*s.screen, juce::KeyPress::returnKey, '\r');
            ASSERT_TRUE(qo::test::dispatchUntil([&] { return !s.chip.isEditing(); })) << label;
            EXPECT_FLOAT_EQ(test::plain(s.param), 10.5f) << label;
            EXPECT_EQ(gestures.begun, 1) << label;
            EXPECT_EQ(gestures.ended, 1) << label;
        }
    }

    enum class Pair
    {
        onIdleChip,          // the first click opens the field, the second lands in it
        onIdleChipHostTakes, // the same, the host taking the input before the second press
        inOpenField,         // a double-click in a field that was open before it
    };

    TEST(ValueChipOnScreen, ADoubleClickOnTheChipResetsTheDefaultOneInTheFieldSelectsAWord)
    {
        const std::pair<Pair, const char*> pairs[] = {
            { Pair::onIdleChip, "double-click on the chip" },
            { Pair::onIdleChipHostTakes, "double-click on the chip, the host taking the input between" },
            { Pair::inOpenField, "double-click in the open field" },
        };

        for (const auto& [pair, label] : pairs)
        {
            ChipOnScreen s(Ids::lowGain);
            ASSERT_TRUE(s.screen->isShowing()) << "no X display: run under xvfb-run, as ctest does";
            HostWindow host;
            test::setPlain(s.param, 1.5f);
            const GestureCounter gestures(s.param);

            if (pair == Pair::inOpenField)
            {
                s.screen->click(s.chip, middle);
                ASSERT_TRUE(s.chip.isEditing()) << label;
                auto& field = *s.chip.getEditor();
                s.screen->doubleClick(field, inFrontOf(field, 5));
                ASSERT_EQ(s.chip.getEditor(), &field) << label;
                EXPECT_EQ(field.getHighlightedText(), "dB") << label;
                EXPECT_FLOAT_EQ(test::plain(s.param), 1.5f) << label;
                EXPECT_EQ(gestures.begun, 0) << label;
                continue;
            }

            // The second click follows the first within the double-click interval.
            s.screen->click(s.chip, middle);
            ASSERT_TRUE(s.chip.isEditing()) << label;
            auto& field = *s.chip.getEditor();
            if (pair == Pair::onIdleChipHostTakes)
            {
                ASSERT_TRUE(host.takeInputFrom(s.chip)) << label;
            }
            const auto at = field.getLocalPoint(&s.chip, middle);
            s.screen->press(field, at);
            s.screen->release(field, at);

            EXPECT_TRUE(qo::test::dispatchUntil([&] { return !s.chip.isEditing(); })) << label << ": no field stays";
            EXPECT_FLOAT_EQ(test::plain(s.param), 0.0f) << label << ": the default";
            EXPECT_EQ(gestures.begun, 1) << label;
            EXPECT_EQ(gestures.ended, 1) << label;
            EXPECT_FALSE(s.chip.isShowingRefusal()) << label;
        }
    }

} // namespace
} // namespace qo::gui

// After everything of JUCE's: Xlib's macros (KeyPress, None, Bool...) would break its headers.
#include <X11/Xlib.h>

namespace
{
::Window windowOf(juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (::Window)(juce::pointer_sized_uint)peer->getNativeHandle() : 0;
}

::Window focusOn(::Display* display)
{
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    return focused;
}
} // namespace

bool qo::gui::takeInputAsAWindowManager(juce::Component& window)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XSetInputFocus(display, windowOf(window), RevertToParent, CurrentTime);
    XSync(display, False);
    const bool held = focusOn(display) == windowOf(window);
    XCloseDisplay(display);
    return held;
}

bool qo::gui::holdsInput(juce::Component& window)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const bool held = focusOn(display) == windowOf(window);
    XCloseDisplay(display);
    return held;
}

void qo::gui::sendNoOpEvent(juce::Component& window)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowOf(window);
    event.xclient.message_type = XInternAtom(display, "QO_TEST_NO_OP", False);
    event.xclient.format = 32;
    XSendEvent(display, windowOf(window), False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}
