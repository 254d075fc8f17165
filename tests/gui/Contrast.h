#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace qo::gui::test
{

/** Relative luminance of an opaque colour, as the web's contrast guidelines define it. */
inline double luminance(juce::Colour c)
{
    auto linear = [](juce::uint8 channel)
    {
        const double v = channel / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
}

/** Contrast ratio of two opaque colours, 1 (none) to 21 (black on white); 4.5 reads as body text. */
inline double contrastRatio(juce::Colour a, juce::Colour b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/** The colour most pixels in area (physical pixels) have: the background of a text. */
inline juce::Colour commonestColour(const juce::Image& image, juce::Rectangle<int> area)
{
    std::map<juce::uint32, int> counts;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt(x, y).getARGB()];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? juce::Colour() : juce::Colour(most->first);
}

/** The strongest contrast against background among the pixels in area (physical pixels), leaving
    out those in skip: what the darkest (or lightest) ink of a text there reaches. */
inline double strongestContrast(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                                juce::Rectangle<int> skip = {})
{
    double strongest = 1.0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (!skip.contains(x, y))
                strongest = std::max(strongest, contrastRatio(image.getPixelAt(x, y), background));
    return strongest;
}

} // namespace qo::gui::test
