/*
 * Tests DownscaledImage with one-pixel checkerboards, which only an average over every source
 * pixel turns into even grey. The tests check the sizes reducedTo returns, grey averaging at sizes
 * that do and do not divide the source, premultiplied handling of a half-covered edge, and that
 * one copy is kept per size, with the original returned at source size. A last test draws through
 * a scaled Canvas and checks that the centred area is grey and its margins stay transparent.
 */
#include "gui/DownscaledImage.h"
#include "Canvas.h"

#include <gtest/gtest.h>

namespace qo::gui
{
namespace
{
    using test::Canvas;

    /** Opaque black and white pixels in a one-pixel checkerboard: anything that skips source pixels
        when it shrinks this shows black or white instead of grey. */
    juce::Image checkerboard(int width, int height)
    {
        // The image is not cleared, but the loops below set every pixel.
        juce::Image image(juce::Image::ARGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt(x, y, (x + y) % 2 == 0 ? juce::Colours::black : juce::Colours::white);
        return image;
    }

    TEST(DownscaledImage, ReducesToTheAskedSize)
    {
        struct Case
        {
            int sourceW, sourceH, w, h, expectedW, expectedH;
        };
        // A size at or below the source comes back exact, a larger one (100 from 64) stays at the
        // source size, and a zero width gives 0x0.
        const Case cases[] = {
            { 1024, 1024, 26, 26, 26, 26 }, { 1024, 1024, 52, 52, 52, 52 }, { 1609, 288, 84, 15, 84, 15 },
            { 7, 5, 2, 1, 2, 1 },           { 64, 64, 64, 64, 64, 64 },     { 64, 64, 100, 100, 64, 64 },
            { 64, 64, 0, 10, 0, 0 },
        };
        for (const auto& c : cases)
        {
            DownscaledImage image(checkerboard(c.sourceW, c.sourceH));
            const auto reduced = image.reducedTo(c.w, c.h);
            EXPECT_EQ(reduced.getWidth(), c.expectedW) << c.sourceW << "x" << c.sourceH << " to " << c.w << "x" << c.h;
            EXPECT_EQ(reduced.getHeight(), c.expectedH) << c.sourceW << "x" << c.sourceH << " to " << c.w << "x" << c.h;
        }
        // Without a source image, reducedTo returns an invalid image.
        EXPECT_FALSE(DownscaledImage().reducedTo(10, 10).isValid());
    }

    TEST(DownscaledImage, AveragesEverySourcePixel)
    {
        DownscaledImage board(checkerboard(256, 256));
        // 3 does not divide 256, so each output pixel covers partial source pixels and must still
        // come out grey within 2.
        for (const int size : { 128, 32, 8, 3 })
        {
            const auto reduced = board.reducedTo(size, size);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    EXPECT_TRUE(Canvas::near(reduced.getPixelAt(x, y), juce::Colour(0xff808080), 2))
                        << size << ": " << x << ", " << y;
        }

        // Premultiplied means: an edge half covered keeps its colour and gets half the alpha.
        juce::Image edge(juce::Image::ARGB, 2, 2, true);
        edge.setPixelAt(0, 0, juce::Colours::red);
        edge.setPixelAt(0, 1, juce::Colours::red);
        // One red column of two opaque pixels and one transparent column average to alpha 128, and
        // after un-premultiplying, red stays 255.
        const auto pixel = DownscaledImage(edge).reducedTo(1, 1).getPixelAt(0, 0);
        EXPECT_NEAR(pixel.getAlpha(), 128, 1);
        EXPECT_EQ(pixel.getRed(), 255);
        EXPECT_EQ(pixel.getGreen(), 0);
    }

    TEST(DownscaledImage, KeepsOneCopyPerDrawnSize)
    {
        DownscaledImage image(checkerboard(100, 100));
        const auto a = image.reducedTo(10, 10);
        // Equal pixel-data pointers show that the second call returned the stored copy and did not
        // build a new one.
        EXPECT_EQ(image.reducedTo(10, 10).getPixelData(), a.getPixelData());
        EXPECT_NE(image.reducedTo(20, 20).getPixelData(), a.getPixelData());
        // Asking for the source size gives back the original image itself.
        EXPECT_EQ(image.reducedTo(100, 100).getPixelData(), image.original().getPixelData());
    }

    TEST(DownscaledImage, DrawsSmoothlyAtEveryScale)
    {
        DownscaledImage board(checkerboard(512, 256));
        for (const float scale : { 1.0f, 1.25f, 2.0f })
        {
            Canvas canvas(40, 40, scale);
            // Centred in a square: 32 by 16 units in the middle.
            board.draw(canvas.g(), { 4, 4, 32, 32 }, juce::RectanglePlacement::centred);
            // This is one unit inside the drawn image on every side, so edge pixels blended with
            // the transparent surround are left out.
            const auto inside = juce::Rectangle<float>(6, 14, 28, 12);
            const auto physical = (inside * scale).getSmallestIntegerContainer();
            const int pixels = physical.getWidth() * physical.getHeight();
            // Every physical pixel inside must be within 3 of grey; one pixel skipped by the
            // scaling would show black or white and lower the count.
            EXPECT_EQ(canvas.count(inside, juce::Colour(0xff808080), 3), pixels) << scale;
            // The clear bands end one unit before the image's top at 12 and start one unit after
            // its bottom at 28.
            EXPECT_TRUE(canvas.isClear({ 0, 0, 40, 11 })) << scale;
            EXPECT_TRUE(canvas.isClear({ 0, 29, 40, 11 })) << scale;
        }
    }
} // namespace
} // namespace qo::gui
