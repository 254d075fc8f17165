/*
 * Builds the fixed palette around the accent and holds the shared painters for panels and response
 * curves. Each painter changes the context's colour or fill and leaves it changed.
 */
#include "gui/Theme.h"

#include <algorithm>

namespace qo::gui
{

Theme makeTheme(juce::Colour accent)
{
    // withAlpha (float) replaces the alpha byte with round-to-nearest of a * 255 (ties to even),
    // so 0.3 gives 0x4c whatever alpha the accent brought along.
    const auto shadow = [](juce::Colour colour, int radius, int dy) { return ShadowSpec{ colour, radius, { 0, dy } }; };

    Theme t;
    t.bg0 = juce::Colour(0xff9ab4d6);
    t.bg1 = juce::Colour(0xffa0b8d9);
    t.well = juce::Colour(0xffa9bfdd);
    t.panelStroke = juce::Colour(0xff7e97bc);
    t.panel = juce::Colour(0xffc9d3e8);
    t.curveFillBottom = juce::Colour(0xff7b8fc5);
    t.curveFillTop = juce::Colour(0xff8496ca);
    t.curveStroke = juce::Colour(0xffffffff);
    t.grid = juce::Colour(0xffb4c1dc);
    t.surface = juce::Colour(0xfff2f5fa);
    t.surfaceStroke = juce::Colour(0xffc2cce0);
    t.textPrimary = juce::Colour(0xff2f3542);
    t.textSecondary = juce::Colour(0xff44506b);
    t.textDisabled = juce::Colour(0xff6f7d9c);
    t.knobBodyTop = juce::Colour(0xff4a4a55);
    t.knobBodyBottom = juce::Colour(0xff3a3a43);
    t.knobBodyStroke = juce::Colour(0xff2a2a32);
    t.knobArc = juce::Colour(0xffe9edf5);
    t.knobPointer = juce::Colour(0xfffafbfd);
    t.controlTrack = juce::Colour(0xff8fa6c9);
    t.buttonOn = juce::Colour(0xff3c3c46);
    t.accent = accent;
    // A translucent accent that LookAndFeel uses for pressed buttons, text selections and menu
    // highlights.
    t.accentSoft = accent.withAlpha(0.3f);
    t.textOnAccent = juce::Colour(0xffffffff);
    t.meterLow = juce::Colour(0xff58a98a);
    t.meterMid = juce::Colour(0xffd9b15c);
    t.meterHot = juce::Colour(0xffd08150);
    t.clip = juce::Colour(0xffd25c55);
    t.shadowColour = juce::Colour(0xff1c2334);
    // The first background colour at 55% opacity, whatever alpha that colour has.
    t.scrim = t.bg0.withAlpha(0.55f);
    t.radiusS = 6.0f;
    t.radiusM = 10.0f;
    t.radiusL = 14.0f;
    t.arcThickness = 4.0f;
    // A wide soft knob shadow and a tight contact shadow under it. E.g. radius 14 means a blur
    // with standard deviation 7, dropped 6 units.
    t.knobShadow = shadow(t.shadowColour.withAlpha(0.32f), 14, 6);
    t.knobContactShadow = shadow(t.shadowColour.withAlpha(0.18f), 4, 2);
    t.controlShadow = shadow(t.shadowColour.withAlpha(0.16f), 6, 2);
    t.tooltipShadow = shadow(t.shadowColour.withAlpha(0.25f), 24, 10);
    return t;
}

void paintPanel(juce::Graphics& g, juce::Rectangle<float> area, const Theme& t)
{
    juce::Path shape;
    shape.addRoundedRectangle(area, t.radiusL);
    g.setColour(t.panel);
    g.fillPath(shape);

    // Half-pixel inset puts the 1-pixel outline on whole pixels; the clamp keeps a sliver of a
    // panel from handing a negative size to the context.
    g.setColour(t.panelStroke);
    g.drawRoundedRectangle(area.getX() + 0.5f, area.getY() + 0.5f, std::max(area.getWidth() - 1.0f, 0.0f),
                           std::max(area.getHeight() - 1.0f, 0.0f), t.radiusL, 1.0f);
}

void paintCurve(juce::Graphics& g, const juce::Path& curve, juce::Rectangle<float> plotArea, const Theme& t)
{
    // An empty curve paints nothing, neither fill nor line.
    if (curve.isEmpty())
        return;

    juce::Path fill(curve);
    // From the curve's last point the fill runs to the bottom-right corner, then to the
    // bottom-left one. Closing returns it to the curve's first point, so the area between the
    // curve and the plot's bottom is filled.
    fill.lineTo(plotArea.getRight(), plotArea.getBottom());
    fill.lineTo(plotArea.getX(), plotArea.getBottom());
    fill.closeSubPath();

    // A vertical gradient from curveFillTop at the plot's top edge to curveFillBottom at its
    // bottom, however high the curve rises.
    g.setGradientFill(juce::ColourGradient(t.curveFillTop, plotArea.getCentreX(), plotArea.getY(), t.curveFillBottom,
                                           plotArea.getCentreX(), plotArea.getBottom(), false));
    g.fillPath(fill);

    // Stroked after the fill so the line lies on top of it.
    strokeCurve(g, curve, t);
}

void strokeCurve(juce::Graphics& g, const juce::Path& curve, const Theme& t)
{
    g.setColour(t.curveStroke);
    g.strokePath(curve, juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace qo::gui
