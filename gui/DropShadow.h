#pragma once

#include "gui/BlurredSilhouette.h"
#include "gui/ShadowSpec.h"

namespace qo::gui
{

/** The blurred, shifted silhouette of a path, drawn behind it. Keep one per widget: it caches the
    blurred image between repaints. */
class DropShadow
{
public:
    explicit DropShadow(const ShadowSpec& shadow);

    /** Draws the shadow of path; fill the path itself afterwards. Leaves the context's current
        colour opaque. */
    void render(juce::Graphics& g, const juce::Path& path);

    int getBuildCount() const noexcept { return silhouette.getBuildCount(); }

private:
    ShadowSpec shadow;
    BlurredSilhouette silhouette;
};

} // namespace qo::gui
