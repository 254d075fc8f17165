#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qo::gui
{

/** How a shadow of a shape looks: colour (with its alpha), blur radius in pixels (twice the
    blur's standard deviation, as design tools give it) and the shift of the shadow against the
    shape, positive y downwards. */
struct ShadowSpec
{
    juce::Colour colour;
    int radius = 8;
    juce::Point<int> offset{ 0, 2 };
};

} // namespace qo::gui
