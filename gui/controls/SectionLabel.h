#pragma once

#include "gui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::gui
{

/** A caption centred between two thin rules, above a group of controls. It ignores the mouse, so
    clicks reach whatever lies below. Message thread only. */
class SectionLabel : public juce::Component
{
public:
    SectionLabel(const juce::String& text, const Theme& theme);
    ~SectionLabel() override;

    void paint(juce::Graphics& g) override;

    /** What a label of width by height pixels draws around a text textWidth pixels wide: the font
        height, the space kept free around the text (slot) and the two rules, which are left out
        (hasRules false) when they would be 2 pixels or shorter. */
    struct Layout
    {
        float fontHeight;
        int slot;
        float rule; // length of each rule
        bool hasRules;
        juce::Rectangle<float> leftRule, rightRule;
    };
    static Layout layoutFor(float width, float height, float textWidth);

    /** The font the text is set in at this label height. */
    static juce::Font fontFor(float height);

private:
    juce::String text;
    Theme theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SectionLabel)
};

} // namespace qo::gui
