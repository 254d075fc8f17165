/*
 * Checks the editor's bottom bar: which toggles it shows and where, how its caption is placed and
 * shortened, and what it paints. DeltaProcessor is a product with a delta parameter; the
 * equaliser's Processor has none, and makeProcessor picks between them. Layout is checked through
 * the static layoutToggles and captionFor, so the caption maths can be tested without painting.
 * Renders then paints a live bar into a scaled Canvas and samples its pixels.
 */
#include "gui/frame/BottomBar.h"
#include "../Canvas.h"
#include "gui/FontShim.h"
#include "gui/PropertyKeys.h"
#include "plugins/qoeq/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace qo::gui
{
namespace
{
    using test::Canvas;

    // theme and middleDot are shared by every test; middleDot is the separator expected between
    // the credit and the version in the caption.
    const Theme theme = makeTheme(juce::Colour(0xff9333b8));
    const juce::String middleDot = juce::String(juce::CharPointer_UTF8("  \xc2\xb7  "));

    /** A product of the family that has a "delta" parameter. */
    class DeltaProcessor : public qo::core::ProcessorBase
    {
    public:
        // The version given here is what the caption must show, as "v2.3.4" in the first test.
        DeltaProcessor() : ProcessorBase({ "QoDelta", "2.3.4", 1, false }, layout(), {}) {}

        static juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout l;
            // A bool parameter under BottomBar::deltaParameterID is all that sets this product
            // apart from the equaliser, so the delta toggle in these tests depends on it alone.
            l.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{ BottomBar::deltaParameterID, 1 },
                                                             "Delta", false));
            return l;
        }

        // The tests need no audio and no editor from this product, so its hooks do nothing and
        // createEditor returns none.
        void prepareDsp(double, int) override {}
        void processDsp(juce::AudioBuffer<float>&) override {}
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    };

    std::unique_ptr<qo::core::ProcessorBase> makeProcessor(bool withDelta)
    {
        // withDelta false yields the equaliser, whose bar the first test expects to have no delta
        // toggle.
        if (withDelta)
            return std::make_unique<DeltaProcessor>();
        return std::make_unique<plugins::qoeq::Processor>();
    }

    TEST(BottomBar, ShowsADeltaToggleOnlyForProductsThatHaveDelta)
    {
        struct Case
        {
            bool withDelta;
            juce::Rectangle<int> bypass;
            float logoX;
            int textX, available;
            const char* version;
        };
        // The equaliser's wordmark is 1609 by 288 pixels: 83.8 units wide at 15 high.
        const Case cases[] = {
            { false, { 14, 8, 28, 28 }, 54.0f, 145, 265, "v" QOEQ_VERSION },
            { true, { 14, 8, 28, 28 }, 90.0f, 181, 229, "v2.3.4" },
        };
        // Both products go through the same checks. The delta toggle shifts the logo from 54 to
        // 90: the bypass toggle ends at 42 and the logo starts 12 later, while with delta the logo
        // starts 12 after the delta toggle ends at 78.
        for (const auto& c : cases)
        {
            auto processor = makeProcessor(c.withDelta);
            BottomBar bar(*processor, theme);
            // Setting the size lays the toggles out; a 44-high bar with 28-unit toggles leaves (44
            // - 28) / 2 = 8 above them, hence y 8.
            bar.setSize(640, 44);

            ASSERT_NE(bar.bypassToggle, nullptr);
            EXPECT_EQ(bar.bypassToggle->getBounds(), c.bypass);
            EXPECT_EQ(bar.bypassToggle->getProperties()[PropertyKeys::tooltip].toString(),
                      "bypass: plugin klanglos durchschleifen");
            // ASSERT rather than EXPECT, since the delta branch below dereferences deltaToggle.
            ASSERT_EQ(bar.deltaToggle != nullptr, c.withDelta);
            EXPECT_EQ(bar.getNumChildComponents(), c.withDelta ? 2 : 1);

            // Each toggle follows its own parameter.
            processor->stateManager.parameterFor("bypass")->setValueNotifyingHost(1.0f);
            EXPECT_TRUE(bar.bypassToggle->isOn());
            if (c.withDelta)
            {
                EXPECT_EQ(bar.deltaToggle->getBounds(), juce::Rectangle<int>(50, 8, 28, 28));
                EXPECT_EQ(bar.deltaToggle->getProperties()[PropertyKeys::tooltip].toString(),
                          "delta: nur den bearbeiteten Anteil hoeren");
                // Still off after bypass went on, so the two toggles are not bound to one
                // parameter.
                EXPECT_FALSE(bar.deltaToggle->isOn());
                processor->stateManager.parameterFor(BottomBar::deltaParameterID)->setValueNotifyingHost(1.0f);
                EXPECT_TRUE(bar.deltaToggle->isOn());
            }

            // The text starts 91 units right of the logo's x (54 gives 145, 90 gives 181), and
            // available is 640 - textX - 230, e.g. 640 - 145 - 230 = 265.
            const auto caption =
                BottomBar::captionFor(640, 44, c.withDelta, bar.logo.original(), processor->config.version);
            EXPECT_FLOAT_EQ(caption.logo.getX(), c.logoX);
            // 14.5 centres the 15-high wordmark in the 44-high bar: (44 - 15) / 2.
            EXPECT_FLOAT_EQ(caption.logo.getY(), 14.5f);
            EXPECT_NEAR(caption.logo.getWidth(), 83.8f, 0.01f);
            EXPECT_FLOAT_EQ(caption.logo.getHeight(), 15.0f);
            EXPECT_EQ(caption.textX, c.textX);
            EXPECT_EQ(caption.available, c.available);
            EXPECT_EQ(caption.text, "by dorizuz" + middleDot + c.version);
        }
    }

    TEST(BottomBar, TogglesKeepTheirSizeInNarrowBars)
    {
        struct Case
        {
            int width, height;
            juce::Rectangle<int> bypass, delta;
        };
        const Case cases[] = {
            { 640, 44, { 14, 8, 28, 28 }, { 50, 8, 28, 28 } },
            { 60, 44, { 14, 8, 28, 28 }, { 32, 8, 28, 28 } }, // the delta slice is empty: centred on its edge
            { 40, 44, { 6, 8, 28, 28 }, { 12, 8, 28, 28 } },  // 12 units of area: centred on them
            { 640, 30, { 14, 1, 28, 28 }, { 50, 1, 28, 28 } },
            { 640, 10, { 14, -6, 28, 28 }, { 50, -6, 28, 28 } },
        };
        for (const auto& c : cases)
        {
            // layoutToggles is static, so the rectangles are checked for sizes a live bar is not
            // given here, including heights under the toggles' 28 where y goes negative.
            const auto bounds = BottomBar::layoutToggles(c.width, c.height);
            EXPECT_EQ(bounds.bypass, c.bypass) << c.width << " by " << c.height << ": " << bounds.bypass.toString();
            EXPECT_EQ(bounds.delta, c.delta) << c.width << " by " << c.height << ": " << bounds.delta.toString();
        }
    }

    TEST(BottomBar, CaptionShortensToTheCreditThenToTheVersion)
    {
        // Widths use the bar's own caption font and are rounded up to whole units, so each case
        // can sit exactly on a width or one unit under it.
        const auto font = BottomBar::captionFont();
        const auto widthOf = [&](const juce::String& s) { return (int)std::ceil(FontShim::textWidth(font, s)); };
        const juce::String credit = "by dorizuz", version = "v1.0.0", full = credit + middleDot + version;
        const int fullWidth = widthOf(full), creditWidth = widthOf(credit);
        ASSERT_GT(fullWidth, creditWidth);

        const auto processor = makeProcessor(false);
        // The wordmark comes from a real bar, so the caption is placed as it is beside the logo;
        // an invalid image would make every with-logo case meaningless.
        const auto logo = BottomBar(*processor, theme).logo.original();
        ASSERT_TRUE(logo.isValid());

        struct Case
        {
            const char* what;
            bool withLogo;
            int available;
            juce::String expected;
        };
        const Case cases[] = {
            { "all of it fits exactly", true, fullWidth, full },
            { "one unit short: the credit alone", true, fullWidth - 1, credit },
            { "the credit fits exactly", true, creditWidth, credit },
            { "not even the credit: the version", true, creditWidth - 1, version },
            { "no room at all", true, -40, version },
            { "no logo: the author's name first", false, fullWidth, "dorizuz - " + full },
            { "no logo, shortened before the name is put in front", false, creditWidth, "dorizuz - " + credit },
        };
        for (const auto& c : cases)
        {
            // With a logo the text starts after it at 145; without one the text takes the logo's
            // place at 54.
            const int textX = c.withLogo ? 145 : 54;
            const int width = c.available + 230 + textX; // the text ends 220 before the right edge, less 10
            // The version "1.0.0" must appear as "v1.0.0", matching the version string above.
            const auto caption = BottomBar::captionFor(width, 44, false, c.withLogo ? logo : juce::Image(), "1.0.0");
            EXPECT_EQ(caption.textX, textX) << c.what;
            EXPECT_EQ(caption.available, c.available) << c.what;
            EXPECT_EQ(caption.text, c.expected) << c.what;
            // Passing no logo image must give an empty logo rectangle.
            EXPECT_EQ(caption.logo.isEmpty(), !c.withLogo) << c.what;
        }
    }

    TEST(BottomBar, Renders)
    {
        struct Case
        {
            const char* name;
            bool withDelta, bypassOn, logo;
        };
        const Case cases[] = {
            { "eq", false, false, true },
            { "eq-bypassed", false, true, true },
            { "delta-product", true, false, true },
            { "no-logo", false, false, false },
        };
        // Each case is painted at three scales, so the pixel counts below are multiplied by scale
        // squared.
        for (const auto& c : cases)
            for (const float scale : { 1.0f, 1.25f, 2.0f })
            {
                auto processor = makeProcessor(c.withDelta);
                BottomBar bar(*processor, theme);
                bar.setSize(640, 44);
                if (c.bypassOn)
                    processor->stateManager.parameterFor("bypass")->setValueNotifyingHost(1.0f);
                if (!c.logo)
                    bar.logo = DownscaledImage();

                Canvas canvas(640, 44, scale);
                // paintEntireComponent draws the bar together with its toggles into the canvas.
                bar.paintEntireComponent(canvas.g(), true);
                const auto what = juce::String(c.name) + " at " + juce::String(scale);
                canvas.save("bottombar-" + juce::String(c.name) + "-x" + juce::String(scale));

                // A spot right of the caption, inside the reserve kept free on the right, must be
                // plain bg1, and the top row at y 0.5 must be the panel stroke.
                EXPECT_TRUE(Canvas::near(canvas.at(500, 30), theme.bg1)) << what;
                EXPECT_TRUE(Canvas::near(canvas.at(500, 0.5f), theme.panelStroke)) << what;

                // The wordmark covers a good part of its box; without it the text takes its place.
                const auto caption =
                    BottomBar::captionFor(640, 44, c.withDelta, bar.logo.original(), processor->config.version);
                if (c.logo)
                {
                    const auto logoArea = juce::Rectangle<float>(c.withDelta ? 90.0f : 54.0f, 14.5f, 83.8f, 15.0f);
                    const int logoPixels = (int)(logoArea.getWidth() * logoArea.getHeight() * scale * scale);
                    // Fewer than nine tenths of the logo box's pixels may be background, so the
                    // wordmark visibly covers part of it.
                    EXPECT_LT(canvas.count(logoArea, theme.bg1, 2), logoPixels * 9 / 10) << what;
                }

                // Muted caption text right of the logo, ending well before the reserve on the right.
                const auto textArea = juce::Rectangle<float>((float)caption.textX, 10, 200, 24);
                // More than 20 design units of pixels near textDisabled, scaled, show that the
                // caption was drawn in the muted colour.
                EXPECT_GT(canvas.count(textArea, theme.textDisabled, 40), 20 * scale * scale) << what;
                // Every pixel of the 220-wide reserve at the right edge must be background, so
                // nothing is drawn there.
                EXPECT_EQ(canvas.count({ 640 - 220, 4, 220, 32 }, theme.bg1, 2), (int)(220 * 32 * scale * scale))
                    << what;

                // The toggle: dark when bypass is on, light when off.
                const auto centre = bar.bypassToggle->getBounds().toFloat().getCentre();
                EXPECT_TRUE(
                    Canvas::near(canvas.at(centre.x - 8, centre.y), c.bypassOn ? theme.textPrimary : theme.surface))
                    << what;
            }
    }
} // namespace
} // namespace qo::gui
