/*
 * Implements the test canvas that rendering tests draw into and then read back. The constructor
 * makes a software ARGB image sized logical size times scale, fills the background if one is
 * given, and then adds a scale transform, so drawing through g() uses logical units. The queries
 * turn logical areas into physical pixel rectangles and read pixels straight from the image.
 * difference is the one colour distance, shared by count and near.
 */
#include "Canvas.h"

#include "tests/Artefacts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qo::gui::test
{

// Each side is rounded after scaling, so 40 units at scale 1.25 gives 50 pixels; the image starts
// cleared, so with no background every pixel has alpha 0.
Canvas::Canvas(int logicalWidth, int logicalHeight, float scale, juce::Colour background)
    : img(juce::Image::ARGB, juce::roundToInt((float)logicalWidth * scale),
          juce::roundToInt((float)logicalHeight * scale), true, juce::SoftwareImageType()),
      pixelScale(scale), graphics(std::make_unique<juce::Graphics>(img))
{
    // A transparent background skips the fill and leaves the cleared image as it is, which isClear
    // depends on.
    if (!background.isTransparent())
        graphics->fillAll(background);
    // The transform is added last, so everything drawn later through g() is in logical units.
    graphics->addTransform(juce::AffineTransform::scale(scale));
}

juce::Colour Canvas::at(float x, float y) const
{
    // floor picks the pixel that contains the point: x 3.9 at scale 1.25 is 4.875, which is pixel
    // 4.
    return pixel((int)std::floor(x * pixelScale), (int)std::floor(y * pixelScale));
}

int Canvas::count(juce::Rectangle<float> area, juce::Colour colour, int tolerance) const
{
    // Any pixel the area touches counts: 6..34 at scale 1.25 is 7.5..42.5, so pixels 7 to 42.
    // Clipping to the image keeps reads in bounds, and an area fully outside counts 0.
    const auto physical = (area * pixelScale).getSmallestIntegerContainer().getIntersection(img.getBounds());
    int n = 0;
    for (int y = physical.getY(); y < physical.getBottom(); ++y)
        for (int x = physical.getX(); x < physical.getRight(); ++x)
            if (difference(pixel(x, y), colour) <= tolerance)
                ++n;
    return n;
}

bool Canvas::isClear(juce::Rectangle<float> area) const
{
    // When the area misses the image, nothing is read and the result is true.
    const auto physical = (area * pixelScale).getSmallestIntegerContainer().getIntersection(img.getBounds());
    for (int y = physical.getY(); y < physical.getBottom(); ++y)
        for (int x = physical.getX(); x < physical.getRight(); ++x)
            if (pixel(x, y).getAlpha() != 0)
                return false;
    return true;
}

void Canvas::save(const juce::String& name) const
{
    qo::test::saveArtefact(img, name);
}

int Canvas::difference(juce::Colour a, juce::Colour b)
{
    // Channels are not summed: one channel off by 3 fails tolerance 2 even when the other three
    // match.
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                      std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha()) });
}

testing::AssertionResult Canvas::near(juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (difference(actual, expected) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "colour 0x" << actual.toDisplayString(true) << " is not within " << tolerance
                                       << " of 0x" << expected.toDisplayString(true);
}

} // namespace qo::gui::test
