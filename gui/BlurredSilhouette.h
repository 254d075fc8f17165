#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qo::gui
{

/** A path's silhouette (or, inverted, everything around it), blurred and tinted, as an image at the
    physical pixel resolution of the context it is drawn into. The image is kept and reused until
    the path or the physical scale changes, so a repaint costs one plain image draw.

    The radius is a blur radius as design tools and CSS give it: twice the standard deviation of
    the Gaussian, so the shadow has faded out about 1.5 radii past the shape's edge. */
class BlurredSilhouette
{
public:
    /** margin: how far, in path units, the image must reach past the blur around the path. */
    BlurredSilhouette(juce::Colour colour, int radius, bool inverted, int margin);

    /** Draws the blurred silhouette of path moved by offset; rebuilds the image first when the
        path or the context's physical scale differ from the cached ones. */
    void draw(juce::Graphics& g, const juce::Path& path, juce::Point<int> offset);

    /** How often the blurred image has been built: a cache miss each time. */
    int getBuildCount() const noexcept { return builds; }

private:
    void rebuild(const juce::Path& path, float scale);

    juce::Colour colour;
    int radius;
    bool inverted;
    int margin;

    juce::Path cachedPath;
    float cachedScale = 0.0f;
    juce::Image image;
    juce::Point<int> origin; // physical position of the image's top-left pixel
    int builds = 0;
};

} // namespace qo::gui
