/*
 * Tests a tooltip layer that starts hidden, stays on top and lets mouse clicks pass through, then
 * shows a themed label for a control after a delay or at once in help mode. Each test builds a
 * Root laid out like the editor and calls showFor and requestHide. It then fires the layer's timer
 * by calling timerCallback directly instead of waiting. It reads visibility, shown text, box and
 * the pending period through the pending helper. HeldButton fakes a held mouse button in JUCE's
 * global modifier state, so it must stay scoped. Render tests paint the root into a test Canvas
 * and compare pixels with the theme's colours.
 */
#include "gui/frame/TooltipLayer.h"
#include "../Canvas.h"
#include "gui/FontShim.h"
#include "gui/qo_Typography.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace qo::gui
{
namespace
{
    using test::Canvas;

    // Shared by every test. The render checks compare pixels against its bg0, surface,
    // surfaceStroke and textSecondary.
    const Theme theme = makeTheme(juce::Colour(0xff9333b8));

    // The wrapping test relies on this text measuring under 232 units on one line, so that it
    // needs no wrap.
    const juce::String midFreqTip{ "Mid Freq: Mittenfrequenz 200 Hz - 8 kHz" };
    const juce::String bypassTip{ "bypass: plugin klanglos durchschleifen" };
    const juce::String lowTip{ "Low: Low-Shelf 100 Hz, -12 bis +12 dB" };

    /** The editor's scaled root, 640 by 496, with the controls of the equaliser's frame at their
        places: a knob row inside the content area (which starts 56 units down) and the bypass
        toggle in the bottom bar. Paints the window background so that renders look as in use. */
    struct Root : juce::Component
    {
        // Child bounds are relative to their parents, so the root positions used later follow from
        // these numbers: midFreqKnob's top is 56 + 240 = 296, and bypassToggle's top is 452 + 8 =
        // 460.
        Root()
        {
            setBounds(0, 0, 640, 496);
            content.setBounds(0, 56, 640, 396);
            bottomBar.setBounds(0, 452, 640, 44);
            lowKnob.setBounds(166, 240, 96, 140);
            midFreqKnob.setBounds(378, 240, 96, 140);
            bypassToggle.setBounds(14, 8, 28, 28);
            content.addAndMakeVisible(lowKnob);
            content.addAndMakeVisible(midFreqKnob);
            bottomBar.addAndMakeVisible(bypassToggle);
            addAndMakeVisible(content);
            addAndMakeVisible(bottomBar);
            // Added without being made visible, so the layer begins hidden and only shows once it
            // is asked to.
            addChildComponent(layer);
            setVisible(true);
        }

        void paint(juce::Graphics& g) override { g.fillAll(theme.bg0); }

        juce::Component content, bottomBar, lowKnob, midFreqKnob, bypassToggle;
        TooltipLayer layer{ theme };
    };

    /** Holds the left mouse button down, as the windowing system would report it, for its life. */
    struct HeldButton
    {
        HeldButton()
        {
            // Sets the process-wide modifier state that the layer reads, so the state leaks into
            // later tests unless the destructor runs.
            juce::ModifierKeys::currentModifiers =
                juce::ModifierKeys::currentModifiers.withFlags(juce::ModifierKeys::leftButtonModifier);
        }
        ~HeldButton()
        {
            // Clears every mouse button, not only the left one.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        }
    };

    /** Where the pending timer stands: its period, or nothing when none runs. */
    std::optional<int> pending(TooltipLayer& layer)
    {
        // Separates "no timer" from the periods the tests expect: 350 before showing, 120 before
        // hiding and 200 while a button is held.
        if (!layer.isTimerRunning())
            return std::nullopt;
        return layer.getTimerInterval();
    }

    TEST(TooltipLayer, IsCreatedHiddenOnTopAndTransparentToTheMouse)
    {
        // Built on its own, without a Root, so these are the layer's defaults before any parent or
        // call changes them.
        const TooltipLayer layer(theme);
        EXPECT_FALSE(layer.isVisible());
        EXPECT_TRUE(layer.isAlwaysOnTop());
        bool clicksSelf = true, clicksChildren = true;
        layer.getInterceptsMouseClicks(clicksSelf, clicksChildren);
        EXPECT_FALSE(clicksSelf);
        EXPECT_FALSE(clicksChildren);
    }

    TEST(TooltipLayer, LooksOneLevelUpForTheText)
    {
        juce::Component control, child, grandchild, ownChild, emptyChild;
        control.addChildComponent(child);
        child.addChildComponent(grandchild);
        control.addChildComponent(ownChild);
        control.addChildComponent(emptyChild);
        // The children below set the literal "qoTooltip" key, so the "own" case passes only if
        // propertyKey has that same value.
        control.getProperties().set(TooltipLayer::propertyKey, lowTip);
        ownChild.getProperties().set("qoTooltip", "own");
        emptyChild.getProperties().set("qoTooltip", "");

        // The lookup climbs at most one parent: child inherits lowTip and grandchild, two levels
        // down, gets nothing. A non-empty own text wins, and an empty own text falls back to the
        // parent's.
        const std::pair<const juce::Component*, juce::String> cases[] = {
            { &control, lowTip }, { &child, lowTip },      { &grandchild, "" },
            { &ownChild, "own" }, { &emptyChild, lowTip },
        };
        for (const auto& [component, expected] : cases)
            EXPECT_EQ(TooltipLayer::lookupText(*component), expected) << expected;

        const juce::Component orphan;
        // A component with no parent and no property yields an empty string rather than failing.
        EXPECT_EQ(TooltipLayer::lookupText(orphan), "");
    }

    TEST(TooltipLayer, ShowsAfterTheShowDelayAndHidesAfterTheHideDelay)
    {
        Root root;
        auto& layer = root.layer;

        // The show waits on a timer; showFor alone never makes the layer visible here.
        layer.showFor(root.midFreqKnob, midFreqTip);
        EXPECT_FALSE(layer.isVisible());
        EXPECT_EQ(pending(layer), 350);

        // Stands in for the timer firing. Afterwards the layer is visible and the timer has
        // stopped, so no further tick is due.
        layer.timerCallback();
        EXPECT_TRUE(layer.isVisible());
        EXPECT_EQ(layer.getShownText(), midFreqTip);
        EXPECT_EQ(pending(layer), std::nullopt);

        // Hiding is delayed too, and the label stays up until the 120 ms tick.
        layer.requestHide();
        EXPECT_TRUE(layer.isVisible());
        EXPECT_EQ(pending(layer), 120);

        layer.timerCallback();
        EXPECT_FALSE(layer.isVisible());
        EXPECT_EQ(pending(layer), std::nullopt);
    }

    TEST(TooltipLayer, LeavingBeforeTheDelayShowsNothing)
    {
        Root root;
        auto& layer = root.layer;

        // Leaving before the show delay replaces the 350 ms show timer with the 120 ms hide timer.
        // When that fires, nothing was shown and the text stays empty.
        layer.showFor(root.lowKnob, lowTip);
        layer.requestHide();
        EXPECT_EQ(pending(layer), 120);
        layer.timerCallback();
        EXPECT_FALSE(layer.isVisible());
        EXPECT_EQ(layer.getShownText(), "");
        EXPECT_EQ(pending(layer), std::nullopt);
    }

    TEST(TooltipLayer, WaitsWhileAMouseButtonIsHeld)
    {
        Root root;
        auto& layer = root.layer;
        layer.showFor(root.midFreqKnob, midFreqTip);
        {
            const HeldButton held;
            // While the button is held, each tick re-arms a 200 ms retry instead of showing, and
            // the retry repeats as long as the press lasts.
            for (int tick = 0; tick < 3; ++tick)
            {
                layer.timerCallback();
                EXPECT_FALSE(layer.isVisible()) << tick;
                EXPECT_EQ(pending(layer), 200) << tick;
            }
        }
        // With the button released, the next retry shows the tooltip.
        layer.timerCallback();
        EXPECT_TRUE(layer.isVisible());
        EXPECT_EQ(pending(layer), std::nullopt);

        // A press hides the tooltip; it stays hidden until the mouse enters a control again.
        layer.requestHide();
        layer.timerCallback();
        EXPECT_FALSE(layer.isVisible());
        EXPECT_EQ(pending(layer), std::nullopt);
    }

    TEST(TooltipLayer, MovingToAnotherControlWhileVisibleShowsAtOnce)
    {
        Root root;
        auto& layer = root.layer;
        layer.showFor(root.lowKnob, lowTip);
        layer.timerCallback();
        const auto first = layer.getBox();

        layer.requestHide(); // leaving the first knob
        // With a label already up, showFor shows the new text at once and cancels the hide that
        // requestHide had queued.
        layer.showFor(root.midFreqKnob, midFreqTip);
        EXPECT_TRUE(layer.isVisible());
        EXPECT_EQ(layer.getShownText(), midFreqTip);
        EXPECT_EQ(pending(layer), std::nullopt); // the pending hide is gone too
        // Both knobs share top 240 and height 140, so the box keeps its y. Their left edges differ
        // by 378 - 166 = 212, so the box moves well over 150 to the right.
        EXPECT_EQ(layer.getBox().getY(), first.getY());
        EXPECT_GT(layer.getBox().getX(), first.getX() + 150);
    }

    TEST(TooltipLayer, HelpModeShowsAtOnceAndHidesWhenSwitchedOff)
    {
        Root root;
        auto& layer = root.layer;
        EXPECT_FALSE(layer.isInstant());

        // Help mode skips the show delay, so showFor makes the layer visible without any tick.
        layer.toggleInstant();
        EXPECT_TRUE(layer.isInstant());
        layer.showFor(root.lowKnob, lowTip);
        EXPECT_TRUE(layer.isVisible());
        EXPECT_EQ(pending(layer), std::nullopt);

        layer.requestHide();
        // Switching help mode off hides the label straight away, and no timer is left running.
        layer.toggleInstant();
        EXPECT_FALSE(layer.isInstant());
        EXPECT_FALSE(layer.isVisible());
        EXPECT_EQ(pending(layer), std::nullopt);

        layer.showFor(root.lowKnob, lowTip);
        EXPECT_FALSE(layer.isVisible());
        EXPECT_EQ(pending(layer), 350);
    }

    TEST(TooltipLayer, ADeletedTargetChangesNothing)
    {
        // Runs once from a hidden layer and once from a visible one, because a deleted target must
        // leave either state unchanged.
        for (const bool visibleBefore : { false, true })
        {
            Root root;
            auto& layer = root.layer;
            if (visibleBefore)
            {
                layer.showFor(root.lowKnob, lowTip);
                layer.timerCallback();
            }
            const auto bounds = layer.getBounds();
            const auto shown = layer.getShownText();

            auto doomed = std::make_unique<juce::Component>();
            doomed->setBounds(400, 100, 40, 40);
            root.content.addAndMakeVisible(*doomed);
            {
                // While a button is held even a visible layer waits, so the show is pending.
                const HeldButton held;
                layer.showFor(*doomed, "weg");
            }
            // The target is destroyed while its show is pending. The next tick must notice this
            // and leave bounds, text and visibility as they were, with the timer stopped.
            doomed.reset();
            layer.timerCallback();

            EXPECT_EQ(layer.isVisible(), visibleBefore);
            EXPECT_EQ(layer.getBounds(), bounds);
            EXPECT_EQ(layer.getShownText(), shown);
            EXPECT_EQ(pending(layer), std::nullopt);
        }
    }

    TEST(TooltipLayer, SitsBelowTheControlOrAboveItAndKeepsInsideTheWindow)
    {
        Root root;
        juce::Component rightEdge, tall;
        rightEdge.setBounds(610, 100, 28, 28);
        tall.setBounds(300, 10, 20, 480);
        root.addAndMakeVisible(rightEdge);
        root.addAndMakeVisible(tall);

        enum class X
        {
            centred,
            left,
            right
        };
        enum class Y
        {
            below,
            above,
            top
        };
        struct Case
        {
            const char* what;
            juce::Component& control;
            juce::Rectangle<int> inRoot; // the control's bounds in the root
            X x;
            Y y;
        };
        // Worked numbers for a window of 640 by 496 with a 4-unit gap and a 2-unit margin. The mid
        // knob's bottom is 436, so the box top is 440. The toggle spans 460 to 488, leaving no
        // room below, so the box bottom is 456. A box centred on the toggle would pass x = 0, so
        // it is pinned at 2. The right-edge control pins the box's right edge at 638. The tall
        // control spans 10 to 490, so the box falls back to y = 2.
        const Case cases[] = {
            { "mid freq knob", root.midFreqKnob, { 378, 296, 96, 140 }, X::centred, Y::below },
            { "bypass toggle", root.bypassToggle, { 14, 460, 28, 28 }, X::left, Y::above },
            { "right edge", rightEdge, { 610, 100, 28, 28 }, X::right, Y::below },
            { "room neither below nor above", tall, { 300, 10, 20, 480 }, X::centred, Y::top },
        };

        auto& layer = root.layer;
        // Help mode makes each showFor show at once, so no timer ticks are needed between cases.
        layer.toggleInstant();
        for (const auto& c : cases)
        {
            layer.showFor(c.control, bypassTip);
            const auto box = layer.getBox();
            ASSERT_TRUE(layer.isVisible()) << c.what;

            switch (c.x)
            {
            case X::centred:
                EXPECT_EQ(box.getX(), c.inRoot.getCentreX() - box.getWidth() / 2) << c.what;
                break;
            case X::left:
                EXPECT_EQ(box.getX(), 2) << c.what;
                break;
            case X::right:
                EXPECT_EQ(box.getRight(), 638) << c.what;
                break;
            }
            switch (c.y)
            {
            case Y::below:
                EXPECT_EQ(box.getY(), c.inRoot.getBottom() + 4) << c.what;
                break;
            case Y::above:
                EXPECT_EQ(box.getBottom(), c.inRoot.getY() - 4) << c.what;
                break;
            case Y::top:
                EXPECT_EQ(box.getY(), 2) << c.what;
                break;
            }
        }
    }

    /** A text of repeated German words at least minWidth units wide in the tooltip's font. */
    juce::String textOfWidth(float minWidth)
    {
        // Appends one word at a time until the text is at least minWidth wide, so the result stays
        // below minWidth plus one word. The cases bound that range.
        const auto font = Typography::bodyFont(11.5f);
        juce::String text = "Glockenfilter";
        while (FontShim::textWidth(font, text) < minWidth)
            text << " Mittenfrequenz";
        return text;
    }

    TEST(TooltipLayer, WrapsAt240UnitsIntoAtMostThreeDrawnLines)
    {
        struct Case
        {
            const char* what;
            juce::String text;
            int height;
            int drawnLines;
            float atLeast, below; // the text's one-line width lies in [atLeast, below)
        };
        // The box is 268 wide when wrapped: 240 units of text plus 14 units of padding on each
        // side. Heights are 48, 48, 62 and 76, and the four-line text gets a 76-unit box while
        // only three lines are drawn.
        const Case cases[] = {
            { "one line", midFreqTip, 48, 1, 1.0f, 232.0f },
            { "two lines", textOfWidth(300.0f), 48, 2, 300.0f, 472.0f },
            { "three lines", textOfWidth(560.0f), 62, 3, 560.0f, 712.0f },
            { "four lines, three drawn", textOfWidth(760.0f), 76, 3, 760.0f, 950.0f },
        };

        for (const auto& c : cases)
        {
            const float width = FontShim::textWidth(Typography::bodyFont(11.5f), c.text);
            // Stops the case if the font measures the text outside its range, because the expected
            // height and line count would then not hold.
            ASSERT_GE(width, c.atLeast) << c.what;
            ASSERT_LT(width, c.below) << c.what;

            Root root;
            auto& layer = root.layer;
            layer.toggleInstant();
            layer.showFor(root.lowKnob, c.text);
            const auto box = layer.getBox();
            EXPECT_EQ(box.getHeight(), c.height) << c.what;
            // Under 232 units, the box shrinks to the text, and its width minus the 28 units of
            // padding must still hold the text. Above that, the width is fixed at 268.
            if (width < 232.0f)
                EXPECT_GE((float)box.getWidth() - 28.0f, width) << c.what << ": the text fits on its line";
            else
                EXPECT_EQ(box.getWidth(), 268) << c.what;

            // Count the bands of text ink in the box's text area, row by row.
            Canvas canvas(640, 496, 2.0f);
            root.paintEntireComponent(canvas.g(), false);
            const auto textArea = box.toFloat().reduced(14.0f, 10.0f);
            int bands = 0;
            bool inBand = false;
            // A band begins at a row with ink that follows a row without ink, so each drawn line
            // counts once. A tolerance of 40 lets anti-aliased text pixels count as ink.
            for (float y = textArea.getY(); y < textArea.getBottom(); y += 0.5f)
            {
                const bool ink = canvas.count(textArea.withY(y).withHeight(0.5f), theme.textSecondary, 40) > 0;
                bands += ink && !inBand ? 1 : 0;
                inBand = ink;
            }
            EXPECT_EQ(bands, c.drawnLines) << c.what;
        }
    }

    /** The largest brightness step between neighbouring physical pixels on the way from a to b. */
    float largestStep(const Canvas& canvas, juce::Point<float> a, juce::Point<float> b)
    {
        // Samples about one point per physical pixel. For example, 40 units at scale 2 give 80
        // steps. A distance under one pixel gives 0 steps and a result of 0.
        const int steps = (int)(a.getDistanceFrom(b) * canvas.scale());
        float largest = 0.0f;
        for (int i = 1; i <= steps; ++i)
        {
            const auto p0 = a + (b - a) * ((float)(i - 1) / (float)steps);
            const auto p1 = a + (b - a) * ((float)i / (float)steps);
            largest = std::max(largest,
                               std::abs(canvas.at(p1.x, p1.y).getBrightness() - canvas.at(p0.x, p0.y).getBrightness()));
        }
        return largest;
    }

    TEST(TooltipLayer, DrawsARoundedLabelWithASoftShadow)
    {
        struct Case
        {
            const char* name;
            juce::Rectangle<int> control;
            juce::String text;
        };
        const Case cases[] = {
            { "mid-freq", { 378, 296, 96, 140 }, midFreqTip },
            { "wrapped",
              { 250, 90, 96, 60 },
              "Glockenfilter: hebt oder senkt die Mitten um die eingestellte Frequenz, "
              "-12 bis +12 dB; Doppelklick setzt auf 0 dB zurueck" },
        };

        for (const auto& c : cases)
            for (const float scale : { 1.0f, 2.0f })
            {
                const auto label = juce::String(c.name) + " x" + juce::String(scale);
                Root root;
                juce::Component control;
                control.setBounds(c.control);
                root.addAndMakeVisible(control);
                auto& layer = root.layer;
                // Shown through the normal delay, not help mode, so the render is the one a user
                // sees after hovering.
                layer.showFor(control, c.text);
                layer.timerCallback();

                // The control's lower part and the tooltip, as the window shows them.
                const auto box = layer.getBox().toFloat();
                // Grows the box by 40 units on every side for the shadow and reaches 60 units
                // above it to include the control's lower part. The view is clipped to the root,
                // so it can be smaller near the window's edges.
                const auto view =
                    box.expanded(40.0f).withTop(box.getY() - 60.0f).getIntersection(root.getLocalBounds().toFloat());
                Canvas canvas((int)view.getWidth(), (int)view.getHeight(), scale);
                // Shifts drawing so that the view's top-left corner lands at canvas (0, 0). All
                // later reads use view-relative points.
                canvas.g().setOrigin(-view.getPosition().toInt());
                root.paintEntireComponent(canvas.g(), false);
                canvas.save("tooltip-" + juce::String(c.name) + "-x" + juce::String(scale));

                // The test takes the label's body to be the box inset by 6 units, leaving that
                // margin for the shadow.
                const auto body = box.reduced(6.0f) - view.getPosition();
                // This point is 8 units in from the corner, beyond the rounding, so it must read
                // as the fill colour. The next check reads the outline 0.2 units inside the left
                // edge.
                EXPECT_TRUE(Canvas::near(canvas.at(body.getX() + 8.0f, body.getY() + 3.0f), theme.surface)) << label;
                EXPECT_TRUE(Canvas::near(canvas.at(body.getX() + 0.2f, body.getCentreY()), theme.surfaceStroke, 40))
                    << label;
                EXPECT_GT(canvas.count(body.reduced(8.0f, 4.0f), theme.textSecondary, 40), 0) << label;

                // The shadow falls below the label more than above it, fades out into the window,
                // and has no edge of its own anywhere on the way.
                const auto below = canvas.at(body.getCentreX(), body.getBottom() + 3.0f);
                const auto above = canvas.at(body.getCentreX(), body.getY() - 3.0f);
                // The spot 3 units below the body must be darker than the spot 3 units above it by
                // more than 0.02 brightness. This shows that the shadow is offset downward.
                EXPECT_LT(below.getBrightness(), above.getBrightness() - 0.02f) << label;
                // The view's corner must be plain background, so the shadow has faded out before
                // it.
                EXPECT_TRUE(Canvas::near(canvas.at(1.0f, 1.0f), theme.bg0)) << label;

                // Limits the downward path to 40 units, or to what the clipped view still holds,
                // so every sample stays on the canvas.
                const float down = std::min(40.0f, view.getHeight() - body.getBottom() - 1.0f);
                // Paths run down from the bottom edge, right from the right edge and up from the
                // top edge. Each neighbouring-pixel step must stay under 0.025 brightness, so the
                // shadow shows no hard edge of its own.
                const std::pair<juce::Point<float>, juce::Point<float>> paths[] = {
                    { { body.getX() + 40.0f, body.getBottom() + 0.5f },
                      { body.getX() + 40.0f, body.getBottom() + down } },
                    { { body.getRight() + 0.5f, body.getY() + 18.0f },
                      { body.getRight() + 39.0f, body.getY() + 18.0f } },
                    { { body.getX() + 60.0f, body.getY() - 0.5f }, { body.getX() + 60.0f, body.getY() - 30.0f } },
                };
                for (const auto& [from, to] : paths)
                    EXPECT_LT(largestStep(canvas, from, to), 0.025f) << label << " from " << from.toString();
            }
    }
} // namespace
} // namespace qo::gui
