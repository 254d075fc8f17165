/*
 * Checks the round toggle against a small processor that has a "bypass" parameter from its base
 * and a continuous "amount" from 0 to 2. A toggle is built over a parameter id in the processor's
 * state manager, and tests drive it with mouseDown and mouseUp. They then check the parameter
 * value, the toggle's on state and the host gesture counts. geometryFor is checked as a pure
 * function, and painting into a Canvas is probed for fill, icon ink, outline and shadow at several
 * scales.
 */
#include "gui/controls/RoundToggle.h"
#include "core/ProcessorBase.h"
#include "gui/PropertyKeys.h"
#include "tests/gui/Canvas.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

namespace qo::gui
{
namespace
{
    using test::Canvas;
    using test::mouseAt;

    const Theme theme = makeTheme(juce::Colour(0xff9333b8));

    /** A processor with the base's "bypass" and a continuous "amount" of 0 to 2, whose plain and
        normalised values differ. */
    class ToggleHost : public qo::core::ProcessorBase
    {
    public:
        // The layout passed to the base adds "amount" next to the parameters ProcessorBase already
        // provides.
        ToggleHost() : ProcessorBase({ "ToggleHost", "0.1", 1, false }, layout(), {}) {}

        void prepareDsp(double, int) override {}
        void processDsp(juce::AudioBuffer<float>&) override {}
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }

        // Dereferences getParameter's result, so the id must exist in the state; JUCE returns null
        // for an unknown id.
        juce::RangedAudioParameter& parameter(const char* id) { return *stateManager.apvts.getParameter(id); }

