/*
 * Tests the rotary Knob control: how it splits its bounds into caption, knob area and value chip,
 * how large its body is for each size, and where its value arc, pointer and ring land on a painted
 * canvas at several display scales. Further tests drive the inner slider with synthetic mouse
 * events and count host gestures and undo steps on the parameter it is bound to. Others check the
 * cached body image, which is built at physical resolution, rebuilt only when the scale or size
 * changes, and aligned to whole pixels. One test needs a real window and checks hover and drag
 * highlighting. The helpers turn angles into points on the ring, so pixels can be sampled where
 * the arc should be.
 */
#include "gui/controls/Knob.h"
#include "plugins/qoeq/Processor.h"
#include "tests/gui/Canvas.h"
#include "tests/gui/OnScreen.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qo::gui
{
namespace
{
    using plugins::qoeq::Processor;
    namespace Ids = plugins::qoeq::ParameterIds;
    using test::Canvas;
    using test::GestureCounter;
    using test::OnScreen;

    // One theme built from a single accent colour, shared by every test, so expected colours come
    // from its fields.
    const Theme theme = makeTheme(juce::Colour(0xff9333b8));
    constexpr float pi = juce::MathConstants<float>::pi;

    /** The knob and its children painted into a canvas on the window background. */
    Canvas render(Knob& knob, float scale, juce::Colour background = theme.bg0)
    {
        Canvas canvas(knob.getWidth(), knob.getHeight(), scale, background);
        knob.paintEntireComponent(canvas.g(), false);
        return canvas;
    }

    // Angle 0 points to 12 o'clock and grows clockwise, since y grows downwards: 1.25 pi is 7:30,
    // 2 pi is 12 and 2.75 pi is 4:30, matching the knob's travel.
    juce::Point<float> onCircle(juce::Point<float> centre, float radius, float angle)
    {
        return { centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle) };
    }

    float ringRadius(const Knob& knob)
    {
        // The ring sits 5 pixels outside the body's edge; BodyAndRingBySize checks that distance
        // against painted pixels.
        return knob.bodyBounds().getWidth() / 2.0f + 5.0f;
    }

    struct LayoutCase
    {
        int w, h;
        juce::Rectangle<int> caption, knobArea, chip;
    };

    TEST(Knob, LaysOutCaptionKnobAreaAndChip)
    {
        // The caption takes the top 15 pixels and the chip the bottom 20, with a 5-pixel gap above
        // it; the knob area gets the rest. At 96 × 140 that is 140 - 15 - 5 - 20 = 100. The chip
        // is 64 wide and centred on a 96-wide knob, and fills the width on the narrower ones
        // tested.
        const LayoutCase cases[] = {
            { 96, 140, { 0, 0, 96, 15 }, { 0, 15, 96, 100 }, { 16, 120, 64, 20 } }, // the equaliser's
            { 60, 80, { 0, 0, 60, 15 }, { 0, 15, 60, 40 }, { 0, 60, 60, 20 } },
            { 40, 60, { 0, 0, 40, 15 }, { 0, 15, 40, 20 }, { 0, 40, 40, 20 } },
            { 96, 30, { 0, 0, 96, 15 }, { 0, 15, 96, 0 }, { 16, 13, 64, 20 } }, // chip 2 above its 15 slot
            { 96, 10, { 0, 0, 96, 10 }, { 0, 10, 96, 0 }, { 16, 0, 64, 20 } },
        };

        Processor p;
        for (const auto& c : cases)
        {
            Knob knob(p.stateManager, Ids::lowGain, "Low", theme, true, {}, Knob::Size::Large);
            knob.setSize(c.w, c.h);
            const auto label = juce::String(c.w) + " x " + juce::String(c.h);
            EXPECT_EQ(knob.getLabelArea(), c.caption) << label;
            EXPECT_EQ(knob.getKnobArea(), c.knobArea) << label;
            // The slider covers exactly the knob area, so the mouse reaches it anywhere over the
            // knob.
            EXPECT_EQ(knob.getSlider().getBounds(), c.knobArea) << label;
            ASSERT_NE(knob.getChip(), nullptr);
            EXPECT_EQ(knob.getChip()->getBounds(), c.chip) << label;
        }
    }

    struct BodyCase
    {
        Knob::Size size;
        int w;
        juce::Rectangle<float> body;
    };

    TEST(Knob, BodyAndRingBySize)
    {
        // Large is 78, Medium 60 and Small 46, and an unknown size value falls back to Small's 46.
        // The body is centred in the 96 × 100 knob area: (96 - 78) / 2 = 9 across and 15 + (100 -
        // 78) / 2 = 26 down. At width 70 a Large body shrinks to 56, leaving 7 on each side and
        // sitting at 15 + 22 = 37.
        const BodyCase cases[] = {
            { Knob::Size::Large, 96, { 9, 26, 78, 78 } },  { Knob::Size::Medium, 96, { 18, 35, 60, 60 } },
            { Knob::Size::Small, 96, { 25, 42, 46, 46 } }, { static_cast<Knob::Size>(7), 96, { 25, 42, 46, 46 } },
            { Knob::Size::Large, 70, { 7, 37, 56, 56 } }, // narrower than the cap allows
        };

        Processor p;
        for (const auto& c : cases)
        {
            // Not bipolar and at its minimum, so the ring is bare track away from 7:30.
            Knob knob(p.stateManager, Ids::hpf, "HPF", theme, false, {}, c.size);
            knob.setSize(c.w, 140);
            const auto label = "size " + juce::String((int)c.size) + ", width " + juce::String(c.w);
            EXPECT_EQ(knob.bodyBounds(), c.body) << label;

            for (const float scale : { 1.0f, 2.0f })
            {
                // On a clear canvas: the track is close to the window background by design.
                const auto canvas = render(knob, scale, {});
                const auto centre = c.body.getCentre();
                const float radius = c.body.getWidth() / 2.0f + 5.0f;
                // Samples at 9, 12 and 3 o'clock; at its minimum an unbipolar knob has no value
                // arc there.
                for (const float angle : { 1.5f * pi, 2.0f * pi, 2.5f * pi })
                {
                    EXPECT_TRUE(
                        Canvas::near(canvas.at(onCircle(centre, radius, angle).x, onCircle(centre, radius, angle).y),
                                     theme.controlTrack))
                        << label << ", on the ring at angle " << angle << ", scale " << scale;
                    // 3.5 pixels inside and outside the ring the colour must differ clearly, which
                    // proves the ring is a thin stroke at that radius rather than a broad fill.
                    for (const float off : { -3.5f, 3.5f })
                    {
                        const auto beside = onCircle(centre, radius + off, angle);
                        EXPECT_GT(Canvas::difference(canvas.at(beside.x, beside.y), theme.controlTrack), 20)
                            << label << ", " << off << " off the ring at angle " << angle << ", scale " << scale;
                    }
                }
            }
        }
    }

    struct AngleCase
    {
        bool bipolar;
        float proportion;
        float arcStart, arcEnd;
    };

    TEST(Knob, ValueArcStartsAtTwelveWhenBipolarElseAtTheStartOfTravel)
    {
        // A bipolar arc runs between 12 o'clock and the value, so at proportion 0 it spans 1.25 pi
        // to 2 pi and at 0.5 it is empty. A unipolar arc always starts at 1.25 pi.
        const AngleCase cases[] = {
            { true, 0.0f, 1.25f * pi, 2.0f * pi },  { true, 0.5f, 2.0f * pi, 2.0f * pi },
            { true, 1.0f, 2.0f * pi, 2.75f * pi },  { false, 0.0f, 1.25f * pi, 1.25f * pi },
            { false, 0.5f, 1.25f * pi, 2.0f * pi }, { false, 1.0f, 1.25f * pi, 2.75f * pi },
        };
        // Along the track, each well away from both ends and from 12 o'clock.
        const float samples[] = { 1.25f * pi + 0.35f, 1.75f * pi, 2.25f * pi, 2.75f * pi - 0.35f };

        Processor p;
        for (const auto& c : cases)
        {
            const char* id = c.bipolar ? Ids::lowGain : Ids::hpf;
            Knob knob(p.stateManager, id, "K", theme, c.bipolar, {}, Knob::Size::Large);
            knob.setSize(96, 140);
            p.stateManager.parameterFor(id)->setValueNotifyingHost(c.proportion);

            const auto label = juce::String(c.bipolar ? "bipolar" : "unipolar") + " at " + juce::String(c.proportion);
            // The pointer angle spans 1.5 pi (270°) from 1.25 pi; proportion 0.5 gives 2 pi,
            // straight up.
            EXPECT_NEAR(knob.valueAngle(), 1.25f * pi + c.proportion * 1.5f * pi, 1e-3f) << label;
            EXPECT_NEAR(knob.valueArc().getStart(), c.arcStart, 1e-3f) << label;
            EXPECT_NEAR(knob.valueArc().getEnd(), c.arcEnd, 1e-3f) << label;

            for (const float scale : { 1.0f, 1.25f, 2.0f })
            {
                const auto canvas = render(knob, scale);
                const auto centre = knob.bodyBounds().getCentre();
                for (const float angle : samples)
                {
                    // Strict bounds, so a zero-length arc (bipolar at 0.5, unipolar at 0) expects
                    // only track.
                    const bool inArc = angle > c.arcStart && angle < c.arcEnd;
                    const auto at = onCircle(centre, ringRadius(knob), angle);
                    EXPECT_TRUE(Canvas::near(canvas.at(at.x, at.y), inArc ? theme.knobArc : theme.controlTrack))
                        << label << ", scale " << scale << ", angle " << angle;
                }

                const float d = knob.bodyBounds().getWidth();
                // The pointer is sampled 0.4 of the body's diameter from its centre, that is 0.1
                // of the diameter in from the rim.
                const auto pointer = onCircle(centre, d * 0.5f - d * 0.1f, knob.valueAngle());
                EXPECT_TRUE(Canvas::near(canvas.at(pointer.x, pointer.y), theme.knobPointer))
                    << label << ", pointer, scale " << scale;
            }
        }
    }

    // In a window of the X display: ctest runs the *OnScreen* tests under xvfb-run.
    TEST(KnobOnScreen, HoverAndDragLightTheArcWithAGlow)
    {
        Processor p;
        Knob knob(p.stateManager, Ids::midGain, "Mid", theme, true, {}, Knob::Size::Large);
        knob.setSize(96, 140);
        // At 0.9 the bipolar arc runs from 2 pi to 1.25 pi + 0.9 × 1.5 pi = 2.6 pi, so its
        // midpoint at 2.3 pi lies well inside it.
        p.stateManager.parameterFor(Ids::midGain)->setValueNotifyingHost(0.9f);
        OnScreen screen(knob);
        ASSERT_TRUE(screen.isShowing()) << "no X display: run under xvfb-run, as ctest does";
        const auto idle = render(knob, 2.0f);

        const auto centre = knob.bodyBounds().getCentre();
        const float mid = knob.valueArc().getStart() + knob.valueArc().getLength() / 2.0f;
        const auto onArc = onCircle(centre, ringRadius(knob), mid);
        const auto inGlow = onCircle(centre, ringRadius(knob) + 3.5f, mid);
        auto& slider = knob.getSlider();
        const auto overSlider = slider.getLocalBounds().getCentre().toFloat();
        // A point above the component's top edge, used to move the pointer off so the hover state
        // clears.
        const juce::Point<float> outside(48.0f, -5.0f);

        // The pointer reaches the slider on top; the knob hears of it only through the slider.
        screen.move(slider, overSlider);
        ASSERT_TRUE(knob.isHovered());
        const auto hovered = render(knob, 2.0f);
        // Leaving the knob must clear hovering before the press, so the drag render is not lit by
        // hover alone.
        screen.move(knob, outside);
        EXPECT_FALSE(knob.isHovered());

        screen.press(slider, overSlider);
        ASSERT_TRUE(knob.isDragging());
        const auto dragged = render(knob, 2.0f);
        screen.release(slider, overSlider);
        EXPECT_FALSE(knob.isDragging());
        // After the release the pointer leaves again, so the final render shows neither hover nor
        // drag.
        screen.move(knob, outside);

        EXPECT_TRUE(Canvas::near(idle.at(onArc.x, onArc.y), theme.knobArc));
        for (const auto* lit : { &hovered, &dragged })
        {
            EXPECT_TRUE(Canvas::near(lit->at(onArc.x, onArc.y), theme.accent));
            // The glow 3.5 pixels outside the ring must equal the idle pixel with accentSoft laid
            // over it, within 3 per channel.
            EXPECT_TRUE(Canvas::near(lit->at(inGlow.x, inGlow.y),
                                     idle.at(inGlow.x, inGlow.y).overlaidWith(theme.accentSoft), 3));
        }
        EXPECT_TRUE(Canvas::near(render(knob, 2.0f).at(onArc.x, onArc.y), theme.knobArc)) << "after both";
    }

    TEST(Knob, SliderSettings)
    {
        const char* ids[] = { Ids::hpf, Ids::lowGain, Ids::midGain, Ids::midFreq, Ids::highGain };
        Processor p;
        for (const auto* id : ids)
        {
            Knob knob(p.stateManager, id, "K", theme, false, "Tip", Knob::Size::Medium);
            auto& s = knob.getSlider();
            EXPECT_EQ(s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
            EXPECT_EQ(s.getTextBoxPosition(), juce::Slider::NoTextBox);
            const auto rotary = s.getRotaryParameters();
            // 3.9269908 and 8.6393798 are 1.25 pi and 2.75 pi: the same 270° travel that
            // valueAngle uses.
            EXPECT_NEAR(rotary.startAngleRadians, 3.9269908f, 1e-5f);
            EXPECT_NEAR(rotary.endAngleRadians, 8.6393798f, 1e-5f);
            EXPECT_TRUE(rotary.stopAtEnd);
            // 170 pixels of drag cover the whole range; DragIsOneGestureAndOneUndoStep relies on
            // this figure.
            EXPECT_EQ(s.getMouseDragSensitivity(), 170);
            EXPECT_FALSE(s.getVelocityBasedMode());
            EXPECT_DOUBLE_EQ(s.getVelocitySensitivity(), 0.12);
            EXPECT_EQ(s.getVelocityThreshold(), 1);
            EXPECT_DOUBLE_EQ(s.getVelocityOffset(), 0.0);
            EXPECT_TRUE(s.getVelocityModeIsSwappable());
            EXPECT_TRUE(s.isScrollWheelEnabled());

            auto* param = p.stateManager.parameterFor(id);
            EXPECT_TRUE(s.isDoubleClickReturnEnabled()) << id;
            // Double-click returns to the parameter's default, snapped the way the parameter
            // rounds plain values.
            EXPECT_FLOAT_EQ((float)s.getDoubleClickReturnValue(), test::snapped(*param, param->getDefaultValue()))
                << id;

            EXPECT_EQ(knob.getProperties()["qoTooltip"].toString(), "Tip");
            EXPECT_EQ(s.getProperties()["qoTooltip"].toString(), "Tip");
            EXPECT_EQ(knob.getChip()->getProperties()["qoTooltip"].toString(), "Tip");
            // Children are in this order, so the chip is in front of the slider.
            EXPECT_EQ(knob.getIndexOfChildComponent(&s), 0) << "slider first, then the chip";
            EXPECT_EQ(knob.getIndexOfChildComponent(knob.getChip()), 1);
        }
    }

    TEST(Knob, DoubleClickAndAltClickResetTheDefaultAsOneGesture)
    {
        const char* ids[] = { Ids::hpf, Ids::lowGain, Ids::midGain, Ids::midFreq, Ids::highGain };
        Processor p;
        for (const bool alt : { false, true })
            for (const auto* id : ids)
            {
                auto* param = p.stateManager.parameterFor(id);
                // The value is moved off its default before the knob is built, so a reset has
                // something to change.
                param->setValueNotifyingHost(0.8f);
                Knob knob(p.stateManager, id, "K", theme, false, {}, Knob::Size::Medium);
                knob.setSize(96, 140);
                auto& s = knob.getSlider();
                const juce::Point<float> at(48, 50);
                // Built after the knob, so only the click or double-click is counted, not the
                // set-up.
                const GestureCounter gestures(*param);

                if (alt)
                {
                    s.mouseDown(test::mouseEvent(s, at, at, juce::ModifierKeys::altModifier));
                    s.mouseUp(test::mouseEvent(s, at, at, juce::ModifierKeys::altModifier));
                }
                else
                {
                    s.mouseDoubleClick(test::mouseEvent(s, at, at, {}, 2));
                }

                const auto label = juce::String(alt ? "Alt-click " : "double-click ") + id;
                EXPECT_FLOAT_EQ(test::plain(*param), test::snapped(*param, param->getDefaultValue())) << label;
                // Exactly one begin and one end: the reset reaches the host as one gesture, not a
                // bare value change.
                EXPECT_EQ(gestures.begun, 1) << label;
                EXPECT_EQ(gestures.ended, 1) << label;
            }
    }

    TEST(Knob, DragIsOneGestureAndOneUndoStep)
    {
        Processor p;
        auto& st = p.stateManager;
        auto* low = st.parameterFor(Ids::lowGain);
        Knob knob(st, Ids::lowGain, "Low", theme, true, {}, Knob::Size::Large);
        knob.setSize(96, 140);

        // Closing a transaction here keeps the setPlain edit apart, so the drag's undo step can be
        // told from it.
        st.undoManager.beginNewTransaction();
        test::setPlain(*low, 3.0f);
        test::flush(st);

        auto& s = knob.getSlider();
        const juce::Point<float> down(48, 50);
        const GestureCounter gestures(*low);
        s.mouseDown(test::mouseEvent(s, down, down));
        EXPECT_TRUE(knob.isDragging());
        // Six drags of 10 pixels each, with the state flushed after each one, so the value changes
        // several times during one gesture.
        for (int up = 10; up <= 60; up += 10)
        {
            s.mouseDrag(test::mouseEvent(s, down.translated(0.0f, (float)-up), down));
            test::flush(st);
        }
        s.mouseUp(test::mouseEvent(s, down.translated(0.0f, -60.0f), down));
        EXPECT_FALSE(knob.isDragging());

        EXPECT_EQ(gestures.begun, 1);
        EXPECT_EQ(gestures.ended, 1);
        EXPECT_GT(gestures.changes, 3);
        // 170 pixels for the range; up raises the value.
        EXPECT_NEAR(test::plain(*low), -12.0f + 24.0f * (0.625f + 60.0f / 170.0f), 0.011f);
        EXPECT_NEAR(knob.valueAngle(), 1.25f * pi + (0.625f + 60.0f / 170.0f) * 1.5f * pi, 2e-3f);

        st.undoManager.undo();
        EXPECT_FLOAT_EQ(test::plain(*low), 3.0f) << "the whole drag is one step";
        st.undoManager.undo();
        // The second undo returns to the value before the setPlain edit, 0 dB.
        EXPECT_FLOAT_EQ(test::plain(*low), 0.0f) << "the edit before it is another";
    }

    TEST(Knob, DragReachesTheEndsAndShiftDragsFinely)
    {
        struct DragCase
        {
            float dx, dy;
            bool shift;
            float lowestExpected, highestExpected; // normalised
        };
        // Each case starts at 0.5. 85 pixels is half of 170, so it reaches the top; 120 down would
        // pass the bottom and stops at 0. For 40 right and 45 down the net movement is 5 down,
        // giving 0.5 - 5 / 170 ≈ 0.47.
        const DragCase cases[] = {
            { 0, -85, false, 1.0f, 1.0f },   // half the range up from the middle
            { 0, 120, false, 0.0f, 0.0f },   // beyond the bottom: stops
            { 85, 0, false, 1.0f, 1.0f },    // sideways counts too
            { 40, 45, false, 0.47f, 0.5f },  // right and down cancel out but for 5 pixels
            { 0, -85, true, 0.501f, 0.54f }, // Shift: fine velocity steps
        };

        Processor p;
        auto* mid = p.stateManager.parameterFor(Ids::midGain);
        for (const auto& c : cases)
        {
            // The parameter is reset before each new knob, so every case starts from the middle.
            mid->setValueNotifyingHost(0.5f);
            Knob knob(p.stateManager, Ids::midGain, "Mid", theme, true, {}, Knob::Size::Large);
            knob.setSize(96, 140);
            auto& s = knob.getSlider();
            const juce::Point<float> down(48, 50);
            const auto mods = c.shift ? juce::ModifierKeys(juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
            s.mouseDown(test::mouseEvent(s, down, down, mods));
            // Five evenly spaced drag events along the path, rather than one jump, so the slider
            // follows the drag step by step.
            for (int step = 1; step <= 5; ++step)
            {
                const auto at = down.translated(c.dx * (float)step / 5.0f, c.dy * (float)step / 5.0f);
                s.mouseDrag(test::mouseEvent(s, at, down, mods));
            }
            s.mouseUp(test::mouseEvent(s, down.translated(c.dx, c.dy), down, mods));

            const auto label = juce::String(c.dx) + ", " + juce::String(c.dy) + (c.shift ? " with Shift" : "");
            EXPECT_GE(mid->getValue(), c.lowestExpected - 1e-4f) << label;
            EXPECT_LE(mid->getValue(), c.highestExpected + 1e-4f) << label;
        }
    }

    TEST(Knob, HostAutomationMovesTheRing)
    {
        Processor p;
        auto* freq = p.stateManager.parameterFor(Ids::midFreq);
        Knob knob(p.stateManager, Ids::midFreq, "Mid Freq", theme, false, {}, Knob::Size::Medium);
        knob.setSize(96, 140);

        for (const float plain : { 200.0f, 1000.0f, 4000.0f, 8000.0f })
        {
            // The value is set on the parameter, not on the slider, as host automation would; the
            // slider and ring must follow it.
            test::setPlain(*freq, plain);
            // The frequency range is skewed, so the expected angle comes from the parameter's own
            // proportion and not from a linear share of the hertz.
            const float proportion = freq->convertTo0to1(plain);
            EXPECT_NEAR(knob.getSlider().getValue(), plain, 0.05) << plain;
            EXPECT_NEAR(knob.valueAngle(), 1.25f * pi + proportion * 1.5f * pi, 1e-3f) << plain;

            const auto canvas = render(knob, 1.25f);
            const auto body = knob.bodyBounds();
            const auto pointer = onCircle(body.getCentre(), body.getWidth() * 0.4f, knob.valueAngle());
            EXPECT_TRUE(Canvas::near(canvas.at(pointer.x, pointer.y), theme.knobPointer)) << plain;
        }
    }

    struct ScaleStep
    {
        float scale;
        int width, height; // physical pixels
        int builds;
    };

    TEST(Knob, BodyImageIsBuiltOncePerScaleAtPhysicalResolution)
    {
        // The knob area (96 x 100) and 20 pixels on every side, in whole physical pixels: at 1.25
        // the area starts at y = 15 - 20 = -5, that is -6.25 physical pixels, and so takes one more row.
        const ScaleStep steps[] = {
            { 1.0f, 136, 140, 1 },   { 1.0f, 136, 140, 1 }, { 1.25f, 170, 176, 2 }, { 1.25f, 170, 176, 2 },
            { 1.255f, 170, 176, 2 }, { 2.0f, 272, 280, 3 }, { 1.0f, 136, 140, 4 },
        };

        Processor p;
        Knob knob(p.stateManager, Ids::highGain, "High", theme, true, {}, Knob::Size::Large);
        knob.setSize(96, 140);
        // No image exists before the first paint.
        EXPECT_FALSE(knob.getBodyImage().isValid());
        EXPECT_EQ(knob.getBodyBuildCount(), 0);

        for (const auto& step : steps)
        {
            render(knob, step.scale);
            EXPECT_EQ(knob.getBodyImage().getWidth(), step.width) << step.scale;
            EXPECT_EQ(knob.getBodyImage().getHeight(), step.height) << step.scale;
            EXPECT_EQ(knob.getBodyBuildCount(), step.builds) << step.scale;
        }

        knob.setSize(96, 150);
        render(knob, 1.0f);
        EXPECT_EQ(knob.getBodyBuildCount(), 5) << "a new size rebuilds";
        // With height 150 the knob area is 110 tall, so the image is 110 + 40 = 150 at scale 1.
        EXPECT_EQ(knob.getBodyImage().getHeight(), 150);
    }

    TEST(Knob, BodyImagePixelsLandOnThePixelGrid)
    {
        // Below the body the ring leaves a gap, so there the canvas shows the body image alone: it
        // must match the image pixel for pixel, or it was resampled. The image starts on the whole
        // physical pixel at or before the knob area's corner less the 20-pixel margin; at 1.25 a
        // knob at x = 118 starts half a pixel off the grid.
        Processor p;
        juce::Component row;
        row.setSize(400, 160);
        Knob knob(p.stateManager, Ids::lowGain, "Low", theme, true, {}, Knob::Size::Large);
        row.addAndMakeVisible(knob);

        // Three x positions and four scales; at 1.25 an x of 118 puts the image corner at (118 -
        // 20) × 1.25 = 122.5, between physical pixels.
        for (const int x : { 0, 118, 273 })
            for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
            {
                knob.setBounds(x, 10, 96, 140);
                Canvas canvas(row.getWidth(), row.getHeight(), scale);
                row.paintEntireComponent(canvas.g(), false);

                const auto& image = knob.getBodyImage();
                const auto corner =
                    (knob.getKnobArea().toFloat().expanded(20.0f) + knob.getPosition().toFloat()) * scale;
                // Flooring gives the whole physical pixel at or before the corner, where the image
                // must have been drawn.
                const int left = (int)std::floor(corner.getX()), top = (int)std::floor(corner.getY());
                const auto body = (knob.bodyBounds() + knob.getPosition().toFloat()) * scale;
                const int column = (int)std::floor(body.getCentreX());
                int worst = 0;
                // One column runs down from the body's centre to 6 logical pixels below its bottom
                // edge; any resampling would show as a difference above 2.
                for (int y = (int)body.getCentreY(); y < (int)(body.getBottom() + 6.0f * scale); ++y)
                    worst = std::max(
                        worst, Canvas::difference(canvas.pixel(column, y), image.getPixelAt(column - left, y - top)));
                EXPECT_LE(worst, 2) << "x " << x << ", scale " << scale;
            }
    }

    struct SmallCase
    {
        int height;
        bool body;
    };

    TEST(Knob, NoBodyImageBelowEightPixels)
    {
        // The body image appears only from a height of 62 upwards in these cases; below that
        // nothing is built.
        const SmallCase cases[] = { { 30, false }, { 55, false }, { 61, false }, { 62, true } };
        Processor p;
        for (const auto& c : cases)
        {
            Knob knob(p.stateManager, Ids::lowGain, "Low", theme, true, {}, Knob::Size::Large);
            knob.setSize(96, c.height);
            const auto canvas = render(knob, 1.0f);
            EXPECT_EQ(knob.getBodyImage().isValid(), c.body) << c.height;
            EXPECT_EQ(knob.getBodyBuildCount(), c.body ? 1 : 0) << c.height;
            // Whatever happens to the body, more than five pixels of the caption area are within
            // 40 of the caption colour.
            EXPECT_GT(canvas.count(knob.getLabelArea().toFloat(), theme.textSecondary, 40), 5)
                << c.height << ": the caption still shows";
        }
    }

    TEST(Knob, MissingParameterDisablesIt)
    {
        Processor p;
        // An id that the state manager does not hold stands for a parameter that cannot be found.
        Knob knob(p.stateManager, "noSuchParameter", "Gone", theme, true, "Tip", Knob::Size::Large);
        knob.setSize(96, 140);

        EXPECT_FALSE(knob.isEnabled());
        EXPECT_EQ(knob.getChip(), nullptr);
        // No slider and no chip, so nothing can take mouse or key input.
        EXPECT_EQ(knob.getNumChildComponents(), 0) << "no slider to take input";
        EXPECT_FALSE(knob.getProperties().contains("qoTooltip"));

        const auto canvas = render(knob, 1.0f, {});
        const auto body = knob.bodyBounds();
        EXPECT_TRUE(knob.getBodyImage().isValid()) << "the body shows";
        // The body's centre is halfway between the gradient's top and bottom colours, within 4 per
        // channel.
        EXPECT_TRUE(Canvas::near(canvas.at(body.getCentreX(), body.getCentreY()),
                                 theme.knobBodyTop.interpolatedWith(theme.knobBodyBottom, 0.5f), 4));
        const auto onRing = onCircle(body.getCentre(), ringRadius(knob), 1.5f * pi);
        // At 9 o'clock on the ring the pixel is far from the track colour, so no ring is drawn
        // without a parameter.
        EXPECT_GT(Canvas::difference(canvas.at(onRing.x, onRing.y), theme.controlTrack), 20) << "no ring";
        EXPECT_GT(canvas.count(knob.getLabelArea().toFloat(), theme.textSecondary, 40), 5) << "the caption shows";
    }

} // namespace
} // namespace qo::gui
