#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace qo::gui::test
{

/** An ARGB image with a graphics context drawing into it at a given scale (logical units times
    scale = physical pixels), and the pixel checks the rendering tests share. */
class Canvas
{
public:
    Canvas(int logicalWidth, int logicalHeight, float scale = 1.0f, juce::Colour background = {});

    juce::Graphics& g() { return *graphics; }
    const juce::Image& image() const { return img; }
    float scale() const { return pixelScale; }

    /** The pixel that contains the logical point (x, y). */
    juce::Colour at(float x, float y) const;
    /** The pixel (px, py) in physical coordinates. */
    juce::Colour pixel(int px, int py) const { return img.getPixelAt(px, py); }

    /** How many physical pixels in the logical area are within tolerance of colour. */
    int count(juce::Rectangle<float> area, juce::Colour colour, int tolerance) const;
    /** Whether every physical pixel in the logical area is fully transparent. */
    bool isClear(juce::Rectangle<float> area) const;

    /** Writes the image as <artefact folder>/<name>.png for a person to look at. */
    void save(const juce::String& name) const;

    /** Largest difference of the four channels (alpha included), 0..255. */
    static int difference(juce::Colour a, juce::Colour b);
    static testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance = 2);

private:
    juce::Image img;
    float pixelScale;
    std::unique_ptr<juce::Graphics> graphics;
};

} // namespace qo::gui::test
