#pragma once

#include "gui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::gui
{

/** Theme colours and the two font roles for the stock JUCE components of the editor: pill-shaped
    text and toggle buttons, labels, text editors, popup menus, scroll bars and rotary sliders. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit LookAndFeel(const Theme& theme);

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

    juce::Font getLabelFont(juce::Label& label) override;

    /** Menu items in the body face; JUCE shrinks it further for items too short for it. */
    juce::Font getPopupMenuFont() override;
    static constexpr float popupMenuFontHeight = 15.0f;

    /** The keyboard focus ring of the family's controls: a line in the accent colour, focusRingGap
        units outside the control, round around square controls (the toggles), rounded around the
        others; drawn as a path in the editor's own scale, so it is sharp at every scale. */
    std::unique_ptr<juce::FocusOutline> createFocusOutlineForComponent(juce::Component& component) override;
    static constexpr int focusRingGap = 4;
    static constexpr float focusRingThickness = 2.0f;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    const Theme theme;
};

} // namespace qo::gui
