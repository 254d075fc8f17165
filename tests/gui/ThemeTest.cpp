/*
 * Checks the theme factory and the two painters. makeTheme is compared field by field against
 * fixed ARGB tables, read through member pointers, and its accent handling is checked across
 * accent alphas. A default-constructed Theme is shown to hold placeholder values, which makeTheme
 * must overwrite. paintPanel and paintCurve draw into an off-screen Canvas, which the tests probe
 * at chosen pixels or scan for regions left untouched.
 */
#include "gui/Theme.h"
#include "Canvas.h"

#include <gtest/gtest.h>

namespace qo::gui
{
namespace
{
    using test::Canvas;

    // The accent that every makeTheme call here receives. The table below expects its ARGB for
    // accent, and its RGB again in accentSoft under a different alpha.
    const juce::Colour eqAccent(0xff9333b8);

    // Pairs a Theme colour member with the ARGB it must hold, so that one loop checks every colour
    // field and names the failing one in its message.
    struct ColourField
    {
        const char* name;
        // Pointer to a Theme member, read on the built theme as t.*field.
        juce::Colour Theme::*field;
        juce::uint32 argb;
    };

    // The same idea as ColourField, for a ShadowSpec member: its colour, blur radius and offset
    // are all compared.
    struct ShadowField
    {
        const char* name;
        ShadowSpec Theme::*field;
        juce::uint32 argb;
        int radius;
        juce::Point<int> offset;
    };

    TEST(MakeTheme, EveryFieldHasItsValue)
    {
        const ColourField colours[] = {
            { "bg0", &Theme::bg0, 0xff9ab4d6 },
            { "bg1", &Theme::bg1, 0xffa0b8d9 },
            { "well", &Theme::well, 0xffa9bfdd },
            { "panelStroke", &Theme::panelStroke, 0xff7e97bc },
            { "panel", &Theme::panel, 0xffc9d3e8 },
            { "curveFillBottom", &Theme::curveFillBottom, 0xff7b8fc5 },
            { "curveFillTop", &Theme::curveFillTop, 0xff8496ca },
            { "curveStroke", &Theme::curveStroke, 0xffffffff },
            { "grid", &Theme::grid, 0xffb4c1dc },
            { "surface", &Theme::surface, 0xfff2f5fa },
            { "surfaceStroke", &Theme::surfaceStroke, 0xffc2cce0 },
            { "textPrimary", &Theme::textPrimary, 0xff2f3542 },
            { "textSecondary", &Theme::textSecondary, 0xff44506b },
            { "textDisabled", &Theme::textDisabled, 0xff6f7d9c },
            { "knobBodyTop", &Theme::knobBodyTop, 0xff4a4a55 },
            { "knobBodyBottom", &Theme::knobBodyBottom, 0xff3a3a43 },
            { "knobBodyStroke", &Theme::knobBodyStroke, 0xff2a2a32 },
            { "knobArc", &Theme::knobArc, 0xffe9edf5 },
            { "knobPointer", &Theme::knobPointer, 0xfffafbfd },
            { "controlTrack", &Theme::controlTrack, 0xff8fa6c9 },
            { "buttonOn", &Theme::buttonOn, 0xff3c3c46 },
            { "accent", &Theme::accent, 0xff9333b8 },
            { "accentSoft", &Theme::accentSoft, 0x4c9333b8 },
            { "textOnAccent", &Theme::textOnAccent, 0xffffffff },
            { "meterLow", &Theme::meterLow, 0xff58a98a },
            { "meterMid", &Theme::meterMid, 0xffd9b15c },
            { "meterHot", &Theme::meterHot, 0xffd08150 },
            { "clip", &Theme::clip, 0xffd25c55 },
            { "shadowColour", &Theme::shadowColour, 0xff1c2334 },
            { "scrim", &Theme::scrim, 0x8c9ab4d6 },
        };
        const ShadowField shadows[] = {
            { "knobShadow", &Theme::knobShadow, 0x521c2334, 14, { 0, 6 } },
            { "knobContactShadow", &Theme::knobContactShadow, 0x2e1c2334, 4, { 0, 2 } },
            { "controlShadow", &Theme::controlShadow, 0x291c2334, 6, { 0, 2 } },
            { "tooltipShadow", &Theme::tooltipShadow, 0x401c2334, 24, { 0, 10 } },
        };

        // Built once and shared by both tables, so every field comes from the same makeTheme call.
        const auto t = makeTheme(eqAccent);
        for (const auto& c : colours)
            EXPECT_EQ(juce::String::toHexString((t.*c.field).getARGB()), juce::String::toHexString(c.argb)) << c.name;
        for (const auto& s : shadows)
        {
            const auto& shadow = t.*s.field;
            EXPECT_EQ(juce::String::toHexString(shadow.colour.getARGB()), juce::String::toHexString(s.argb)) << s.name;
            EXPECT_EQ(shadow.radius, s.radius) << s.name;
            EXPECT_EQ(shadow.offset, s.offset) << s.name;
        }
        // These sizes do not depend on the accent. They are whole or simple numbers stored
        // exactly, so exact float comparison is used.
        EXPECT_EQ(t.radiusS, 6.0f);
        EXPECT_EQ(t.radiusM, 10.0f);
        EXPECT_EQ(t.radiusL, 14.0f);
        EXPECT_EQ(t.arcThickness, 4.0f);
    }

