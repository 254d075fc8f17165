/*
 * Checks the themed LookAndFeel against one theme made from a single colour. It covers which
 * colour ids take theme colours and which keep the LookAndFeel_V4 defaults, and which font face
 * and height buttons, labels and popup menus get. The drawing tests paint text buttons, toggle
 * buttons, labels, popup menu items and rotary sliders onto a test Canvas, save each image under
 * the case name, then read it back. They sample single points with at and near, count pixels of an
 * expected colour inside an area, and require some regions to hold no paint.
 */
#include "gui/LookAndFeel.h"
#include "Canvas.h"
#include "gui/qo_Typography.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qo::gui
{
namespace
{
    using test::Canvas;

    // The one theme every test here uses; the expected colours come from its fields rather than
    // from literal values.
    const Theme theme = makeTheme(juce::Colour(0xff9333b8));
    constexpr float zoom = 3.0f; // text strokes a few physical pixels wide show their exact colour

    TEST(LookAndFeel, SetsTheThemeColoursAndKeepsTheRestOfTheV4Scheme)
    {
        const LookAndFeel lf(theme);
        // Each pair is a colour id and the colour the LookAndFeel must return for it; the ListBox
        // background is expected to be fully transparent, not a theme colour.
        const std::pair<int, juce::Colour> themed[] = {
            { juce::Label::textColourId, theme.textSecondary },
            { juce::TextButton::buttonColourId, theme.surface },
            { juce::TextButton::buttonOnColourId, theme.accentSoft },
            { juce::TextButton::textColourOffId, theme.textPrimary },
            { juce::TextButton::textColourOnId, theme.textPrimary },
            { juce::TextEditor::backgroundColourId, theme.surface },
            { juce::TextEditor::textColourId, theme.textPrimary },
            { juce::TextEditor::outlineColourId, theme.surfaceStroke },
            { juce::TextEditor::focusedOutlineColourId, theme.accent },
            { juce::TextEditor::highlightColourId, theme.accentSoft },
            { juce::CaretComponent::caretColourId, theme.textPrimary },
            { juce::ListBox::backgroundColourId, juce::Colour(0x00000000) },
            { juce::PopupMenu::backgroundColourId, theme.surface },
            { juce::PopupMenu::textColourId, theme.textPrimary },
            { juce::PopupMenu::highlightedBackgroundColourId, theme.accentSoft },
            { juce::ScrollBar::thumbColourId, theme.panelStroke },
            { juce::Slider::textBoxTextColourId, theme.textPrimary },
            { juce::TextEditor::highlightedTextColourId, theme.textPrimary },
            { juce::PopupMenu::highlightedTextColourId, theme.textPrimary },
            { juce::PopupMenu::headerTextColourId, theme.textPrimary },
        };
        // A failure prints the id in hex, so it names which of the twenty ids differs.
        for (const auto& [id, colour] : themed)
            EXPECT_EQ(lf.findColour(id).getARGB(), colour.getARGB()) << "colour id 0x" << juce::String::toHexString(id);

        // A default LookAndFeel_V4 is the reference for ids the theme leaves alone: these four
        // must come back exactly as V4 gives them.
        const juce::LookAndFeel_V4 v4;
        for (const int id : { (int)juce::ComboBox::backgroundColourId, (int)juce::ScrollBar::trackColourId,
                              (int)juce::Slider::thumbColourId, (int)juce::ResizableWindow::backgroundColourId })
            EXPECT_EQ(lf.findColour(id).getARGB(), v4.findColour(id).getARGB())
                << "colour id 0x" << juce::String::toHexString(id);
    }

    TEST(LookAndFeel, FontsComeFromTheTwoRoles)
    {
        LookAndFeel lf(theme);
        juce::TextButton button("OK");
        // The expected heights fit 0.58 of the button height capped at 14: 20 gives 11.6, 24 gives
        // 13.92, and 40 gives 23.2, which the cap holds at 14.
        for (const auto& [height, expected] :
             { std::pair{ 20, 11.6f }, std::pair{ 24, 13.92f }, std::pair{ 40, 14.0f } })
        {
            const auto font = lf.getTextButtonFont(button, height);
            EXPECT_NEAR(font.getHeight(), expected, 1e-4f) << height;
            // The display font is made at size 10 only to read its typeface name; only the face is
            // compared here, the height is checked above.
            EXPECT_EQ(font.getTypefaceName(), Typography::displayFont(10.0f).getTypefaceName());
        }

        juce::Label label;
        // The label is given the display face, yet getLabelFont must keep its 15.5 height and
        // switch to the body face.
        label.setFont(Typography::displayFont(15.5f));
        const auto font = lf.getLabelFont(label);
        EXPECT_FLOAT_EQ(font.getHeight(), 15.5f);
        EXPECT_EQ(font.getTypefaceName(), Typography::bodyFont(10.0f).getTypefaceName());
    }

    // One row of the text button state table: the four inputs passed to the draw calls, then the
    // expected fill, whether the outline shows, and the text colour.
    struct ButtonCase
    {
        const char* name;
        bool toggled, enabled, highlighted, down;
        juce::Colour fill;
        bool outlined;
        juce::Colour text;
    };

    TEST(LookAndFeel, TextButtonStates)
    {
        const auto backdrop = theme.bg1;
        // The down fill is accentSoft composited over the backdrop, so it only matches if the
        // pressed pill is painted with accentSoft over bg1. The toggled-on case drops the outline
        // and uses textOnAccent. A disabled button keeps the surface fill and changes only its
        // text colour.
        const ButtonCase cases[] = {
            { "off", false, true, false, false, theme.surface, true, theme.textPrimary },
            { "highlighted", false, true, true, false, theme.surface.darker(0.04f), true, theme.textPrimary },
            { "down", false, true, true, true, backdrop.overlaidWith(theme.accentSoft), true, theme.textPrimary },
            { "toggled-on", true, true, true, true, theme.buttonOn, false, theme.textOnAccent },
            { "disabled", false, false, false, false, theme.surface, true, theme.textDisabled },
        };
        // The hover fill is pinned to one ARGB value, so a change to the surface colour or to
        // darker's rounding shows up here before it shows up in the pixel checks.
        EXPECT_EQ(theme.surface.darker(0.04f).getARGB(), 0xffe8ebf0u) << "channels times 1/1.04, truncated";

        LookAndFeel lf(theme);
        for (const auto& c : cases)
        {
            juce::TextButton button("Apply");
            button.setLookAndFeel(&lf);
            button.setSize(96, 28);
            // The toggle state and the enabled flag are set on the button itself; highlighted and
            // down reach the LookAndFeel only as draw arguments.
            button.setToggleState(c.toggled, juce::dontSendNotification);
            button.setEnabled(c.enabled);

            Canvas canvas(96, 28, zoom, backdrop);
            // Red matches none of the expected fills, so the fill checks show that the background
            // colour comes from the theme and not from this argument.
            lf.drawButtonBackground(canvas.g(), button, juce::Colours::red, c.highlighted, c.down);
            lf.drawButtonText(canvas.g(), button, c.highlighted, c.down);
            canvas.save(juce::String("text-button-") + c.name);
            button.setLookAndFeel(nullptr);

            // Point (10, 14) is inside the pill, left of the text area; (48, 0.4) lies on the top
            // edge, where the outline is; (1, 1) lies outside the rounded corner.
            EXPECT_TRUE(Canvas::near(canvas.at(10, 14), c.fill)) << c.name << ": fill";
            const auto top = canvas.at(48, 0.4f);
            EXPECT_EQ(Canvas::near(top, theme.surfaceStroke), c.outlined)
                << c.name << ": outline, top edge is 0x" << top.toDisplayString(true);
            EXPECT_TRUE(Canvas::near(canvas.at(1, 1), backdrop)) << c.name << ": outside the pill's corner";

            const juce::Rectangle<float> textArea(20, 4, 56, 20);
            // Over 40 pixels of the text area must carry this case's text colour, and the loop
            // below requires that none carry either of the other two text colours.
            EXPECT_GT(canvas.count(textArea, c.text, 3), 40) << c.name << ": text colour";
            for (const auto other : { theme.textPrimary, theme.textDisabled, theme.textOnAccent })
            {
                if (other != c.text)
                {
                    EXPECT_EQ(canvas.count(textArea, other, 3), 0)
                        << c.name << ": text is not 0x" << other.toDisplayString(true);
                }
            }
        }
    }

    TEST(LookAndFeel, ToggleButtonIsAPillWithItsTextInside)
    {
        // One toggle button case; unlike the text button, a disabled toggle keeps textPrimary
        // text, and hovering an unticked toggle changes its outline to textSecondary.
        struct Case
        {
            const char* name;
            bool on, enabled, highlighted;
            juce::Colour fill;
            juce::Colour outline; // transparent: none
            juce::Colour text;
        };
        const auto backdrop = theme.bg1;
        const Case cases[] = {
            { "off", false, true, false, theme.surface, theme.surfaceStroke, theme.textPrimary },
            { "off-highlighted", false, true, true, theme.surface, theme.textSecondary, theme.textPrimary },
            { "on", true, true, true, theme.buttonOn, {}, theme.textOnAccent },
            { "disabled", false, false, false, theme.surface, theme.surfaceStroke, theme.textPrimary },
        };

        LookAndFeel lf(theme);
        for (const auto& c : cases)
        {
            juce::ToggleButton button("Delta");
            button.setSize(80, 24);
            button.setToggleState(c.on, juce::dontSendNotification);
            button.setEnabled(c.enabled);

            Canvas canvas(80, 24, zoom, backdrop);
            // The down argument is always false; the cases vary only the toggle state, the enabled
            // flag and the hover.
            lf.drawToggleButton(canvas.g(), button, c.highlighted, false);
            canvas.save(juce::String("toggle-button-") + c.name);

            EXPECT_TRUE(Canvas::near(canvas.at(12, 12), c.fill)) << c.name << ": fill";
            // The outline is 1.2 wide around y 1.5: it covers the physical rows of y 1.0 .. 2.1.
            const auto edge = canvas.at(40, 1.5f);
            // With no outline the edge sample lands on the pill's own fill, so the fill is the
            // expected colour there.
            EXPECT_TRUE(Canvas::near(edge, c.outline.isTransparent() ? c.fill : c.outline, 3))
                << c.name << ": outline is 0x" << edge.toDisplayString(true);
            // Row 0.3 lies above the outline's band of y 1.0 to 2.1, so it must still show the
            // backdrop.
            EXPECT_TRUE(Canvas::near(canvas.at(40, 0.3f), backdrop)) << c.name << ": a pixel of room all round";
            EXPECT_GT(canvas.count({ 20, 4, 40, 16 }, c.text, 3), 40) << c.name << ": text colour";
        }
    }

    TEST(LookAndFeel, LabelTextIsSecondaryInTheBodyFace)
    {
        LookAndFeel lf(theme);
        // The label gets the display face at 16, but painting it must show textSecondary and no
        // textPrimary, which matches getLabelFont's switch to the body face.
        juce::Label label({}, "Gain 0.0 dB");
        label.setLookAndFeel(&lf);
        label.setFont(Typography::displayFont(16.0f));
        label.setBounds(0, 0, 120, 24);

        Canvas canvas(120, 24, zoom, theme.panel);
        label.paintEntireComponent(canvas.g(), false);
        canvas.save("label");
        label.setLookAndFeel(nullptr);

        EXPECT_GT(canvas.count({ 0, 0, 120, 24 }, theme.textSecondary, 3), 40);
        EXPECT_EQ(canvas.count({ 0, 0, 120, 24 }, theme.textPrimary, 3), 0);
    }

    TEST(LookAndFeel, PopupMenuItemsUseTheBodyFaceAndReadableHighlights)
    {
        LookAndFeel lf(theme);
        const auto font = lf.getPopupMenuFont();
        EXPECT_EQ(font.getTypefaceName(), Typography::bodyFont(10.0f).getTypefaceName());
        EXPECT_FLOAT_EQ(font.getHeight(), LookAndFeel::popupMenuFontHeight);

        // The same two items are painted at three display scales, so the checks hold for
        // fractional scaling as well as whole scaling.
        for (const float scale : { 1.0f, 1.25f, 2.0f })
        {
            Canvas canvas(200, 48, scale, theme.surface);
            // The arguments follow JUCE's drawPopupMenuItem order (separator, active, highlighted,
            // ticked, submenu); the first item is active and plain, the second at y 24 is active
            // and highlighted.
            lf.drawPopupMenuItem(canvas.g(), { 0, 0, 200, 24 }, false, true, false, false, false, "Save preset as...",
                                 {}, nullptr, nullptr);
            lf.drawPopupMenuItem(canvas.g(), { 0, 24, 200, 24 }, false, true, true, false, false, "Delete preset", {},
                                 nullptr, nullptr);
            canvas.save("popup-menu-items@" + juce::String(scale));

            // Glyph stems reach the full text colour on a few pixels each, more at larger scales.
            const int stems = int(8.0f * scale * scale);
            // The threshold is 8 times scale squared, truncated: 8 at scale 1, 12 at 1.25 and 32
            // at 2.
            EXPECT_GT(canvas.count({ 0, 0, 200, 24 }, theme.textPrimary, 3), stems) << scale;
            // The highlighted row must be mostly covered by accentSoft composited over the
            // surface, not just show a thin strip of it.
            EXPECT_GT(canvas.count({ 0, 24, 200, 24 }, theme.surface.overlaidWith(theme.accentSoft), 3), 2000) << scale;
            EXPECT_GT(canvas.count({ 0, 24, 200, 24 }, theme.textPrimary, 3), stems) << scale << ": highlighted text";
        }
    }

    TEST(LookAndFeel, RotarySliderDrawsTrackAndValueArcs)
    {
        struct Case
        {
            const char* name;
            int width, height;
            float position;
        };
        // The start and end angles sweep 1.6 pi; the value angle below lies between them in
        // proportion to position.
        const float start = juce::MathConstants<float>::pi * 1.2f;
        const float end = juce::MathConstants<float>::pi * 2.8f;
        const Case cases[] = {
            { "square", 80, 80, 0.5f },
            { "wide", 120, 60, 0.25f },
            { "full", 60, 60, 1.0f },
            { "tiny", 10, 8, 0.5f },
        };

        LookAndFeel lf(theme);
        for (const auto& c : cases)
        {
            juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            const float x = 5, y = 7;
            Canvas canvas(c.width + 10, c.height + 14, zoom);
            lf.drawRotarySlider(canvas.g(), (int)x, (int)y, c.width, c.height, c.position, start, end, slider);
            canvas.save(juce::String("rotary-") + c.name);

            // The expected geometry is a 6 px margin on each side, with a radius of half the
            // smaller inner side less 4, and never below 1. For "square", 80 gives an inner 68,
            // radius 30 and centre (45, 47). For "tiny", both inner sides clamp to 0, so the
            // radius is 1.
            const float wi = (float)std::max(c.width - 12, 0);
            const float hi = (float)std::max(c.height - 12, 0);
            const float radius = std::max(std::min(wi, hi) * 0.5f - 4.0f, 1.0f);
            const juce::Point<float> centre(x + 6 + wi * 0.5f, y + 6 + hi * 0.5f);
            const auto onArc = [&](float angle) { return centre.getPointOnCircumference(radius, angle); };
            // For position 0.5 this is 1.2 pi + 0.8 pi = 2 pi, the middle of the sweep.
            const float value = start + c.position * (end - start);

            // The arc colour checks are skipped for small radii such as "tiny", where the strokes
            // are too close together to sample one colour cleanly.
            if (radius > 4)
            {
                const auto v = onArc(start + (value - start) * 0.5f);
                EXPECT_TRUE(Canvas::near(canvas.at(v.x, v.y), theme.accent)) << c.name << ": value arc";
                // At position 1.0 the value arc covers the whole sweep and no track arc is left to
                // sample.
                if (c.position < 1.0f)
                {
                    const auto t = onArc(value + (end - value) * 0.5f);
                    EXPECT_TRUE(Canvas::near(canvas.at(t.x, t.y), theme.controlTrack)) << c.name << ": track arc";
                }
                // A 2 by 2 square at the centre must be empty: the knob is drawn as arcs only,
                // with no filled body.
                EXPECT_TRUE(canvas.isClear(juce::Rectangle<float>(2, 2).withCentre(centre))) << c.name << ": no body";
            }

            // Paint up to the stroke of an arc of that radius, and none beyond it.
            const float reach = radius + theme.arcThickness * 0.5f + 0.5f;
            EXPECT_FALSE(canvas.isClear(juce::Rectangle<float>(2 * reach, 2 * reach).withCentre(centre))) << c.name;
            // These three strips run above, below and left of the stroke's reach; any paint there
            // means an arc was drawn larger or off centre.
            EXPECT_TRUE(canvas.isClear({ 0, 0, (float)c.width + 10, centre.y - reach })) << c.name;
            EXPECT_TRUE(canvas.isClear({ 0, centre.y + reach, (float)c.width + 10, (float)c.height })) << c.name;
            EXPECT_TRUE(canvas.isClear({ 0, 0, centre.x - reach, (float)c.height + 14 })) << c.name;
        }
    }

    TEST(LookAndFeel, ButtonsSmallerThanAPixelDrawNothingOutsideThemselves)
    {
        LookAndFeel lf(theme);
        // Heights 0 and 1 are tried for both button kinds, four combinations in all.
        for (const int height : { 0, 1 })
            for (const bool toggle : { false, true })
            {
                std::unique_ptr<juce::Button> button;
                if (toggle)
                    button = std::make_unique<juce::ToggleButton>("x");
                else
                    button = std::make_unique<juce::TextButton>("x");
                button->setSize(40, height);

                // The button sits at (4, 4) in a larger canvas: paint above or left of it is paint from a negative
                // size.
                Canvas canvas(48, 12, zoom);
                // Moving the origin to (4, 4) puts the button inside the canvas, so paint drawn
                // toward negative coordinates lands in the strips checked below instead of being
                // clipped away.
                canvas.g().setOrigin(4, 4);
                if (toggle)
                    lf.drawToggleButton(canvas.g(), static_cast<juce::ToggleButton&>(*button), true, false);
                else
                    lf.drawButtonBackground(canvas.g(), *button, {}, true, false);
                canvas.save("tiny-" + juce::String(toggle ? "toggle" : "text") + "-button-h" + juce::String(height));

                const auto label =
                    juce::String(toggle ? "toggle" : "text") + " button of height " + juce::String(height);
                EXPECT_TRUE(canvas.isClear({ 0, 0, 48, 4 })) << label;
                EXPECT_TRUE(canvas.isClear({ 0, 0, 4, 12 })) << label;
                // The 40 by 4 strip under the origin must hold some paint even when the button has
                // no height.
                EXPECT_FALSE(canvas.isClear({ 4, 4, 40, 4 })) << label << ": its outline is still drawn";
            }
    }
} // namespace
} // namespace qo::gui
