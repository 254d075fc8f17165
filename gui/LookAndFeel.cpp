/*
 * Dresses JUCE's stock controls in the theme. The constructor maps theme colours onto JUCE colour
 * ids once. The draw overrides read the copied theme each time they paint, so nothing else is kept
 * between calls. Buttons paint as pills with half-height corners, rotary sliders as a track arc
 * with the accent arc over it, and the focus ring is drawn by a FocusRing handed to JUCE.
 */
#include "gui/LookAndFeel.h"

#include "gui/qo_Typography.h"

#include <algorithm>

namespace qo::gui
{
namespace
{
    // Tells JUCE's FocusOutline where its outline goes and how to paint it. Colour, shape and
    // corner radius are fixed when createFocusOutlineForComponent builds it.
    class FocusRing : public juce::FocusOutline::OutlineWindowProperties
    {
    public:
        FocusRing(juce::Colour c, bool isRound, float corner) : colour(c), round(isRound), cornerSize(corner) {}

        juce::Rectangle<int> getOutlineBounds(juce::Component& component) override
        {
            // The control's own bounds, grown by focusRingGap on every side and given in global
            // coordinates, as JUCE asks for them.
            return component.localAreaToGlobal(component.getLocalBounds().expanded(LookAndFeel::focusRingGap));
        }

        void drawOutline(juce::Graphics& g, int width, int height) override
        {
            // Inset by half the thickness so the whole stroke stays inside the width by height
            // area; e.g. a width of 40 centres the line from 1 to 39.
            const auto line =
                juce::Rectangle<float>((float)width, (float)height).reduced(LookAndFeel::focusRingThickness / 2.0f);
            g.setColour(colour);
            if (round)
                g.drawEllipse(line, LookAndFeel::focusRingThickness);
            else
                g.drawRoundedRectangle(line, cornerSize, LookAndFeel::focusRingThickness);
        }

    private:
        juce::Colour colour;
        bool round;
        float cornerSize;
    };
} // namespace

// These ids reach every component using this look and feel that sets no colour of its own.
// drawButtonBackground ignores the colour JUCE passes it and paints from the theme instead.
LookAndFeel::LookAndFeel(const Theme& t) : theme(t)
{
    setColour(juce::Label::textColourId, theme.textSecondary);
    setColour(juce::TextButton::buttonColourId, theme.surface);
    setColour(juce::TextButton::buttonOnColourId, theme.accentSoft);
    setColour(juce::TextButton::textColourOffId, theme.textPrimary);
    setColour(juce::TextButton::textColourOnId, theme.textPrimary);
    setColour(juce::TextEditor::backgroundColourId, theme.surface);
    setColour(juce::TextEditor::textColourId, theme.textPrimary);
    setColour(juce::TextEditor::outlineColourId, theme.surfaceStroke);
    setColour(juce::TextEditor::focusedOutlineColourId, theme.accent);
    setColour(juce::TextEditor::highlightColourId, theme.accentSoft);
    setColour(juce::CaretComponent::caretColourId, theme.textPrimary);
    setColour(juce::ListBox::backgroundColourId, juce::Colour(0x00000000));
    setColour(juce::PopupMenu::backgroundColourId, theme.surface);
    setColour(juce::PopupMenu::textColourId, theme.textPrimary);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, theme.accentSoft);
    setColour(juce::ScrollBar::thumbColourId, theme.panelStroke);
    setColour(juce::Slider::textBoxTextColourId, theme.textPrimary);
    // The scheme's white on the pale accent reads at about 1.7:1; selected text keeps its colour.
    setColour(juce::TextEditor::highlightedTextColourId, theme.textPrimary);
    setColour(juce::PopupMenu::highlightedTextColourId, theme.textPrimary);
    // The scheme's header text is white too, on the light menu background.
    setColour(juce::PopupMenu::headerTextColourId, theme.textPrimary);
}

std::unique_ptr<juce::FocusOutline> LookAndFeel::createFocusOutlineForComponent(juce::Component& component)
{
    // Equal sides pick a circle, e.g. for a 24 by 24 toggle. An 80 by 24 control gets a rounded
    // rectangle with radiusM corners.
    const bool round = component.getWidth() == component.getHeight();
    return std::make_unique<juce::FocusOutline>(std::make_unique<FocusRing>(theme.accent, round, theme.radiusM));
}

void LookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                       const juce::Colour& /*backgroundColour*/, bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    // Clamped so that a button thinner than a pixel gives a zero-sized pill, never a negative one.
    const float w1 = std::max((float)button.getWidth() - 1.0f, 0.0f);
    const float h1 = std::max((float)button.getHeight() - 1.0f, 0.0f);
    // The half-pixel origin and one-pixel shrink put the 1-pixel outline on whole pixels. E.g. 100
    // by 30 gives a 99 by 29 pill with radius 14.5, so both ends are half circles.
    const juce::Rectangle<float> pill(0.5f, 0.5f, w1, h1);
    const float r = h1 * 0.5f;

    // A toggled-on text button is a filled pill with no outline, whatever its hover or press
    // state.
    if (button.getToggleState())
    {
        g.setColour(theme.buttonOn);
        g.fillRoundedRectangle(pill, r);
        return;
    }

    if (shouldDrawButtonAsDown)
        g.setColour(theme.accentSoft);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour(theme.surface.darker(0.04f));
    else
        g.setColour(theme.surface);
    g.fillRoundedRectangle(pill, r);

    g.setColour(theme.surfaceStroke);
    g.drawRoundedRectangle(pill, r, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont(juce::TextButton& /*button*/, int buttonHeight)
{
    // About 58% of the height, capped at 14: a 20-high button gets 11.6, and any button from about
    // 24.1 up gets 14.
    return Typography::displayFont(std::min((float)buttonHeight * 0.58f, 14.0f));
}

void LookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool /*shouldDrawButtonAsHighlighted*/,
                                 bool /*shouldDrawButtonAsDown*/)
{
    // Button texts may carry a typed name (the header's preset name).
    g.setFont(Typography::forText(getTextButtonFont(button, button.getHeight()), button.getButtonText()));

    if (button.getToggleState())
        g.setColour(theme.textOnAccent);
    else if (button.isEnabled())
        g.setColour(theme.textPrimary);
    else
        g.setColour(theme.textDisabled);

    g.drawText(button.getButtonText(),
               juce::Rectangle<float>(0.0f, 0.0f, (float)button.getWidth(), (float)button.getHeight()),
               juce::Justification::centred, true);
}

void LookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                   bool /*shouldDrawButtonAsDown*/)
{
    const float w2 = std::max((float)button.getWidth() - 2.0f, 0.0f);
    const float h2 = std::max((float)button.getHeight() - 2.0f, 0.0f);
    const juce::Rectangle<float> pill(1.0f, 1.0f, w2, h2);
    const float r = h2 * 0.5f;
    const bool on = button.getToggleState();

    if (on)
    {
        g.setColour(theme.buttonOn);
        g.fillRoundedRectangle(pill, r);
    }
    else
    {
        g.setColour(theme.surface);
        g.fillRoundedRectangle(pill, r);
        g.setColour(shouldDrawButtonAsHighlighted ? theme.textSecondary : theme.surfaceStroke);
        // The outline sits half a pixel inside the fill with the same radius, so its 1.2-wide line
        // stays on the pill. Hover changes only this line's colour.
        g.drawRoundedRectangle(1.5f, 1.5f, std::max(w2 - 1.0f, 0.0f), std::max(h2 - 1.0f, 0.0f), r, 1.2f);
    }

    g.setColour(on ? theme.textOnAccent : theme.textPrimary);
    // 55% of the pill's height, capped at 13: a 24-high toggle has h2 22 and gets 12.1.
    g.setFont(Typography::displayFont(std::min(h2 * 0.55f, 13.0f)));
    g.drawText(button.getButtonText(), pill, juce::Justification::centred, true);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return Typography::bodyFont(popupMenuFontHeight);
}

juce::Font LookAndFeel::getLabelFont(juce::Label& label)
{
    // Keeps the height the label already has and swaps only the face to the body font.
    return Typography::bodyFont(label.getFont().getHeight());
}

void LookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                   float rotaryStartAngle, float rotaryEndAngle, juce::Slider& /*slider*/)
{
    // 6 units of margin on every side, clamped so a slider under 12 wide gives zero rather than a
    // negative size.
    const float wi = (float)std::max(width - 12, 0);
    const float hi = (float)std::max(height - 12, 0);
    // At least radius 1, so a slider smaller than its inset still draws (and never a negative arc).
    const float radius = std::max(std::min(wi, hi) * 0.5f - 4.0f, 1.0f);
    // E.g. an 80 by 60 slider at (0, 0) gives wi 68, hi 48, radius 20 and centre (40, 30).
    const float cx = (float)x + 6.0f + wi * 0.5f;
    const float cy = (float)y + 6.0f + hi * 0.5f;
    const float valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke(theme.arcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(theme.controlTrack);
    g.strokePath(track, stroke);

    // Stroked over the full track with the same stroke, so it covers the track from the start
    // angle up to the value angle.
    juce::Path value;
    value.addCentredArc(cx, cy, radius, radius, 0.0f, rotaryStartAngle, valueAngle, true);
    g.setColour(theme.accent);
    g.strokePath(value, stroke);
}

} // namespace qo::gui
