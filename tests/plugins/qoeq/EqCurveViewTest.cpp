/*
 * Tests the EQ's response-curve view against its processor's parameter tree. A Fixture writes raw
 * values into the tree, sizes and polls the view, and then reads back curvePath(), whose path
 * elements points() turns into a list of points. dbAt and columnHz undo the view's mapping, so
 * tests can check levels and frequencies at given pixel columns. The plot is 482 columns wide,
 * from 20 Hz to 20 kHz, and 160 pixels tall, from +15 to -15 dB. Other tests compare the drawn
 * curve with the processor's measured impulse response, check when polling reports a change, and
 * paint into a Canvas to sample pixels.
 */
#include "plugins/qoeq/EqCurveView.h"
#include "../../gui/Canvas.h"
#include "EqUnderTest.h"
#include "gui/FontShim.h"
#include "gui/qo_Typography.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qo::plugins::qoeq
{
namespace
{
    using gui::test::Canvas;

    // One theme, built once from a single accent colour, serves every view and every pixel check,
    // so expected colours are read from it rather than written out.
    const gui::Theme theme = gui::makeTheme(juce::Colour(0xff9333b8));
    // The plot area the view should derive for a 532 x 200 view: 38 pixels of left margin and 12
    // on the right (38 + 482 + 12 = 532), 12 on top and 28 below (12 + 160 + 28 = 200).
    constexpr int viewWidth = 532, viewHeight = 200; // as the editor places it
    const juce::Rectangle<float> plot(38, 12, 482, 160);
    // Middle of the plot: 12 + 160 / 2 = 92, halfway between +15 and -15 dB.
    constexpr float midY = 92.0f; // 0 dB

    // Values for the five parameters in plain units: the high-pass corner in Hz, three gains in dB
    // and the bell's centre in Hz.
    struct Setting
    {
        float hpf, lowGain, midGain, midFreq, highGain;
    };
    // A high-pass at 20 Hz counts as switched out, so with zero gains this is the neutral setting.
    constexpr Setting flat{ 20, 0, 0, 1000, 0 };
    constexpr Setting typical{ 80, 4, -6, 2500, 3 };
    constexpr Setting allUp{ 20, 12, 12, 1000, 12 };
    // A 500 Hz high-pass with every gain at -12 dB; its low end falls below the -15 dB floor and
    // is clipped.
    constexpr Setting allDown{ 500, -12, -12, 1000, -12 };

    /** A processor's parameters (its audio is not needed) with a curve view on them. */
    struct Fixture
    {
        // Values go into the tree before the view is sized and polled, so the very first curve
        // already reflects them.
        explicit Fixture(Setting s = flat)
        {
            apply(s);
            view.setSize(viewWidth, viewHeight);
            view.pollParameters();
        }

        void apply(Setting s)
        {
            for (const auto& [id, value] : { std::pair{ ParameterIds::hpf, s.hpf },
                                             { ParameterIds::lowGain, s.lowGain },
                                             { ParameterIds::midGain, s.midGain },
                                             { ParameterIds::midFreq, s.midFreq },
                                             { ParameterIds::highGain, s.highGain } })
                setRaw(id, value);
        }

        /** Writes the raw value as the parameter tree would, off its step grid if asked. */
        void setRaw(const char* id, float value)
        {
            // Stores straight into the atomic the parameter tree hands out, so the parameter
            // object is not involved and no normalisation or host notification takes place.
            processor.stateManager.apvts.getRawParameterValue(id)->store(value);
        }

        // Declared before processor and view, so the typeface cache is constructed before the view
        // and released only after it.
        juce::SharedResourcePointer<gui::TypefaceCache> fonts; // as an editor holds it
        Processor processor;
        EqCurveView view{ processor.stateManager, theme };
    };

    // For start and line segments an element's first point is its end point, so a polyline of n
    // segments yields n + 1 points.
    std::vector<juce::Point<float>> points(const juce::Path& path)
    {
        std::vector<juce::Point<float>> result;
        for (juce::Path::Iterator it(path); it.next();)
            result.push_back({ it.x1, it.y1 });
        return result;
    }

    /** The level in dB that a point of the curve stands for. */
    float dbAt(juce::Point<float> point)
    {
        // Inverts the view's mapping: y = 12 gives 15 dB, y = 92 gives 0 dB and y = 172 gives -15
        // dB.
        return 15.0f - 30.0f * (point.y - plot.getY()) / plot.getHeight();
    }

    float columnHz(int column)
    {
        // Frequency at a pixel column, log-spaced over three decades: column 0 is 20 Hz, column
        // 241 about 632 Hz and column 482 is 20 kHz.
        return 20.0f * std::pow(1000.0f, float(column) / 482.0f);
    }

    TEST(EqCurveView, PlotLeavesRoomForTheLabels)
    {
        EXPECT_EQ(EqCurveView::plotArea(532, 200), plot);
        // Here the margins leave 40 - 38 - 12 = -10 of width and 30 - 12 - 28 = -10 of height,
        // which must clamp to an empty rectangle at the margin corner.
        EXPECT_EQ(EqCurveView::plotArea(40, 30), juce::Rectangle<float>(38, 12, 0, 0)) << "never negative";
        EXPECT_FLOAT_EQ(EqCurveView::yForDb(15, plot), 12);
        EXPECT_FLOAT_EQ(EqCurveView::yForDb(-15, plot), 172);
        // (15 - 6) / 30 = 0.3 of the way down from the top, so y = 60.
        EXPECT_FLOAT_EQ(EqCurveView::yForDb(6, plot), 12 + 0.3f * 160);
    }

    TEST(EqCurveView, FlatSettingsGiveAStraightLineAtMidHeight)
    {
        Fixture f;
        const auto curve = points(f.view.curvePath());
        ASSERT_EQ(curve.size(), 483u) << "one point per pixel column, both edges included";
        for (size_t i = 0; i < curve.size(); ++i)
        {
            // Each x is a whole pixel from 38 to 520 and each y exactly 92, compared with float
            // equality, so any non-zero gain would show.
            EXPECT_EQ(curve[i], juce::Point<float>(38.0f + float(i), midY)) << i;
            // Stops at the first bad column, so a broken curve reports once rather than 483 times.
            if (HasFailure())
                break;
        }
    }

    TEST(EqCurveView, HighPassSwitchesOutUpToTwentyPointZeroFive)
    {
        // Values on either side of the switch-out threshold: 20.05 is the largest that must still
        // read as off, and 20.06 the smallest that must read as on.
        const struct
        {
            float hpf;
            bool in;
        } cases[] = { { 20.0f, false }, { 20.05f, false }, { 20.06f, true }, { 20.1f, true }, { 500.0f, true } };

        for (const auto& c : cases)
        {
            Fixture f({ c.hpf, 0, 0, 1000, 0 });
            const auto curve = points(f.view.curvePath());
            // With the corner at 20.06 Hz, just above the first column's 20 Hz, that column shows
            // roughly the -3 dB of a corner, and the -2.9 threshold leaves that case room.
            if (c.in)
                EXPECT_LT(dbAt(curve.front()), -2.9f) << c.hpf << " Hz: the low end falls";
            else
                EXPECT_EQ(curve.front().y, midY) << c.hpf << " Hz: flat";
            // The last column, at 20 kHz, stays at 0 dB for every corner up to 500 Hz.
            EXPECT_EQ(curve.back().y, midY) << c.hpf << " Hz: the top passes";
        }

        // A knob turned to "off" takes the high-pass out of the very next paint.
        Fixture f({ 200, 0, 0, 1000, 0 });
        // The raw value changes with no pollParameters call in between, and a path bottom of
        // exactly 92 means no point lies below 0 dB.
        f.setRaw(ParameterIds::hpf, 20.0f);
        EXPECT_EQ(f.view.curvePath().getBounds().getBottom(), midY);
    }

    TEST(EqCurveView, LevelsLandOnTheirGridPositions)
    {
        const struct
        {
            const char* what;
            Setting setting;
            float hz, db, tolerance;
        } cases[] = {
            { "low shelf +12 at the left edge", { 20, 12, 0, 1000, 0 }, 20, 12, 0.3f },
            { "high shelf -12 at the right edge", { 20, 0, 0, 1000, -12 }, 20000, -12, 0.3f },
            { "bell -6 at its centre", typical, 2500, -6, 0.3f },
            { "bell +6 at its centre", { 20, 0, 6, 1000, 0 }, 1000, 6, 0.05f },
            { "high-pass at 500 Hz clipped to the bottom", allDown, 20, -15, 0 },
            { "everything up clipped to the top", { 20, 12, 12, 50, 0 }, 50, 15, 0 },
        };

        for (const auto& c : cases)
        {
            Fixture f(c.setting);
            const auto curve = points(f.view.curvePath());
            // Picks the nearest column to the target frequency: 2500 Hz gives log(125) / log(1000)
            // * 482 ≈ 336.9, so column 337; 20 kHz gives column 482.
            const int column = juce::roundToInt(std::log(c.hz / 20.0f) / std::log(1000.0f) * 482.0f);
            const float y = curve[size_t(column)].y;
            // The clipped cases expect exactly -15 or +15 dB with zero tolerance, because the
            // curve is held at the plot edge there.
            EXPECT_NEAR(dbAt(curve[size_t(column)]), c.db, c.tolerance) << c.what;
            // Every checked point stays inside the plot, the clipped ones included.
            EXPECT_GE(y, plot.getY()) << c.what;
            EXPECT_LE(y, plot.getBottom()) << c.what;
        }
    }

    TEST(EqCurveView, RepaintsOnlyForChangesAboveOneHundredth)
    {
        // Each starting value differs from the typical setting (hpf 120 against 80, midFreq 1500
        // against 2500, and so on), so the first poll must see a change.
        const struct
        {
            const char* id;
            float from;
        } parameters[] = { { ParameterIds::hpf, 120 },
                           { ParameterIds::lowGain, 3 },
                           { ParameterIds::midGain, -2 },
                           { ParameterIds::midFreq, 1500 },
                           { ParameterIds::highGain, 0 } };

        for (const auto& p : parameters)
        {
            Fixture f(typical);
            f.setRaw(p.id, p.from);
            // The poll after the write redesigns and returns true; a second poll with nothing
            // written returns false.
            EXPECT_TRUE(f.view.pollParameters()) << p.id;
            EXPECT_FALSE(f.view.pollParameters()) << p.id << ": nothing moved";

            const auto before = f.view.curvePath();
            // 0.005 is under the 0.01 threshold, so the poll reports nothing and the path stays
            // identical.
            f.setRaw(p.id, p.from + 0.005f);
            EXPECT_FALSE(f.view.pollParameters()) << p.id << " +0.005";
            EXPECT_EQ(f.view.curvePath(), before) << p.id << ": no redesign either";

            // Compared with the last redesign, not the last poll: slow drift adds up.
            f.setRaw(p.id, p.from + 0.012f);
            // Measured against the value last designed from, 0.012 exceeds 0.01, even though this
            // write moved only 0.007 since the previous poll.
            EXPECT_TRUE(f.view.pollParameters()) << p.id << " +0.012 in two steps";

            // The reference is now from + 0.012, so + 0.032 is a step of 0.02 and redesigns again.
            f.setRaw(p.id, p.from + 0.032f);
            EXPECT_TRUE(f.view.pollParameters()) << p.id << " +0.02";
            EXPECT_NE(f.view.curvePath(), before) << p.id << ": redesigned";
        }
    }

    TEST(EqCurveView, ShapeDoesNotDependOnTheHostRate)
    {
        // A high shelf and a bell near the top of the range differ audibly between rates, so a
        // curve designed at the host's rate would show it.
        const Setting s{ 300, -5, 9, 8000, 12 };
        std::vector<juce::Path> curves;
        // 48 kHz comes last, so curves[2] is the reference the other two rates are compared with.
        for (const double rate : { 44100.0, 96000.0, 48000.0 })
        {
            Fixture f(s);
            // The processor is prepared at the rate before a fresh view is built on its state, so
            // any rate the view could pick up is already in place.
            f.processor.setPlayConfigDetails(2, 2, rate, 512);
            f.processor.prepareToPlay(rate, 512);
            EqCurveView view(f.processor.stateManager, theme);
            view.setSize(viewWidth, viewHeight);
            curves.push_back(view.curvePath());
        }
        EXPECT_EQ(curves[0], curves[2]) << "44.1 kHz";
        EXPECT_EQ(curves[1], curves[2]) << "96 kHz";
    }

    TEST(EqCurveView, DrawnCurveIsWhatTheProcessorDoesAt48k)
    {
        const Setting settings[] = {
            typical, allUp, { 350, -12, 6, 1500, -9 }, { 40, 7.5f, -9.25f, 320, -3.3f }, { 20.1f, -8, 10, 7900, 5 }
        };
        for (const auto& s : settings)
        {
            // The same settings run through the processor at 48 kHz; its impulse response gives
            // the measured level at any frequency.
            qo::test::EqUnderTest eq(48000.0);
            eq.set(ParameterIds::hpf, s.hpf);
            eq.set(ParameterIds::lowGain, s.lowGain);
            eq.set(ParameterIds::midGain, s.midGain);
            eq.set(ParameterIds::midFreq, s.midFreq);
            eq.set(ParameterIds::highGain, s.highGain);
            const auto impulseResponse = eq.impulseResponse();

            EqCurveView view(eq.p.stateManager, theme);
            view.setSize(viewWidth, viewHeight);
            const auto curve = points(view.curvePath());

            int compared = 0;
            // Every 24th column, 0 to 480, gives 21 samples across the range; clipped ones are
            // skipped, and more than 10 must remain to be compared.
            for (int column = 0; column <= 482; column += 24)
            {
                const float drawn = dbAt(curve[size_t(column)]);
                if (std::abs(drawn) > 14.99f)
                    continue; // clipped
                // Allows 0.02 dB between the drawn curve and the measured response at that
                // column's frequency.
                EXPECT_NEAR(drawn, eq.responseDb(impulseResponse, columnHz(column)), 0.02)
                    << "hpf " << s.hpf << ", column " << column << " (" << columnHz(column) << " Hz)";
                ++compared;
            }
            EXPECT_GT(compared, 10) << "hpf " << s.hpf;
        }
    }

    TEST(EqCurveView, ViewsNarrowerThanOnePlotPixelDrawNoCurve)
    {
        const struct
        {
            int width, height;
            size_t points;
        } cases[] = { { 0, 0, 0 }, { 20, 200, 0 }, { 50, 200, 0 }, { 51, 200, 2 }, { 532, 30, 483 } };

        // One view is resized through all the cases, so the curve must follow each new size.
        Fixture f(typical);
        for (const auto& c : cases)
        {
            // The plot width is width - 50: a width of 50 leaves none and no points, and 51 leaves
            // one column with its two edges. At 532 x 30 the height clamps to zero, yet all 483
            // points remain.
            f.view.setSize(c.width, c.height);
            EXPECT_EQ(points(f.view.curvePath()).size(), c.points) << c.width << " x " << c.height;

            // The canvas is made at least 1 x 1 even when the view is zero-sized.
            Canvas canvas(std::max(c.width, 1), std::max(c.height, 1));
            f.view.paint(canvas.g());
            if (c.points == 0)
            {
                // Counts pixels within 8 of the stroke colour over the whole view; none may appear
                // where the curve has no points.
                EXPECT_EQ(canvas.count({ 0, 0, float(c.width), float(c.height) }, theme.curveStroke, 8), 0)
                    << c.width << " x " << c.height << ": no curve line";
            }
        }
    }

    TEST(EqCurveView, LabelsFitTheirBoxes)
    {
        // The typeface cache is held for the whole test, as the Fixture holds it, while the label
        // widths are measured.
        const juce::SharedResourcePointer<gui::TypefaceCache> fonts;
        // Level labels at size 9.5 must fit 22 pixels, the width of the box checked for "+6"
        // below; frequency labels at size 9.0 must fit 32, the width of the "1k" box.
        for (const char* label : { "+6", "0", "-6" })
            EXPECT_LE(gui::FontShim::textWidth(gui::Typography::bodyFont(9.5f), label), 22.0f) << label;
        for (const char* label : { "100", "1k", "10k" })
            EXPECT_LE(gui::FontShim::textWidth(gui::Typography::bodyFont(9.0f), label), 32.0f) << label;
    }

    TEST(EqCurveView, RendersPanelFillGridAndTicksAtEveryScale)
    {
        const struct
        {
            const char* name;
            Setting setting;
        } settings[] = { { "flat", flat }, { "typical", typical }, { "all-up", allUp }, { "all-down", allDown } };

        for (const float scale : { 1.0f, 1.25f, 2.0f })
            for (const auto& s : settings)
            {
                Fixture f(s.setting);
                // Each setting is painted at 100, 125 and 200 percent and saved under its name and
                // scale; only the flat setting is then sampled pixel by pixel.
                Canvas canvas(viewWidth, viewHeight, scale);
                f.view.paint(canvas.g());
                const auto name = juce::String("eq-curve-") + s.name + "-x" + juce::String(scale);
                canvas.save(name);
                if (std::string(s.name) != "flat")
                    continue;

                // Above the 0 dB line the bare panel, below it the fill; grid lines over both.
                const float x = plot.getX() + 100.0f;
                // The + 0.5 moves from a line's top edge to the centre of its pixel row, so
                // grid(6) is 60.5.
                const auto grid = [&](float y) { return EqCurveView::yForDb(float(y), plot) + 0.5f; };
                // y = 40 lies above the flat curve at 92, so only the panel colour shows there.
                EXPECT_TRUE(Canvas::near(canvas.at(x, 40), theme.panel)) << name;
                EXPECT_TRUE(Canvas::near(canvas.at(x, midY), theme.curveStroke, 8)) << name;
                // Rows 100, 130 and 170 lie below the 0 dB line inside the fill. Within 2 levels,
                // each pixel's red must lie between the fill's bottom and top reds, and its blue
                // must be at least the bottom's.
                for (const float y : { 100.0f, 130.0f, 170.0f })
                {
                    const auto c = canvas.at(x, y);
                    EXPECT_GE(c.getBlue(), theme.curveFillBottom.getBlue() - 2) << name << " y " << y;
                    EXPECT_LE(c.getRed(), theme.curveFillTop.getRed() + 2) << name << " y " << y;
                    EXPECT_GE(c.getRed(), theme.curveFillBottom.getRed() - 2) << name << " y " << y;
                }
                // A grid line is the grid colour at 85 % opacity over the panel.
                const auto expectedGrid = theme.panel.overlaidWith(theme.grid.withAlpha(0.85f));
                EXPECT_TRUE(Canvas::near(canvas.at(x, grid(6)), expectedGrid)) << name << " +6 dB line";
                // At 125 % the one-unit highlight straddles pixel rows.
                if (scale != 1.25f)
                {
                    // The row just below a grid line carries a white highlight at 20 % opacity.
                    EXPECT_TRUE(Canvas::near(canvas.at(x, grid(6) + 1),
                                             theme.panel.overlaidWith(juce::Colours::white.withAlpha(0.2f))))
                        << name << " highlight";
                }

                // Ticks below the plot, none inside it; labels in the margins.
                const float tick1k = std::log(50.0f) / std::log(1000.0f) * 482 + 38;
                // tick1k is column 38 + 482 * log(50) / log(1000) ≈ 311, where 1 kHz falls. Two
                // pixels below the plot the tick must differ from the panel by more than 20, while
                // inside the plot the same column shows bare panel.
                EXPECT_GT(Canvas::difference(canvas.at(tick1k, plot.getBottom() + 2), theme.panel), 20) << name;
                EXPECT_TRUE(Canvas::near(canvas.at(tick1k, 40), theme.panel)) << name;
                // A 32 x 11 box centred on the tick holds the "1k" label in the secondary text
                // colour; a 22 x 11 box left of the plot, centred on the +6 dB line, holds "+6".
                EXPECT_GT(canvas.count({ tick1k - 16, plot.getBottom() + 4, 32, 11 }, theme.textSecondary, 40), 0)
                    << name << " 1k";
                EXPECT_GT(canvas.count({ 12, grid(6) - 5.5f, 22, 11 }, theme.textSecondary, 40), 0) << name << " +6";
            }
    }
} // namespace
} // namespace qo::plugins::qoeq
