#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qo::gui
{

/** An image drawn far smaller than its pixel size (a 1024-pixel mark at 26 units) without the
    jagged edges of JUCE's resampling, which reads only a few source pixels per target pixel. Keeps
    a copy reduced to the drawn size by repeated halving (each step averages 2 by 2 pixels) and
    rebuilds it when the drawn size in physical pixels changes. Message thread only. */
class DownscaledImage
{
public:
    DownscaledImage() = default;
    explicit DownscaledImage(const juce::Image& source);

    bool isValid() const { return source.isValid(); }
    const juce::Image& original() const { return source; }

    /** Draws the image into area (logical units), placed as placement says, from a copy reduced to
        the physical pixels it covers. Draws nothing for an invalid image or an empty area. */
    void draw(juce::Graphics& g, juce::Rectangle<float> area, juce::RectanglePlacement placement);

    /** The source reduced to width by height pixels (ARGB); the source itself when that is not
        smaller. Cached: asking again for the same size returns the same image. */
    juce::Image reducedTo(int width, int height);

private:
    juce::Image source;
    juce::Image reduced;
};

} // namespace qo::gui
