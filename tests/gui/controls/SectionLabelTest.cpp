/*
 * Checks the section caption: a text centred in a slot, with a one-pixel rule on each side.
 * layoutFor turns the label's size and a measured text width into the slot, the rule length and
 * the rule rectangles, and fontFor gives the font. The paint tests measure the real text width
 * through FontShim and probe a Canvas for rules and text at several scales and widths.
 */
#include "gui/controls/SectionLabel.h"
#include "gui/FontShim.h"
#include "tests/gui/Canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace qo::gui
{
namespace
{
    using test::Canvas;

    const Theme theme = makeTheme(juce::Colour(0xff9333b8));

    TEST(SectionLabel, RulesFlankTheTextSlotAndVanishWhenTooShort)
    {
        struct Case
        {
            float w, h, textWidth;
            int slot;
            float rule;
            bool rules;
        };
        // slot = ceil(textWidth) + 16 and rule = (w - slot) / 2 - 4, so the caption gets (532 -
        // 76) / 2 - 4 = 224. At 90 wide the rule is 3 and drawn; at 88 it is 2 and dropped.
        // Negative rule lengths are still returned, but with hasRules false.
        const Case cases[] = {
            { 532, 16, 60, 76, 224, true },    // the equaliser's caption
            { 532, 16, 59.1f, 76, 224, true }, // the slot is rounded up
            { 532, 20, 60.5f, 77, 223.5f, true },
            { 90, 16, 60, 76, 3, true },  // shortest rule that is drawn
            { 88, 16, 60, 76, 2, false }, // 2 pixels is too short
            { 80, 16, 60, 76, -2, false },
            { 70, 16, 60, 76, -7, false }, // narrower than the text: text only, no rules over it
            { 200, 16, 0, 16, 88, true },  // empty text
        };
        for (const auto& c : cases)
        {
            const auto label = juce::String(c.w) + " wide, text " + juce::String(c.textWidth);
            const auto l = SectionLabel::layoutFor(c.w, c.h, c.textWidth);
            EXPECT_EQ(l.slot, c.slot) << label;
            EXPECT_FLOAT_EQ(l.rule, c.rule) << label;
            EXPECT_EQ(l.hasRules, c.rules) << label;
            if (c.rules)
            {
                // Each rule is one pixel high at half the label's height and starts at the outer
                // edge on its side.
                EXPECT_EQ(l.leftRule.toString(), juce::Rectangle<float>(0, c.h / 2, c.rule, 1).toString()) << label;
                EXPECT_EQ(l.rightRule.toString(), juce::Rectangle<float>(c.w - c.rule, c.h / 2, c.rule, 1).toString())
                    << label;
                // Each rule stops 4 pixels short of the free space around the text.
                EXPECT_FLOAT_EQ(l.leftRule.getRight() + 4 + (float)l.slot + 4, l.rightRule.getX()) << label;
            }
        }
    }

    TEST(SectionLabel, FontHeightFollowsTheLabelUpTo12Point5)
    {
        // Heights of 16 and 40 both hit the 12.5 cap, while 10 gives 8.5; layoutFor and fontFor
        // are each checked against the same values.
        for (const auto& [h, font] : { std::pair{ 16.0f, 12.5f }, std::pair{ 10.0f, 8.5f }, std::pair{ 40.0f, 12.5f } })
        {
            EXPECT_FLOAT_EQ(SectionLabel::layoutFor(300, h, 40).fontHeight, font) << h;
            EXPECT_FLOAT_EQ(SectionLabel::fontFor(h).getHeight(), font) << h;
        }
    }

    TEST(SectionLabel, LetsClicksThrough)
    {
        const SectionLabel label("equalizer", theme);
        // Both start true, so the test sees them written false.
        bool self = true, children = true;
        label.getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self);
        EXPECT_FALSE(children);
    }

    /** Pixels in the rule colour left and right of a centred text textWidth wide. */
    int rulePixelsBesideText(const Canvas& canvas, float width, float height, float textWidth)
    {
        // Each band stops one pixel short of the text; max keeps its width at zero when the label
        // is narrower than its text.
        const float textLeft = (width - textWidth) / 2;
        return canvas.count({ 0, 0, std::max(textLeft - 1, 0.0f), height }, theme.panelStroke, 3) +
               canvas.count({ textLeft + textWidth + 1, 0, std::max(textLeft - 1, 0.0f), height }, theme.panelStroke,
                            3);
    }

    TEST(SectionLabel, RendersTheCaptionBetweenRulesAtEveryScale)
    {
        const float h = 16;
        const auto textWidth = FontShim::textWidth(SectionLabel::fontFor(h), "equalizer");
        // Sanity bounds on the measured font, so the text's position, as worked out below, stays
        // clear of the rules' probe points.
        ASSERT_GT(textWidth, 30.0f);
        ASSERT_LT(textWidth, 80.0f);

        for (const float scale : { 1.0f, 1.25f, 2.0f })
        {
            SectionLabel label("equalizer", theme);
            label.setSize(532, 16);
            Canvas canvas(532, 16, scale, theme.bg0);
            label.paintEntireComponent(canvas.g(), false);
            canvas.save("section-label-x" + juce::String(scale));

            const auto l = SectionLabel::layoutFor(532, h, textWidth);
            const auto at = juce::String(scale);
            ASSERT_TRUE(l.hasRules);
            // The rules: one pixel high at y 8, ending 4 pixels before the slot.
            EXPECT_TRUE(Canvas::near(canvas.at(2, 8.2f), theme.panelStroke, 2)) << at;
            // l.rule - 0.5 is the rule's last pixel, and l.rule + 1.5 is already background.
            EXPECT_TRUE(Canvas::near(canvas.at(l.rule - 0.5f, 8.2f), theme.panelStroke, 2)) << at;
            EXPECT_TRUE(Canvas::near(canvas.at(l.rule + 1.5f, 8.2f), theme.bg0, 2)) << at;
            EXPECT_TRUE(Canvas::near(canvas.at(532 - l.rule + 0.5f, 8.2f), theme.panelStroke, 2)) << at;
            EXPECT_TRUE(Canvas::near(canvas.at(530, 8.2f), theme.panelStroke, 2)) << at;
            EXPECT_TRUE(Canvas::near(canvas.at(100, 5), theme.bg0, 0)) << at << ": nothing above a rule";
            EXPECT_TRUE(Canvas::near(canvas.at(100, 10.5f), theme.bg0, 0)) << at << ": nothing below a rule";

            // The text sits centred in the slot and nowhere else.
            const float textLeft = (532 - textWidth) / 2;
            // The ink count grows with scale squared. Beside the text, out to each rule with a
            // pixel of margin, no text colour may appear.
            EXPECT_GT(canvas.count({ textLeft, 0, textWidth, h }, theme.textSecondary, 60), 20 * scale * scale) << at;
            EXPECT_EQ(canvas.count({ l.rule + 1, 0, textLeft - l.rule - 2, h }, theme.textSecondary, 60), 0) << at;
            EXPECT_EQ(canvas.count({ textLeft + textWidth + 1, 0, 532 - l.rule - textLeft - textWidth - 2, h },
                                   theme.textSecondary, 60),
                      0)
                << at;
        }
    }

    TEST(SectionLabel, TooNarrowForRulesDrawsOnlyTheText)
    {
        const float h = 16;
        const auto textWidth = FontShim::textWidth(SectionLabel::fontFor(h), "equalizer");
        // The same slot as in layoutFor; each extra 2 pixels of width adds 1 to each rule, so slot
        // + 14 gives rules of 3 and slot + 12 rules of 2.
        const int slot = (int)std::ceil(textWidth) + 16;

        // Rules of 3, 2 and no pixels, and a label narrower than its text.
        const std::pair<int, bool> widths[] = {
            { slot + 14, true }, { slot + 12, false }, { slot, false }, { (int)textWidth - 6, false }
        };
        for (const auto& [w, rules] : widths)
        {
            SectionLabel label("equalizer", theme);
            label.setSize(w, 16);
            Canvas canvas(w, 16, 2.0f, theme.bg0);
            label.paintEntireComponent(canvas.g(), false);
            if (!rules)
                canvas.save("section-label-narrow-" + juce::String(w));

            // The text must still be drawn in every case, even when the label is narrower than the
            // text.
            EXPECT_EQ(rulePixelsBesideText(canvas, (float)w, h, textWidth) > 0, rules) << w;
            EXPECT_GT(canvas.count({ 0, 0, (float)w, h }, theme.textSecondary, 60), 20) << w;
        }
    }
} // namespace
} // namespace qo::gui
