#include "gui/InnerShadow.h"

#include <algorithm>
#include <cstdlib>

namespace qo::gui
{

// The offset pulls the blurred surroundings into the path: the image must reach that much further.
InnerShadow::InnerShadow(const ShadowSpec& s)
    : shadow(s), silhouette(s.colour, s.radius, true, std::max(std::abs(s.offset.x), std::abs(s.offset.y)))
{
}

void InnerShadow::render(juce::Graphics& g, const juce::Path& path)
{
    if (shadow.colour.isTransparent())
        return;

    const juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(path);
    silhouette.draw(g, path, shadow.offset);
}

} // namespace qo::gui
