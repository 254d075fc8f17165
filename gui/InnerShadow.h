#pragma once

#include "gui/BlurredSilhouette.h"
#include "gui/ShadowSpec.h"

namespace qo::gui
{

/** A shadow cast inside a path by its surroundings: the blurred, shifted outside of the path,
    clipped to the path. Keep one per widget: it caches the blurred image between repaints. */
class InnerShadow
{
public:
    explicit InnerShadow(const ShadowSpec& shadow);

    /** Draws the shadow over the path's filled interior; fill the path before. The context's
        state is restored afterwards. */
    void render(juce::Graphics& g, const juce::Path& path);

    int getBuildCount() const noexcept { return silhouette.getBuildCount(); }

private:
    ShadowSpec shadow;
    BlurredSilhouette silhouette;
};

} // namespace qo::gui