    // accentSoft keeps the accent's RGB and sets its alpha to a fixed 0x4c, whatever the accent's
    // own alpha. Scaling instead would vary with the input: for the 0x80 accent, 128 × 0.3 = 38.4
    // gives 38, not 76. The fully transparent 0x00123456 case shows that the replacement still
    // happens when the accent is invisible.
    TEST(MakeTheme, AccentAlphaIsReplacedNotMultiplied)
    {
        // 0.3 * 255 = 76.5 exactly: ties to even gives 76 (0x4c), never 77.
        for (const juce::uint32 accent : { 0xff9333b8u, 0x809333b8u, 0x019333b8u, 0x00123456u })
        {
            const auto t = makeTheme(juce::Colour(accent));
            EXPECT_EQ(t.accent.getARGB(), accent);
            EXPECT_EQ(t.accentSoft.getAlpha(), 0x4c) << juce::String::toHexString(accent);
            // Masking off the alpha byte compares only RGB, which must pass through unchanged.
            EXPECT_EQ(t.accentSoft.getARGB() & 0x00ffffffu, accent & 0x00ffffffu);
        }
    }

    TEST(MakeTheme, DefaultThemeHoldsPlaceholdersThatMakeThemeOverwrites)
    {
        // A plain Theme leaves its colours transparent, and radiusL and arcThickness already match
        // makeTheme. tooltipShadow's radius 8 and offset (0, 2), however, differ from makeTheme's
        // 24 and (0, 10), so a default Theme paints with those placeholders.
        const Theme defaults;
        EXPECT_EQ(defaults.bg0.getARGB(), 0x00000000u);
        EXPECT_EQ(defaults.accentSoft.getARGB(), 0x00000000u);
        EXPECT_EQ(defaults.radiusL, 14.0f);
        EXPECT_EQ(defaults.arcThickness, 4.0f);
        EXPECT_EQ(defaults.tooltipShadow.colour.getARGB(), 0x00000000u);
        EXPECT_EQ(defaults.tooltipShadow.radius, 8);
        EXPECT_EQ(defaults.tooltipShadow.offset, juce::Point<int>(0, 2));
    }

    // The panel spans x 10 to 110 and y 10 to 70. The stroke must land on the first and last whole
    // pixel column and row inside that span (10 and 109, 10 and 69), with nothing beyond it.
    TEST(PaintPanel, FillsAndOutlinesOnWholePixels)
    {
        const auto t = makeTheme(eqAccent);
        Canvas canvas(120, 80);
        paintPanel(canvas.g(), { 10.0f, 10.0f, 100.0f, 60.0f }, t);
        canvas.save("panel");

        struct Probe
        {
            float x, y;
            juce::Colour expected;
        };
        // A default juce::Colour is transparent black, the value of any untouched canvas pixel.
        const juce::Colour clear;
        const Probe probes[] = {
            { 60, 40, t.panel },       { 30, 20, t.panel },        // inside
            { 10, 40, t.panelStroke }, { 109, 40, t.panelStroke }, // left and right edge
            { 60, 10, t.panelStroke }, { 60, 69, t.panelStroke },  // top and bottom edge
            { 9, 40, clear },          { 110, 40, clear },         // just outside
            { 60, 9, clear },          { 60, 70, clear },          //
            { 11, 11, clear },         { 108, 68, clear },         // cut off by the 14-pixel corners
        };
        for (const auto& p : probes)
            EXPECT_TRUE(Canvas::near(canvas.at(p.x, p.y), p.expected)) << "at " << p.x << ", " << p.y;
    }