    private:
        static juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout l;
            l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{ "amount", 1 }, "Amount",
                                                              juce::NormalisableRange<float>(0.0f, 2.0f), 0.0f));
            return l;
        }
    };

    using test::setPlain;
    using HostView = test::GestureCounter;

    TEST(RoundToggle, ReleaseInsideFlipsTheParameterAsOneGesture)
    {
        struct Case
        {
            bool startOn;
            float x, y;
            bool endOn;
        };
        // The release point counts in whole pixels, rounded.
        const Case cases[] = {
            { false, 12, 12, true },       { true, 12, 12, false },  { false, 0, 0, true },
            { true, 23.4f, 23.4f, false }, { false, 24, 12, false }, { false, 23.6f, 12, false },
            { true, 12, 24, true },        { false, -1, 12, false }, { true, 30, -5, true },
        };

        for (const auto& c : cases)
        {
            ToggleHost host;
            auto& bypass = host.parameter("bypass");
            setPlain(bypass, c.startOn ? 1.0f : 0.0f);
            RoundToggle toggle(host.stateManager, "bypass", RoundToggle::Icon::Power, theme, {});
            toggle.setSize(24, 24);
            ASSERT_EQ(toggle.isOn(), c.startOn);

            // Attached after the starting value is set, so only the click's own gestures are
            // counted.
            HostView view(bypass);
            toggle.mouseDown(mouseAt(toggle, c.x, c.y));
            EXPECT_EQ(view.changes, 0) << "pressing alone changes nothing";
            toggle.mouseUp(mouseAt(toggle, c.x, c.y));

            const auto label = juce::String(c.startOn ? "on" : "off") + ", released at " + juce::String(c.x) + ", " +
                               juce::String(c.y);
            // A flip must arrive as exactly one begin, one change and one end; a miss sends none
            // of them.
            const int gestures = c.endOn != c.startOn ? 1 : 0;
            EXPECT_EQ(bypass.getValue() > 0.5f, c.endOn) << label;
            EXPECT_EQ(toggle.isOn(), c.endOn) << label;
            EXPECT_EQ(view.changes, gestures) << label;
            EXPECT_EQ(view.begun, gestures) << label;
            EXPECT_EQ(view.ended, gestures) << label;
        }
    }

    TEST(RoundToggle, FollowsTheParameterFromTheHostAtPlainValueHalf)
    {
        ToggleHost host;
        auto& amount = host.parameter("amount");
        RoundToggle toggle(host.stateManager, "amount", RoundToggle::Icon::Delta, theme, {});
        toggle.setSize(24, 24);
        EXPECT_FALSE(toggle.isOn());

        // Plain 0.6 is normalised 0.3: the toggle must compare the plain value.
        const std::pair<float, bool> steps[] = { { 0.6f, true }, { 0.5f, false }, { 0.51f, true },
                                                 { 2.0f, true }, { 0.0f, false }, { 1.0f, true } };
        for (const auto& [plain, expectOn] : steps)
        {
            setPlain(amount, plain);
            EXPECT_EQ(toggle.isOn(), expectOn) << "amount " << plain;
        }

        // Starting on: a toggle built over a parameter that is already on shows it at once.
        RoundToggle late(host.stateManager, "amount", RoundToggle::Icon::Delta, theme, {});
        EXPECT_TRUE(late.isOn());

        // A click from on writes plain 0, from off plain 1.
        toggle.mouseUp(mouseAt(toggle, 5, 5));
        // mouseUp alone, with no mouseDown before it, flips the toggle; from on it writes plain 0.
        EXPECT_EQ(amount.convertFrom0to1(amount.getValue()), 0.0f);
        toggle.mouseUp(mouseAt(toggle, 5, 5));
        // From off it writes plain 1, which is normalised 0.5, not the range's top of 2.
        EXPECT_EQ(amount.convertFrom0to1(amount.getValue()), 1.0f);
    }

    TEST(RoundToggle, WithoutItsParameterIsDisabledAndStaysOff)
    {
        ToggleHost host;
        HostView view(host.parameter("bypass"));
        // "delta" is not a parameter of this host, so the toggle has nothing to follow; the
        // counter on bypass shows that no other parameter is touched either.
        RoundToggle toggle(host.stateManager, "delta", RoundToggle::Icon::Delta, theme, "delta: nur hoeren");
        toggle.setSize(24, 24);

        EXPECT_FALSE(toggle.isEnabled());
        toggle.mouseUp(mouseAt(toggle, 12, 12));
        EXPECT_FALSE(toggle.isOn());
        EXPECT_EQ(view.changes, 0);
        // The tooltip is still stored in the component's properties while the toggle is disabled.
        EXPECT_EQ(toggle.getProperties()[PropertyKeys::tooltip].toString(), "delta: nur hoeren");

        Canvas canvas(24, 24, 2.0f, theme.bg1);
        toggle.paintEntireComponent(canvas.g(), false);
        // At (12, 4), inside the circle near its top, the fill is the off surface colour.
        EXPECT_TRUE(Canvas::near(canvas.at(12, 4), theme.surface)) << "paints as off";
    }

    TEST(RoundToggle, TooltipPropertyOnlyWhenGiven)
    {
        ToggleHost host;
        const RoundToggle with(host.stateManager, "bypass", RoundToggle::Icon::Power, theme,
                               "bypass: plugin klanglos durchschleifen");
        const RoundToggle without(host.stateManager, "bypass", RoundToggle::Icon::Power, theme, {});
        EXPECT_EQ(with.getProperties()[PropertyKeys::tooltip].toString(), "bypass: plugin klanglos durchschleifen");
        // An empty string passed as the tooltip sets no property at all, not an empty one.
        EXPECT_FALSE(without.getProperties().contains(PropertyKeys::tooltip));
        EXPECT_TRUE(with.isEnabled());
    }

    TEST(RoundToggle, GeometryCentresTheLargestCircleWithAOnePixelMargin)
    {
        struct Case
        {
            float w, h;
            juce::Rectangle<float> circle, iconBox;
        };
        // The diameter is the shorter side minus 2, centred along the longer side: 40 by 24 gives
        // 22 at x (40 - 22) / 2 = 9. The icon box is 0.4 of the diameter, 8.8, centred at 1 + (22
        // - 8.8) / 2 = 7.6. A 1 by 1 toggle gets a zero-size circle at its centre rather than a
        // negative one.
        const Case cases[] = {
            { 24, 24, { 1, 1, 22, 22 }, { 7.6f, 7.6f, 8.8f, 8.8f } },
            { 40, 24, { 9, 1, 22, 22 }, { 15.6f, 7.6f, 8.8f, 8.8f } },
            { 24, 32, { 1, 5, 22, 22 }, { 7.6f, 11.6f, 8.8f, 8.8f } },
            { 1, 1, { 0.5f, 0.5f, 0, 0 }, { 0.5f, 0.5f, 0, 0 } },
        };
        for (const auto& c : cases)
        {
            const auto g = RoundToggle::geometryFor(c.w, c.h);
            const auto label = juce::String(c.w) + " by " + juce::String(c.h);
            EXPECT_NEAR(g.circle.getX(), c.circle.getX(), 1e-5f) << label;
            EXPECT_NEAR(g.circle.getY(), c.circle.getY(), 1e-5f) << label;
            EXPECT_NEAR(g.circle.getWidth(), c.circle.getWidth(), 1e-5f) << label;
            // Height is compared with the expected width, so these checks also hold the circle and
            // the icon box square.
            EXPECT_NEAR(g.circle.getHeight(), c.circle.getWidth(), 1e-5f) << label;
            EXPECT_NEAR(g.iconBox.getX(), c.iconBox.getX(), 1e-5f) << label;
            EXPECT_NEAR(g.iconBox.getY(), c.iconBox.getY(), 1e-5f) << label;
            EXPECT_NEAR(g.iconBox.getWidth(), c.iconBox.getWidth(), 1e-5f) << label;
            EXPECT_NEAR(g.iconBox.getHeight(), c.iconBox.getWidth(), 1e-5f) << label;
        }
    }

    /** A logical point of a 24 by 24 toggle and the colour it must show. */
    struct Probe
    {
        const char* what;
        float x, y;
        juce::Colour colour;
    };

    // Every probe uses a tolerance of 6; the caller reads at 4x, where the quarter-pixel probes
    // avoid blended edge pixels.
    void expectProbes(const Canvas& canvas, std::initializer_list<Probe> probes, const juce::String& label)
    {
        for (const auto& p : probes)
            EXPECT_TRUE(Canvas::near(canvas.at(p.x, p.y), p.colour, 6)) << label << ": " << p.what;
    }

    TEST(RoundToggle, PowerIconOnAndOffAt24By24)
    {
        // Read at 4x, where a quarter-pixel probe shows the drawn geometry without blending.
        for (const bool on : { true, false })
        {
            ToggleHost host;
            setPlain(host.parameter("bypass"), on ? 1.0f : 0.0f);
            RoundToggle toggle(host.stateManager, "bypass", RoundToggle::Icon::Power, theme, {});
            toggle.setSize(24, 24);
            Canvas canvas(24, 24, 4.0f, theme.bg1);
            toggle.paintEntireComponent(canvas.g(), false);

            // On, the circle is filled with the primary text colour and the icon drawn in the
            // on-accent colour; off, it has a surface fill with secondary ink.
            const auto fill = on ? theme.textPrimary : theme.surface;
            const auto ink = on ? theme.textOnAccent : theme.textSecondary;
            const auto label = on ? "on" : "off";
            // The arc's radius of 4.4 is half the 8.8 icon box around the centre at 12, so its
            // left and right strokes lie near 7.6 and 16.4.
            expectProbes(canvas,
                         {
                             { "fill at the circle's top", 12.1f, 3.0f, fill },
                             { "fill inside the arc", 12.1f, 12.6f, fill },
                             { "arc left at radius 4.4", 7.4f, 12.1f, ink },
                             { "arc right", 16.4f, 12.1f, ink },
                             { "arc bottom", 12.1f, 16.4f, ink },
                             { "fill past the arc's stroke", 6.3f, 12.1f, fill },
                             { "the arc's gap at the top", 10.6f, 7.75f, fill },
                             { "stem top", 12.1f, 6.8f, ink },
                             { "above the stem", 12.1f, 6.1f, fill },
                             { "stem bottom", 12.1f, 10.8f, ink },
                             { "below the stem", 12.1f, 11.5f, fill },
                             { "left of the stem", 10.7f, 9.0f, fill },
                         },
                         label);

            // The circle spans x 1 to 23 on its middle row; outside it lies the bar colour with at
            // most the shadow's tint.
            EXPECT_TRUE(Canvas::near(canvas.at(0.6f, 12), theme.bg1, 20)) << label;
            EXPECT_TRUE(Canvas::near(canvas.at(23.4f, 12), theme.bg1, 20)) << label;
            if (on)
            {
                EXPECT_TRUE(Canvas::near(canvas.at(1.3f, 12), theme.textPrimary, 6));
                EXPECT_TRUE(Canvas::near(canvas.at(22.7f, 12), theme.textPrimary, 6));
            }
            else
            {
                // Off, a surface-stroke outline lies just inside the circle's edge at x 1 and 23,
                // with the surface fill a pixel further in; on, the fill reaches the edge.
                EXPECT_TRUE(Canvas::near(canvas.at(1.6f, 12), theme.surfaceStroke, 6)) << "outline";
                EXPECT_TRUE(Canvas::near(canvas.at(22.4f, 12), theme.surfaceStroke, 6)) << "outline";
                EXPECT_TRUE(Canvas::near(canvas.at(2.6f, 12), theme.surface, 6));
            }

            // The shadow falls below, not above.
            EXPECT_LT(canvas.at(12, 23.6f).getBrightness(), theme.bg1.getBrightness() - 0.03f) << label;
            EXPECT_TRUE(Canvas::near(canvas.at(12, 0.2f), theme.bg1, 8)) << label;
        }
    }

    TEST(RoundToggle, RendersSharplyAtEveryScale)
    {
        struct Look
        {
            RoundToggle::Icon icon;
            bool on;
            const char* name;
            juce::Colour fill, ink;
            juce::Point<float> inkAt; // a point well inside the icon's stroke
        };
        const Look looks[] = {
            { RoundToggle::Icon::Power, true, "power-on", theme.textPrimary, theme.textOnAccent, { 12.1f, 8.6f } },
            { RoundToggle::Icon::Power, false, "power-off", theme.surface, theme.textSecondary, { 12.1f, 8.6f } },
            { RoundToggle::Icon::Delta, true, "delta-on", theme.accent, theme.textOnAccent, { 12.1f, 16.5f } },
            { RoundToggle::Icon::Delta, false, "delta-off", theme.surface, theme.textSecondary, { 12.1f, 16.5f } },
        };

        for (const auto& look : looks)
            for (const float scale : { 1.0f, 1.25f, 2.0f })
            {
                ToggleHost host;
                setPlain(host.parameter("amount"), look.on ? 1.0f : 0.0f);
                RoundToggle toggle(host.stateManager, "amount", look.icon, theme, {});
                toggle.setSize(24, 24);

                // Beside a second toggle as the bottom bar places them, on the bar's colour.
                Canvas canvas(40, 32, scale, theme.bg1);
                // Moves the 24 by 24 toggle to the middle of the 40 by 32 canvas, (40 - 24) / 2 =
                // 8 and (32 - 24) / 2 = 4, so every probe adds 8 and 4.
                canvas.g().addTransform(juce::AffineTransform::translation(8, 4));
                toggle.paintEntireComponent(canvas.g(), false);
                canvas.save(juce::String("round-toggle-") + look.name + "-x" + juce::String(scale));

                const auto label = juce::String(look.name) + " at " + juce::String(scale);
                // Below 2x the icon's stroke covers few device pixels and blends with the fill, so
                // its ink probe gets a wide tolerance; the fill probe stays at 4.
                const int blur = scale < 2.0f ? 40 : 8;
                EXPECT_TRUE(Canvas::near(canvas.at(8 + 12.4f, 4 + 3.4f), look.fill, 4)) << label;
                EXPECT_TRUE(Canvas::near(canvas.at(8 + look.inkAt.x, 4 + look.inkAt.y), look.ink, blur)) << label;
            }
    }
} // namespace
} // namespace qo::gui
