/*
 * Keeps the source converted to ARGB together with one reduced copy, whose size serves as its
 * cache key. draw works out how many physical pixels the placed image covers and asks reducedTo
 * for that size. reducedTo halves the source by 2-by-2 averaging until one more halving would
 * undershoot, then resamples once to the exact size.
 */
#include "gui/DownscaledImage.h"

#include <algorithm>
#include <cmath>

namespace qo::gui
{

namespace
{
    /** Half the size, each pixel the mean of a 2 by 2 block (premultiplied, so edges keep their
        colour); an odd last row or column is averaged with itself. */
    juce::Image halved(const juce::Image& image)
    {
        const int w = image.getWidth(), h = image.getHeight();
        // A dimension of 1 stays 1; the clamps below then read its only row or column twice.
        juce::Image half(juce::Image::ARGB, std::max(w / 2, 1), std::max(h / 2, 1), false);
        const juce::Image::BitmapData in(image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData out(half, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < half.getHeight(); ++y)
        {
            const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
            for (int x = 0; x < half.getWidth(); ++x)
            {
                const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const juce::uint8* p[] = { in.getPixelPointer(x0, y0), in.getPixelPointer(x1, y0),
                                           in.getPixelPointer(x0, y1), in.getPixelPointer(x1, y1) };
                auto* d = out.getPixelPointer(x, y);
                // Adding 2 before dividing by 4 rounds to the nearest value rather than down.
                for (int c = 0; c < 4; ++c)
                    d[c] = (juce::uint8)((p[0][c] + p[1][c] + p[2][c] + p[3][c] + 2) / 4);
            }
        }
        return half;
    }
} // namespace

// The ARGB conversion gives halved the four bytes per pixel it averages.
DownscaledImage::DownscaledImage(const juce::Image& image)
    : source(image.isValid() ? image.convertedToFormat(juce::Image::ARGB) : juce::Image())
{
}

juce::Image DownscaledImage::reducedTo(int width, int height)
{
    if (!source.isValid() || width <= 0 || height <= 0)
        return {};
    // There is no upscaling: the source comes back whenever the target is no smaller in either
    // dimension.
    if (width >= source.getWidth() && height >= source.getHeight())
        return source;
    if (reduced.isValid() && reduced.getWidth() == width && reduced.getHeight() == height)
        return reduced;

    // Halve while the next half still covers the target, then one gentle resample to the exact size.
    auto image = source;
    // A 1024-pixel source asked for 52 halves to 512, 256, 128 and 64, stops because 32 < 52, then
    // rescales 64 to 52.
    while (image.getWidth() / 2 >= width && image.getHeight() / 2 >= height)
        image = halved(image);
    if (image.getWidth() != width || image.getHeight() != height)
        image = image.rescaled(width, height, juce::Graphics::highResamplingQuality);

    // Only the last size is kept; asking for another size rebuilds from the source.
    reduced = image;
    return reduced;
}

void DownscaledImage::draw(juce::Graphics& g, juce::Rectangle<float> area, juce::RectanglePlacement placement)
{
    if (!source.isValid() || area.isEmpty())
        return;

    const auto placed = placement.appliedTo(source.getBounds().toFloat(), area);
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto image = reducedTo(std::max(1, juce::roundToInt(placed.getWidth() * scale)),
                                 std::max(1, juce::roundToInt(placed.getHeight() * scale)));

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(image, placed, juce::RectanglePlacement::stretchToFit);
}

} // namespace qo::gui