    // Each area is 0.4 pixels thin in one direction. Nothing may be painted left of x 10 or above
    // y 10, yet the 2×2 block at the area's origin must show ink, so a degenerate panel still gets
    // its outline.
    TEST(PaintPanel, SliverPanelsStayInsideTheirArea)
    {
        const auto t = makeTheme(eqAccent);
        for (const auto& area : { juce::Rectangle<float>(10, 10, 0.4f, 30), juce::Rectangle<float>(10, 10, 30, 0.4f) })
        {
            Canvas canvas(60, 60);
            paintPanel(canvas.g(), area, t);
            EXPECT_TRUE(canvas.isClear({ 0, 0, 60, 10 })) << area.toString();
            EXPECT_TRUE(canvas.isClear({ 0, 0, 10, 60 })) << area.toString();
            EXPECT_FALSE(canvas.isClear({ 10, 10, 2, 2 })) << "the outline is drawn, " << area.toString();
        }
    }

    // An empty path yields neither fill nor stroke, not even a band along the plot's bottom.
    TEST(PaintCurve, EmptyCurveDrawsNothing)
    {
        const auto t = makeTheme(eqAccent);
        Canvas canvas(100, 60);
        paintCurve(canvas.g(), juce::Path(), { 0, 0, 100, 60 }, t);
        EXPECT_TRUE(canvas.isClear({ 0, 0, 100, 60 }));
    }

    // The fill gradient is tied to the plot, not to the curve. At f = 0.3 the probe is (110, 40),
    // below the sloping segment, which passes y 30.5 at x 110. The sampled colour must match
    // curveFillTop blended toward curveFillBottom by f, within 1.
    TEST(PaintCurve, FillRunsFromTopToBottomColourUnderAWhiteLine)
    {
        const auto t = makeTheme(eqAccent);
        const juce::Rectangle<float> plot(10, 10, 200, 100);
        Canvas canvas(220, 120);

        // Level stretches on half pixels, so the 1.8-wide line covers whole pixel rows there.
        juce::Path curve;
        curve.startNewSubPath(plot.getX(), 40.5f);
        curve.lineTo(80, 40.5f);
        curve.lineTo(140, 20.5f);
        curve.lineTo(plot.getRight(), 20.5f);
        paintCurve(canvas.g(), curve, plot, t);
        canvas.save("curve");

        EXPECT_TRUE(Canvas::near(canvas.at(40, 40), t.curveStroke));
        EXPECT_TRUE(Canvas::near(canvas.at(180, 20), t.curveStroke));
        // Rows 10 to 18 across the whole plot lie above the highest stretch, at 20.5.
        EXPECT_TRUE(canvas.isClear({ plot.getX(), plot.getY(), plot.getWidth(), 9 })) << "nothing above the curve";
        // x 10 to 70 stays left of the slope that starts at x 80. Rows 10 to 38 stay clear of the
        // low stretch at 40.5, whose line covers row 40.
        EXPECT_TRUE(canvas.isClear({ plot.getX(), plot.getY(), 60, 29 })) << "nothing above the curve";

        for (const float f : { 0.3f, 0.6f, 0.95f })
        {
            const float y = plot.getY() + f * plot.getHeight();
            EXPECT_TRUE(
                Canvas::near(canvas.at(plot.getCentreX(), y), t.curveFillTop.interpolatedWith(t.curveFillBottom, f), 1))
                << "at " << f << " of the height";
        }
    }
} // namespace
} // namespace qo::gui
