/*
 * Drives the level meter by hand: a Rig gives it a shared meter block to read and a clock that the
 * test advances, then calls timerCallback directly, so each test sets exact levels and exact
 * elapsed times. Tests write linear peak and RMS values into the block, or measure an audio buffer
 * into it, then tick and read back each channel's decibel values, hold time and the repaint count.
 * Layout, decibel mapping and scale marks are checked through the static helpers. Rendering is
 * checked by painting into a Canvas and probing pixel colours at 1x, 1.25x and 2x.
 */
#include "gui/controls/LevelMeter.h"
#include "gui/qo_Typography.h"
#include "tests/gui/Canvas.h"
#include "tests/gui/controls/ControlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qo::gui
{
namespace
{
    using test::Canvas;
    using test::mouseAt;

    // Every test in the file paints with this one theme, so the probe colours below are the
    // colours the meter was drawn with.
    const Theme theme = makeTheme(juce::Colour(0xff9333b8));

    /** A meter on a hand-driven clock, ticking without a message loop. */
    struct Rig
    {
        // The clock lambda captures this and reads now whenever the meter asks, so tick only has
        // to change now. A channel count outside one or two is passed on as given, and the meter
        // clamps it, as ChannelCountIsClampedToOneOrTwo shows.
        explicit Rig(int channels = 2, juce::String name = "in")
            : meter(block, theme, channels, std::move(name), [this] { return now; })
        {
            // 36 by 215 is the size the layout cases call the equaliser's meter, so pixel probes
            // and layoutFor(36, 215, ...) describe the same geometry.
            meter.setSize(36, 215);
        }

        /** Advances the clock by ms and runs one tick. */
        void tick(double ms)
        {
            // The clock moves before the tick, so the meter sees exactly ms elapsed, which it then
            // clamps to between 1 and 100 ms.
            now += ms;
            meter.timerCallback();
        }

        /** Offers these linear maxima on both channels, then ticks after ms. */
        void feed(float peak, float rms, double ms = LevelMeter::timerPeriodMs)
        {
            // Both slots are written even for a one-channel meter; ChannelCountIsClampedToOneOrTwo
            // relies on the second slot then being left untouched.
            for (int c = 0; c < 2; ++c)
            {
                block.peak[c] = peak;
                block.rms[c] = rms;
            }
            tick(ms);
        }

        // As an open editor does: one typeface build for all the paints of a test.
        juce::SharedResourcePointer<TypefaceCache> typefaces;
        double now = 5000.0;
        qo::core::MeterBlock block;
        // Declared last on purpose: members are built in declaration order, and the meter's
        // constructor is handed block and a clock that reads now, so both must already exist.
        LevelMeter meter;
    };

    // Linear to decibels with no floor, e.g. dbOf(0.5f) is about -6.02 and dbOf(0.7f) about -3.1;
    // the tests compare the meter against it.
    float dbOf(float linear)
    {
        return 20.0f * std::log10(linear);
    }

    TEST(LevelMeter, TicksEvery33MillisecondsFromTheStart)
    {
        Rig rig;
        // 33 ms is the same period that feed uses as its default tick length.
        EXPECT_EQ(rig.meter.getTimerInterval(), 33);
        for (int c = 0; c < 2; ++c)
        {
            // Before any reading, every value of every channel sits at the -60 dB floor.
            EXPECT_EQ(rig.meter.getChannel(c).peakDb, -60.0f);
            EXPECT_EQ(rig.meter.getChannel(c).rmsDb, -60.0f);
            EXPECT_EQ(rig.meter.getChannel(c).holdDb, -60.0f);
        }
    }

    TEST(LevelMeter, AfterAFullScaleBlockSilenceFallsHoldsAndThenStopsRepainting)
    {
        // 20 ms ticks: the peak falls 0.6 dB and the RMS 0.48 dB per tick; the hold waits 1.5 s
        // (75 ticks), then falls like the peak.
        Rig rig;
        // One 20 ms tick at full scale puts peak, RMS and hold at 0 dB and asks for the first
        // repaint.
        rig.feed(1.0f, 1.0f, 20);
        EXPECT_EQ(rig.meter.getRepaintRequests(), 1);

        struct Expect
        {
            int tick; // silent ticks after the loud one
            float peak, rms, hold;
        };
        // Worked through: the peak reaches the floor at tick 100 (100 x 0.6 = 60 dB) and the RMS
        // at tick 125 (125 x 0.48). The hold stays at 0 dB through tick 75, where 1500 ms is not
        // yet more than 1.5 s. It loses 0.6 dB at tick 76 and reaches -60 at tick 175, after 100
        // falling ticks.
        const Expect expected[] = {
            { 1, -0.6f, -0.48f, 0.0f },      { 50, -30.0f, -24.0f, 0.0f },    { 75, -45.0f, -36.0f, 0.0f },
            { 76, -45.6f, -36.48f, -0.6f },  { 99, -59.4f, -47.52f, -14.4f }, { 100, -60.0f, -48.0f, -15.0f },
            { 125, -60.0f, -60.0f, -30.0f }, { 150, -60.0f, -60.0f, -45.0f }, { 175, -60.0f, -60.0f, -60.0f },
        };
        int ticks = 0;
        for (const auto& e : expected)
        {
            // Ticks accumulate across the table, so each row is checked after exactly e.tick
            // silent ticks.
            while (ticks < e.tick)
            {
                rig.tick(20);
                ++ticks;
            }
            for (int c = 0; c < 2; ++c)
            {
                const auto& ch = rig.meter.getChannel(c);
                EXPECT_NEAR(ch.peakDb, e.peak, 2e-3f) << "tick " << e.tick;
                EXPECT_NEAR(ch.rmsDb, e.rms, 2e-3f) << "tick " << e.tick;
                EXPECT_NEAR(ch.holdDb, e.hold, 2e-3f) << "tick " << e.tick;
            }
            // Every tick moved something (the hold alone from tick 126 on), so each one repainted.
            EXPECT_EQ(rig.meter.getRepaintRequests(), 1 + e.tick) << "tick " << e.tick;
        }

        // With peak, RMS and hold all on the floor, 100 more ticks must add no repaint; 176 is the
        // loud tick plus 175 silent ones.
        for (int i = 0; i < 100; ++i)
            rig.tick(20);
        EXPECT_EQ(rig.meter.getRepaintRequests(), 176) << "at rest, no more repaints";
    }

    TEST(LevelMeter, ALouderPeakRaisesTheHoldAndRestartsItsWait)
    {
        Rig rig;
        // 0.5 linear is about -6.02 dB, and the hold takes that level along with this tick's time.
        rig.feed(0.5f, 0.1f, 33);
        for (int i = 0; i < 40; ++i)
            rig.tick(33); // 1.32 s: the hold still waits
        EXPECT_NEAR(rig.meter.getChannel(0).holdDb, dbOf(0.5f), 1e-4f);

        rig.feed(0.7f, 0.1f, 33); // raised before its wait ran out
        const double raisedAt = rig.now;
        EXPECT_NEAR(rig.meter.getChannel(0).holdDb, dbOf(0.7f), 1e-4f);
        // holdTimeMs keeps the clock value of the tick that raised the hold, and the 1.5 s wait is
        // measured from it.
        EXPECT_EQ(rig.meter.getChannel(0).holdTimeMs, raisedAt);

        rig.feed(0.6f, 0.1f, 1500); // quieter peak: the hold stays, 1.5 s is not yet more than 1.5 s
        EXPECT_NEAR(rig.meter.getChannel(0).holdDb, dbOf(0.7f), 1e-4f);
        rig.tick(10); // now it is, and it falls by this tick's 0.3 dB
        // 10 ms at 30 dB per second is 0.3 dB, the same rate at which the peak falls.
        EXPECT_NEAR(rig.meter.getChannel(0).holdDb, dbOf(0.7f) - 0.3f, 1e-4f);
    }

    TEST(LevelMeter, TickLengthIsClampedBetween1And100Milliseconds)
    {
        // Each pair is the elapsed time in milliseconds and the length the meter counts. Anything
        // under 1 ms, including zero and negative steps, counts as 1 ms, and anything over 100 ms
        // counts as 100 ms.
        const std::pair<double, double> cases[] = { { 0.2, 1 }, { 0.0, 1 },   { -40, 1 },   { 1, 1 },
                                                    { 33, 33 }, { 100, 100 }, { 250, 100 }, { 60000, 100 } };
        for (const auto& [elapsed, counted] : cases)
        {
            Rig rig;
            // Puts peak and RMS at 0 dB on a normal 33 ms tick, so the next tick's fall shows
            // exactly how many milliseconds it counted.
            rig.feed(1.0f, 1.0f);
            rig.tick(elapsed);
            const auto& ch = rig.meter.getChannel(1);
            // The peak falls 0.03 dB per ms and the RMS 0.024 dB per ms; e.g. 250 ms counts as 100
            // and gives -3 dB and -2.4 dB.
            EXPECT_NEAR(ch.peakDb, -0.03 * counted, 1e-5) << elapsed << " ms";
            EXPECT_NEAR(ch.rmsDb, -0.024 * counted, 1e-5) << elapsed << " ms";
        }
    }

    TEST(LevelMeter, ReadingTakesTheMaximaAndKeepsLevelsAboveFullScale)
    {
        Rig rig;
        // Channel 0 is above full scale; channel 1 has a zero RMS whose logarithm would be minus
        // infinity.
        rig.block.peak[0] = 2.0f;
        rig.block.rms[0] = 0.001f;
        rig.block.peak[1] = 0.5f;
        rig.block.rms[1] = 0.0f;
        rig.tick(33);

        EXPECT_NEAR(rig.meter.getChannel(0).peakDb, dbOf(2.0f), 1e-4f) << "no ceiling for finite levels";
        // 0.001 is exactly -60 dB, the floor itself, while the zero on channel 1 is held at the
        // floor instead of going to minus infinity.
        EXPECT_NEAR(rig.meter.getChannel(0).rmsDb, -60.0f, 1e-4f);
        EXPECT_NEAR(rig.meter.getChannel(1).peakDb, dbOf(0.5f), 1e-4f);
        EXPECT_EQ(rig.meter.getChannel(1).rmsDb, -60.0f);
        for (int c = 0; c < 2; ++c)
        {
            // Every slot is zero after the tick, so the meter resets each value it reads.
            EXPECT_EQ(rig.block.peak[c].load(), 0.0f) << "taken";
            EXPECT_EQ(rig.block.rms[c].load(), 0.0f) << "taken";
        }
        EXPECT_FALSE(rig.block.clipped.load()) << "only the audio side flags finite clips";
    }

    TEST(LevelMeter, ClipLampStaysLitUntilAClickWhichAlsoDropsTheHolds)
    {
        Rig rig;
        // 1.2 on channel 0 is over full scale, and measure sets the block's clip flag for it.
        juce::AudioBuffer<float> loud(2, 64);
        loud.clear();
        loud.setSample(0, 10, 1.2f);
        loud.setSample(1, 20, 0.5f);
        rig.block.measure(loud);
        rig.tick(33);
        ASSERT_TRUE(rig.block.clipped.load());

        // 300 x 33 ms is 9.9 s; the levels and the hold reach the floor, but the clip flag stays
        // set.
        for (int i = 0; i < 300; ++i)
            rig.tick(33); // ten seconds of silence
        EXPECT_TRUE(rig.block.clipped.load());
        EXPECT_EQ(rig.meter.getChannel(0).holdDb, -60.0f);

        // Right button too; the holds drop even while up and the levels keep their values.
        rig.feed(0.8f, 0.3f);
        // The count is taken after the feed, so the single repaint checked below is the click's
        // own.
        const int repaints = rig.meter.getRepaintRequests();
        // A right-button click well below the lamp still clears the flag, drops every hold to the
        // floor and leaves the peaks where they were.
        rig.meter.mouseDown(mouseAt(rig.meter, 10, 100, juce::ModifierKeys::rightButtonModifier));
        EXPECT_FALSE(rig.block.clipped.load());
        EXPECT_EQ(rig.meter.getRepaintRequests(), repaints + 1);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ(rig.meter.getChannel(c).holdDb, -60.0f);
            EXPECT_NEAR(rig.meter.getChannel(c).peakDb, dbOf(0.8f), 1e-4f);
        }

        // A clip that goes on at a steady level after the click moves no level, but lights the lamp.
        rig.feed(0.8f, 0.3f);
        // The feed just before raised the holds from the floor back to 0.8, so counting starts
        // only after that movement.
        const int steady = rig.meter.getRepaintRequests();
        // Set by hand, as the audio side would set it; the levels are unchanged, so the one
        // repaint that follows comes from the lamp alone.
        rig.block.clipped = true;
        rig.feed(0.8f, 0.3f);
        EXPECT_EQ(rig.meter.getRepaintRequests(), steady + 1);
        // A second identical tick, with the lamp already lit, changes nothing and asks for no
        // repaint.
        rig.feed(0.8f, 0.3f);
        EXPECT_EQ(rig.meter.getRepaintRequests(), steady + 1);
    }

    TEST(LevelMeter, NonFiniteReadingsShowAtPlus6AndLightTheLamp)
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        const float nan = std::nanf("");
        struct Case
        {
            const char* what;
            float peak, rms;
            float peakDb, rmsDb;
        };
        // Each case gives a label, the linear peak and RMS fed to channel 1, and the expected
        // decibels. Any non-finite value, minus infinity included, reads as +6 dB, while a finite
        // value beside it reads normally.
        const Case cases[] = {
            { "+inf peak", inf, 0.5f, 6.0f, dbOf(0.5f) }, { "NaN peak", nan, 0.5f, 6.0f, dbOf(0.5f) },
            { "-inf peak", -inf, 0.0f, 6.0f, -60.0f },    { "+inf RMS", 0.25f, inf, dbOf(0.25f), 6.0f },
            { "NaN RMS", 0.25f, nan, dbOf(0.25f), 6.0f }, { "both NaN", nan, nan, 6.0f, 6.0f },
        };
        for (const auto& c : cases)
        {
            Rig rig;
            // Only channel 1 is written; channel 0 must stay on the floor, so one bad channel does
            // not spill into the other.
            rig.block.peak[1] = c.peak;
            rig.block.rms[1] = c.rms;
            rig.tick(33);
            const auto& ch = rig.meter.getChannel(1);
            EXPECT_NEAR(ch.peakDb, c.peakDb, 1e-4f) << c.what;
            EXPECT_NEAR(ch.rmsDb, c.rmsDb, 1e-4f) << c.what;
            EXPECT_TRUE(rig.block.clipped.load()) << c.what;
            EXPECT_EQ(rig.meter.getChannel(0).peakDb, -60.0f) << c.what;

            // Not stuck: 66 dB at 30 and 24 dB per second are gone within 3 s.
            for (int i = 0; i < 31; ++i)
                rig.tick(100);
            // 31 ticks of 100 ms, the clamp's maximum, make 3.1 s; from +6 dB the slower RMS needs
            // 66 / 24 = 2.75 s to reach -60.
            EXPECT_EQ(ch.peakDb, -60.0f) << c.what;
            EXPECT_EQ(ch.rmsDb, -60.0f) << c.what;
            // A plain left click at (5, 5) clears the flag before the next case builds a fresh
            // Rig.
            rig.meter.mouseDown(mouseAt(rig.meter, 5, 5));
            EXPECT_FALSE(rig.block.clipped.load()) << c.what;
        }

        // The same from the audio side: a NaN sample in a measured block.
        Rig rig;
        juce::AudioBuffer<float> broken(2, 32);
        broken.clear();
        // A single NaN sample is enough: measure makes channel 0 read +6 dB and sets the clip
        // flag.
        broken.setSample(0, 3, nan);
        rig.block.measure(broken);
        rig.tick(33);
        EXPECT_EQ(rig.meter.getChannel(0).peakDb, 6.0f);
        EXPECT_TRUE(rig.block.clipped.load());
    }

    TEST(LevelMeter, ChannelCountIsClampedToOneOrTwo)
    {
        // Pairs of asked and shown counts: above two becomes two, and below one becomes one.
        const std::pair<int, int> cases[] = { { 3, 2 }, { 2, 2 }, { 1, 1 }, { 0, 1 }, { -4, 1 } };
        for (const auto& [asked, shown] : cases)
        {
            Rig rig(asked);
            EXPECT_EQ(rig.meter.getNumChannels(), shown) << asked;
            rig.feed(0.5f, 0.5f);
            // With one channel the second block slot is never read, so the 0.5 written by feed
            // stays there and channel 1 keeps its floor.
            EXPECT_EQ(rig.block.peak[1].load(), shown == 2 ? 0.0f : 0.5f) << asked << ": second channel taken?";
            EXPECT_EQ(rig.meter.getChannel(1).peakDb, shown == 2 ? dbOf(0.5f) : -60.0f) << asked;

            const auto layout = LevelMeter::layoutFor(36, 215, asked, true);
            EXPECT_EQ(layout.numChannels, shown) << asked;
            // Two bars of 16.5 with 3 pixels between them fill 36 (16.5 + 3 + 16.5); a single bar
            // takes the whole width.
            EXPECT_FLOAT_EQ(layout.barWidth, shown == 2 ? 16.5f : 36.0f) << asked;

            // One bar track, or two with the gap between them.
            Canvas canvas(36, 215, 2.0f, theme.bg0);
            rig.meter.paintEntireComponent(canvas.g(), false);
            // x 18 falls in the 3-pixel gap only when there are two bars; with one bar it lies
            // inside that bar. The -6 dB feed reaches y 27.3, so y 150 is inside the filled bar
            // and x 28 shows the low zone colour in both layouts.
            EXPECT_EQ(Canvas::near(canvas.at(18, 150), theme.bg0, 4), shown == 2) << asked;
            EXPECT_TRUE(Canvas::near(canvas.at(28, 150), theme.meterLow, 4)) << asked;
        }
    }

    TEST(LevelMeter, LevelsMapLinearlyInDecibelsFromTheFloor)
    {
        // fraction = (dB + 60) / 60, clamped to 0..1: -36 gives 24 / 60 = 0.4 and -6 gives 0.9,
        // while -80 and +6 clamp to 0 and 1.
        const std::pair<float, float> cases[] = { { -80, 0 },    { -60, 0 },   { -36, 0.4f }, { -18, 0.7f },
                                                  { -12, 0.8f }, { -6, 0.9f }, { 0, 1 },      { 6, 1 } };
        for (const auto& [db, fraction] : cases)
            EXPECT_NEAR(LevelMeter::fractionFor(db), fraction, 1e-6f) << db;
    }

    TEST(LevelMeter, LayoutOfLampBarsNameAndScale)
    {
        struct Mark
        {
            const char* text;
            int y;
        };
        struct Case
        {
            float w, h;
            int channels;
            bool named;
            juce::Rectangle<float> lamp, name;
            float top, bottom, barWidth, secondBarX;
            std::vector<Mark> marks;
        };
        // Each case gives the size, the channel count, whether a name is shown, the expected lamp
        // and name areas, the bar span from top to bottom, the bar width, the second bar's x and
        // the scale marks with their y. Without a name the bars run to 215, the full height; with
        // one, the bottom 13 pixels hold the name.
        const Case cases[] = {
            // The equaliser's meter.
            { 36,
              215,
              2,
              true,
              { 1, 0.5f, 34, 5 },
              { 0, 202, 36, 13 },
              8,
              201,
              16.5f,
              19.5f,
              { { "0", 9 }, { "-12", 36 }, { "-36", 113 } } },
            { 36,
              215,
              2,
              false,
              { 1, 0.5f, 34, 5 },
              {},
              8,
              215,
              16.5f,
              19.5f,
              { { "0", 9 }, { "-12", 38 }, { "-36", 121 } } },
            // "-12" would touch "0" and is left out; "-36" is checked against "0", the last drawn.
            { 30, 80, 1, true, { 1, 0.5f, 28, 5 }, { 0, 67, 30, 13 }, 8, 66, 30, 0, { { "0", 9 }, { "-36", 32 } } },
            { 30, 40, 2, true, { 1, 0.5f, 28, 5 }, { 0, 27, 30, 13 }, 8, 26, 13.5f, 16.5f, { { "0", 9 } } },
            // Too small for anything but the lamp: nothing negative.
            { 1, 4, 2, true, { 1, 0.5f, 0, 3 }, { 0, 4, 1, 0 }, 4, 4, 0, 3, { { "0", 5 }, { "-12", -7 } } },
        };
        for (const auto& c : cases)
        {
            const auto label = juce::String(c.w) + " by " + juce::String(c.h) + (c.named ? " named" : "");
            const auto l = LevelMeter::layoutFor(c.w, c.h, c.channels, c.named);
            EXPECT_EQ(l.lamp.toString(), c.lamp.toString()) << label;
            EXPECT_EQ(l.nameArea.toString(), c.name.toString()) << label;
            EXPECT_FLOAT_EQ(l.top, c.top) << label;
            EXPECT_FLOAT_EQ(l.bottom, c.bottom) << label;
            EXPECT_FLOAT_EQ(l.barWidth, c.barWidth) << label;
            EXPECT_FLOAT_EQ(l.barX(0), 0.0f) << label;
            if (l.numChannels == 2)
            {
                // The second bar starts at barWidth plus the 3-pixel gap: 16.5 + 3 = 19.5, and 0 +
                // 3 = 3 in the 1 by 4 case.
                EXPECT_FLOAT_EQ(l.barX(1), c.secondBarX) << label;
            }

            const auto marks = LevelMeter::scaleMarksFor(l, c.w);
            // ASSERT so that the loop below never indexes past the expected marks; each mark's box
            // spans the full width and is 10 pixels high.
            ASSERT_EQ(marks.count, (int)c.marks.size()) << label;
            for (int i = 0; i < marks.count; ++i)
            {
                const auto& m = marks.marks[(size_t)i];
                EXPECT_STREQ(m.text, c.marks[(size_t)i].text) << label;
                EXPECT_EQ(m.area.toString(), juce::Rectangle<int>(0, c.marks[(size_t)i].y, (int)c.w, 10).toString())
                    << label;
            }
        }

        // Ticks and levels on the equaliser's meter: y = 201 - n * 193.
        const auto l = LevelMeter::layoutFor(36, 215, 2, true);
        // -12 dB has fraction 0.8, so 201 - 0.8 x 193 = 46.6; -36 dB has fraction 0.4 and gives
        // 123.8. 193 is 201 minus the top at 8.
        EXPECT_NEAR(l.yFor(-12), 46.6f, 1e-4f);
        EXPECT_NEAR(l.yFor(-36), 123.8f, 1e-4f);
        EXPECT_NEAR(l.yFor(-18), 201 - 0.7f * 193, 1e-4f);
        // +3 dB clamps to fraction 1 and so lands on the top at 8.
        EXPECT_NEAR(l.yFor(3), 8.0f, 1e-4f);
    }

    /** The equaliser's input meter clipping on the left, hot on the right, with a hold above. */
    void driveToAllZones(Rig& rig)
    {
        // 1.12 on channel 0 is over full scale, so measure sets the clip flag, which lights the
        // lamp in the probes.
        juce::AudioBuffer<float> loud(2, 64);
        loud.clear();
        loud.setSample(0, 3, 1.12f);
        rig.block.measure(loud);
        // Written after measure, so the right channel's first reading is 0.7 (about -3.1 dB),
        // which sets the hold the render probes look for.
        rig.block.peak[1] = 0.7f;
        rig.tick(33);
        // Six 33 ms ticks, 198 ms in all, keep the right hold inside its 1.5 s wait while the
        // levels settle. The left bar settles at peak 1.12 with RMS 0.8 (about -1.9 dB); the right
        // at peak 0.5 (-6 dB) with RMS 0.25 (-12 dB).
        for (int i = 0; i < 6; ++i)
        {
            rig.block.peak[0] = 1.12f;
            rig.block.rms[0] = 0.8f;
            rig.block.peak[1] = 0.5f;
            rig.block.rms[1] = 0.25f;
            rig.tick(33);
        }
    }

    TEST(LevelMeter, RendersZonesLinesLampNameAndScaleAtEveryScale)
    {
        const auto over = [](juce::Colour base, juce::Colour ink, float alpha)
        { return base.overlaidWith(ink.withAlpha(alpha)); };
        const auto well = theme.well;

        // Left bar: RMS -1.9 dB, so all three zones; right bar: RMS -12 dB, peak -6 dB, hold -3.1 dB.
        struct Probe
        {
            const char* what;
            float x, y;
            juce::Colour colour;
            bool thin; // a line of a pixel or so, blended at fractional scales
        };
        // On the 201 - n x 193 scale the right peak line (-6 dB) is near y 27.3, the right hold
        // (-3.1 dB) near 18, the right RMS top at 46.6 and the -36 tick at 123.8. Each line probe
        // sits a fraction of a pixel below its line. The left RMS of -1.9 dB tops out near y 14,
        // so y 12 is track.
        const Probe probes[] = {
            { "lit clip lamp", 18, 3, theme.clip, false },
            { "left green", 8, 150, theme.meterLow, false },
            { "left yellow", 8, 55, theme.meterMid, false },
            { "left orange", 8, 20, theme.meterHot, false },
            { "left track above the bar", 8, 12, well, false },
            { "right green", 28, 100, theme.meterLow, false },
            { "right yellow", 28, 55, theme.meterMid, false },
            { "right track between level and peak", 28, 35, well, false },
            { "-36 tick on green", 28, 124.2f, theme.panelStroke, true },
            { "right peak line", 28, 28.1f, over(well, theme.textPrimary, 0.85f), true },
            { "right hold line", 28, 18.4f, over(well, theme.textSecondary, 0.8f), true },
            { "gap between the bars", 18, 160, theme.bg0, false },
        };

        for (const float scale : { 1.0f, 1.25f, 2.0f })
        {
            Rig rig;
            driveToAllZones(rig);
            ASSERT_NEAR(rig.meter.getChannel(1).holdDb, dbOf(0.7f), 1e-4f);

            Canvas canvas(36, 215, scale, theme.bg0);
            rig.meter.paintEntireComponent(canvas.g(), false);
            canvas.save("level-meter-in-x" + juce::String(scale));

            for (const auto& p : probes)
            {
                // Thin lines blend with the track at 1x and 1.25x, so they get a wide tolerance
                // there; at 2x every probe must be close.
                const int tolerance = p.thin && scale < 2.0f ? 60 : 4;
                EXPECT_TRUE(Canvas::near(canvas.at(p.x, p.y), p.colour, tolerance)) << p.what << " at " << scale;
            }

            // Text: the name under the bars and the three scale numbers, each in its own box.
            const auto l = LevelMeter::layoutFor(36, 215, 2, true);
            const auto nameArea = (l.nameArea * scale).getSmallestIntegerContainer();
            // Device pixels in the name box minus those still near the background colour: what
            // remains is the text's ink.
            const int inked = nameArea.getWidth() * nameArea.getHeight() - canvas.count(l.nameArea, theme.bg0, 30);

            // Thresholds grow with scale squared, because a logical area covers that many more
            // device pixels.
            EXPECT_GT(inked, 8 * scale * scale) << "name at " << scale;
            const auto marks = LevelMeter::scaleMarksFor(l, 36);
            for (int i = 0; i < marks.count; ++i)
                EXPECT_GT(canvas.count(marks.marks[(size_t)i].area.toFloat(), theme.textSecondary, 40),
                          2 * scale * scale)
                    << marks.marks[(size_t)i].text << " at " << scale;

            // After the click the lamp is dark again and the left hold is gone.
            rig.meter.mouseDown(mouseAt(rig.meter, 10, 10));
            Canvas after(36, 215, scale, theme.bg0);
            rig.meter.paintEntireComponent(after.g(), false);
            // The unlit lamp is the panel stroke colour at 55% over the background.
            EXPECT_TRUE(Canvas::near(after.at(18, 3), over(theme.bg0, theme.panelStroke, 0.55f), 4)) << scale;
            EXPECT_TRUE(Canvas::near(after.at(28, 18.4f), well, 4)) << "hold gone at " << scale;
        }

        // At rest: only tracks, ticks and the peak lines on the floor.
        Rig idle;
        Canvas canvas(36, 215, 2.0f, theme.bg0);
        idle.meter.paintEntireComponent(canvas.g(), false);
        canvas.save("level-meter-idle-x2");
        // The bar span from y 8 down 193 pixels to 201 holds no low-zone pixel, since a meter on
        // the floor draws no bar.
        EXPECT_EQ(canvas.count({ 0, 8, 36, 193 }, theme.meterLow, 30), 0);
        EXPECT_TRUE(Canvas::near(canvas.at(8, 150), well, 2));
    }
} // namespace
} // namespace qo::gui
