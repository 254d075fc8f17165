/*
 * Tests DropShadow and InnerShadow by rendering them onto Canvas images and measuring alpha. The
 * measures are the alpha-weighted centroid, alpha at chosen logical points, regions that must stay
 * empty, and a pixel-by-pixel comparison with juce::DropShadow. Further tests render at different
 * display scales to check that the shadow keeps its logical shape. A last test runs a sequence of
 * path and scale changes and reads getBuildCount to see when a shadow is rebuilt and when a cached
 * one is reused.
 */
#include "Canvas.h"
#include "gui/DropShadow.h"
#include "gui/InnerShadow.h"
#include "gui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace qo::gui
{
namespace
{
    using test::Canvas;

    juce::Path square(juce::Rectangle<float> r)
    {
        juce::Path p;
        p.addRectangle(r);
        return p;
    }

    juce::Path pill(juce::Rectangle<float> r)
    {
        juce::Path p;
        // A corner radius of half the height turns the short sides into full semicircles.
        p.addRoundedRectangle(r, r.getHeight() * 0.5f);
        return p;
    }

    /** Alpha-weighted centre of the canvas, in logical units. */
    juce::Point<double> alphaCentroid(const Canvas& canvas)
    {
        // Each physical pixel is weighted by its alpha at its centre (index + 0.5); dividing by
        // the total alpha and then by the scale gives logical units. A canvas with no alpha gives
        // a total of zero and a NaN result.
        double sum = 0, sx = 0, sy = 0;
        const auto& image = canvas.image();
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const double a = image.getPixelAt(x, y).getAlpha();
                sum += a;
                sx += a * (x + 0.5);
                sy += a * (y + 0.5);
            }
        return { sx / sum / canvas.scale(), sy / sum / canvas.scale() };
    }

    int alphaAt(const Canvas& canvas, float x, float y)
    {
        // The coordinates are logical; Canvas::at maps them to the image.
        return canvas.at(x, y).getAlpha();
    }

    struct DropCase
    {
        int radius;
        juce::Point<int> offset;
        float scale;
    };

    TEST(DropShadow, ShiftsTheSilhouetteAndBlursItOverTheRadius)
    {
        const DropCase cases[] = {
            { 6, { 0, 2 }, 1.0f }, { 14, { 0, 6 }, 1.0f },  { 4, { 3, -2 }, 1.0f },
            { 6, { 0, 2 }, 2.0f }, { 24, { 0, 10 }, 1.5f },
        };
        const juce::Rectangle<float> shape(80, 70, 100, 80);

        for (const auto& c : cases)
        {
            const auto label = "radius " + juce::String(c.radius) + " offset " + c.offset.toString() + " scale " +
                               juce::String(c.scale);
            Canvas canvas(260, 240, c.scale);
            DropShadow shadow({ juce::Colours::black, c.radius, c.offset });
            shadow.render(canvas.g(), square(shape));
            canvas.save("drop-shadow-r" + juce::String(c.radius) + "-x" + juce::String(c.scale));

            // The shadow's expected position is the shape moved by the offset, with the blur
            // spread evenly around it.
            const auto shifted = shape + c.offset.toFloat();
            const auto centre = alphaCentroid(canvas);
            EXPECT_NEAR(centre.x, shifted.getCentreX(), 0.25) << label;
            EXPECT_NEAR(centre.y, shifted.getCentreY(), 0.25) << label;

            // Full strength well inside, half at the shifted edge, a tail of about 16 % one standard
            // deviation (half the radius) out, and nothing 1.5 radii past the edge.
            EXPECT_GE(alphaAt(canvas, shifted.getCentreX(), shifted.getCentreY()), 254) << label;
            EXPECT_NEAR(alphaAt(canvas, shifted.getCentreX(), shifted.getBottom() - 0.01f), 128, 40) << label;
            // For radius 6 at scale 1, sigma is 3 and the sample falls at 2.5 past the right edge,
            // the centre of that pixel; an alpha of 40 is about 16 % of 255.
            const float sigma = c.radius * 0.5f, halfPixel = 0.5f / c.scale;
            EXPECT_NEAR(alphaAt(canvas, shifted.getRight() + sigma - halfPixel, shifted.getCentreY()), 40, 18) << label;
            // For radius 6 this is 10 logical pixels past each edge; no paint may lie outside it.
            const auto reach = shifted.expanded(c.radius * 1.5f + 1.0f);
            EXPECT_TRUE(canvas.isClear({ 0, 0, 260, reach.getY() })) << label;
            EXPECT_TRUE(canvas.isClear({ 0, reach.getBottom(), 260, 240 })) << label;
            EXPECT_TRUE(canvas.isClear({ 0, 0, reach.getX(), 240 })) << label;
            EXPECT_TRUE(canvas.isClear({ reach.getRight(), 0, 260, 240 })) << label;
        }
    }

    TEST(DropShadow, LooksLikeJuceDropShadowOfTheSamePath)
    {
        for (const int radius : { 4, 6 })
        {
            const auto path = pill({ 30, 30, 64, 20 });
            const juce::Point<int> offset(0, 2);
            Canvas ours(130, 90), theirs(130, 90);
            DropShadow({ juce::Colours::black, radius, offset }).render(ours.g(), path);
            juce::DropShadow(juce::Colours::black, radius, offset).drawForPath(theirs.g(), path);
            ours.save("pill-shadow-ours-r" + juce::String(radius));
            theirs.save("pill-shadow-juce-r" + juce::String(radius));

            const auto a = alphaCentroid(ours);
            const auto b = alphaCentroid(theirs);
            // Both shadows must be centred within 0.2 px of each other, and below that, no pixel's
            // alpha may differ by more than 20.
            EXPECT_NEAR(a.x, b.x, 0.2) << radius;
            EXPECT_NEAR(a.y, b.y, 0.2) << radius;

            int worst = 0;
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 130; ++x)
                    worst = std::max(worst, std::abs(ours.pixel(x, y).getAlpha() - theirs.pixel(x, y).getAlpha()));
            EXPECT_LE(worst, 20) << "largest alpha difference for radius " << radius;
        }
    }

    TEST(DropShadow, KeepsItsLogicalShapeWhenScaled)
    {
        // Sampled downwards from the middle of the bottom edge: every logical pixel at 2x (averaged
        // over its four physical pixels) must match the same pixel at 1x.
        const juce::Rectangle<float> shape(20, 20, 40, 20);
        const ShadowSpec shadow{ juce::Colours::black, 8, { 0, 3 } };
        // The same shape and shadow are rendered at 1x and at 2x.
        Canvas single(80, 80, 1.0f), twice(80, 80, 2.0f);
        DropShadow(shadow).render(single.g(), square(shape));
        DropShadow(shadow).render(twice.g(), square(shape));

        for (int y = 30; y < 60; ++y)
        {
            const int x = 40;
            // Averages the 2 by 2 block of physical pixels that makes up one logical pixel at 2x.
            const int physical =
                (twice.pixel(2 * x, 2 * y).getAlpha() + twice.pixel(2 * x + 1, 2 * y).getAlpha() +
                 twice.pixel(2 * x, 2 * y + 1).getAlpha() + twice.pixel(2 * x + 1, 2 * y + 1).getAlpha()) /
                4;
            EXPECT_NEAR(physical, single.pixel(x, y).getAlpha(), 6) << "row " << y;
        }
    }

    TEST(InnerShadow, DarkensInsideAlongTheEdgesTheOffsetPointsAwayFrom)
    {
        const juce::Rectangle<float> shape(40, 40, 60, 60);
        Canvas canvas(140, 140);
        // The offset points down, so the strong edge is the top one, where the shifted
        // surroundings overlap the inside.
        InnerShadow({ juce::Colours::black, 6, { 0, 6 } }).render(canvas.g(), square(shape));
        canvas.save("inner-shadow");

        EXPECT_GT(alphaAt(canvas, 70, 40.5f), 230) << "top edge, under the shifted surroundings";
        EXPECT_LT(alphaAt(canvas, 70, 99.5f), 10) << "bottom edge, uncovered by the shift";
        // The side edges get only the blur, without the shift, so they sit around the middle of
        // the range.
        EXPECT_NEAR(alphaAt(canvas, 40.5f, 70), 110, 50) << "left edge";
        EXPECT_NEAR(alphaAt(canvas, 99.5f, 70), 110, 50) << "right edge";
        EXPECT_EQ(alphaAt(canvas, 70, 70), 0) << "centre";

        // An inner shadow must never paint outside its path; the four bands around the square stay
        // empty.
        EXPECT_TRUE(canvas.isClear({ 0, 0, 140, 40 }));
        EXPECT_TRUE(canvas.isClear({ 0, 100, 140, 40 }));
        EXPECT_TRUE(canvas.isClear({ 0, 0, 40, 140 }));
        EXPECT_TRUE(canvas.isClear({ 100, 0, 40, 140 }));
    }

    template <typename Shadow> void expectCacheReuse(const char* kind)
    {
        struct Step
        {
            // Shape 2 has the same bounds as shape 0, so it checks that an identical path built
            // anew still reuses the cache.
            int shape; // 0 and 1: two different paths; 2: a fresh copy of path 0
            float scale;
            int builds;
        };
        // The build counts are cumulative. The first draw builds, same-path repeats and the
        // identical copy reuse it, and shape 1 builds a second time. Going back to shape 0 builds
        // a third, so only the latest path is held. Each change of scale (2, 1.5, then 1 again)
        // builds once more, giving 6 at the end.
        const Step steps[] = {
            { 0, 1.0f, 1 }, { 0, 1.0f, 1 }, { 2, 1.0f, 1 }, { 1, 1.0f, 2 }, { 0, 1.0f, 3 },
            { 0, 2.0f, 4 }, { 0, 2.0f, 4 }, { 0, 1.5f, 5 }, { 0, 1.0f, 6 },
        };
        const juce::Rectangle<float> bounds[] = { { 13, 10, 64, 20 }, { 13, 10, 64, 22 }, { 13, 10, 64, 20 } };
        const auto theme = makeTheme(juce::Colour(0xff9333b8));

        // Dark enough to measure, with the offset of the theme's control shadow.
        Shadow shadow({ theme.shadowColour.withAlpha(0.6f), 6, { 0, 2 } });
        for (const auto& step : steps)
        {
            Canvas canvas(90, 44, step.scale, theme.panel);
            const auto path = pill(bounds[step.shape]);
            // The drop shadow is drawn before the pill fill so it shows around the pill; the inner
            // shadow is drawn after the fill so it darkens the fill.
            if constexpr (std::is_same_v<Shadow, DropShadow>)
            {
                shadow.render(canvas.g(), path);
                canvas.g().setColour(theme.surface);
                canvas.g().fillPath(path);
            }
            else
            {
                canvas.g().setColour(theme.surface);
                canvas.g().fillPath(path);
                shadow.render(canvas.g(), path);
            }
            canvas.save(juce::String(kind) + "-shadow-pill-x" + juce::String(step.scale));

            EXPECT_EQ(shadow.getBuildCount(), step.builds) << kind << ", shape " << step.shape << " at " << step.scale;
            // A cached shadow is drawn as well: it darkens below the pill (drop) or inside its top (inner).
            const auto probe = std::is_same_v<Shadow, DropShadow>
                                   ? juce::Point<float>(45, bounds[step.shape].getBottom() + 1)
                                   : juce::Point<float>(45, 10.5f);
            const auto plain = std::is_same_v<Shadow, DropShadow> ? theme.panel : theme.surface;
            // The probe must be more than 0.05 darker than the plain colour at that point, which
            // shows a reused cache still paints.
            EXPECT_LT(canvas.at(probe.x, probe.y).getBrightness(), plain.getBrightness() - 0.05f)
                << kind << " at " << step.scale;
        }
    }

    TEST(ShadowCache, ReusedForTheSamePathAndScaleRebuiltOtherwise)
    {
        expectCacheReuse<DropShadow>("drop");
        expectCacheReuse<InnerShadow>("inner");
    }
} // namespace
} // namespace qo::gui
