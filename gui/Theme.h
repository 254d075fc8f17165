#pragma once

#include "gui/ShadowSpec.h"

#include <juce_graphics/juce_graphics.h>

namespace qo::gui
{

/** Colours, radii, stroke width and shadows from which every component of the editor paints. Built
    once per editor by makeTheme and copied into each widget; never changed afterwards. */
struct Theme
{
    juce::Colour bg0;
    juce::Colour bg1;
    juce::Colour well;
    juce::Colour panelStroke;
    juce::Colour panel;
    juce::Colour curveFillBottom;
    juce::Colour curveFillTop;
    juce::Colour curveStroke;
    juce::Colour grid;
    juce::Colour surface;
    juce::Colour surfaceStroke;
    juce::Colour textPrimary;
    juce::Colour textSecondary;
    juce::Colour textDisabled;
    juce::Colour knobBodyTop;
    juce::Colour knobBodyBottom;
    juce::Colour knobBodyStroke;
    juce::Colour knobArc;
    juce::Colour knobPointer;
    juce::Colour controlTrack;
    juce::Colour buttonOn;
    juce::Colour accent;
    juce::Colour accentSoft;
    juce::Colour textOnAccent;
    juce::Colour meterLow;
    juce::Colour meterMid;
    juce::Colour meterHot;
    juce::Colour clip;
    juce::Colour shadowColour;
    juce::Colour scrim;
    float radiusS = 6.0f;
    float radiusM = 10.0f;
    float radiusL = 14.0f;
    float arcThickness = 4.0f;
    ShadowSpec knobShadow;
    ShadowSpec knobContactShadow;
    ShadowSpec controlShadow;
    ShadowSpec tooltipShadow;
};

/** The family's fixed light palette around a product's accent colour. */
Theme makeTheme(juce::Colour accent);

/** A rounded panel with a 1-pixel outline over area. Leaves the context's colour changed. */
void paintPanel(juce::Graphics& g, juce::Rectangle<float> area, const Theme& t);

/** A response curve with a gradient-filled area down to the bottom of plotArea. Leaves the
    context's fill changed. */
void paintCurve(juce::Graphics& g, const juce::Path& curve, juce::Rectangle<float> plotArea, const Theme& t);

/** The response curve's line alone, as paintCurve strokes it, for redrawing it over marks laid on
    the fill. Leaves the context's colour changed. */
void strokeCurve(juce::Graphics& g, const juce::Path& curve, const Theme& t);

} // namespace qo::gui
