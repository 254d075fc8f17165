/*
 * Draws the path's blurred silhouette, shifted by the spec's offset, unless the shadow colour is
 * fully transparent.
 */
#include "gui/DropShadow.h"

namespace qo::gui
{

DropShadow::DropShadow(const ShadowSpec& s) : shadow(s), silhouette(s.colour, s.radius, false, 0) {}

void DropShadow::render(juce::Graphics& g, const juce::Path& path)
{
    if (shadow.colour.isTransparent())
        return;
    silhouette.draw(g, path, shadow.offset);
}

} // namespace qo::gui
