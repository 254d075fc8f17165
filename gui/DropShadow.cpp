#include "gui/DropShadow.h"

namespace qo::gui
{

DropShadow::DropShadow(const ShadowSpec& s) : spec(s), silhouette(s.colour, s.radius, false, 0) {}

void DropShadow::render(juce::Graphics& g, const juce::Path& path)
{
    if (spec.colour.isTransparent())
        return;
    silhouette.draw(g, path, spec.offset);
}

} // namespace qo::gui
