#include "gui/controls/SectionLabel.h"
#include "gui/FontShim.h"
#include "gui/qo_Typography.h"

#include <algorithm>
#include <cmath>

namespace qo::gui
{

namespace
{
    constexpr float fontScale = 0.85f; // of the label's height
    constexpr float maxFontHeight = 12.5f;
    constexpr int textPadding = 16;      // free space around the text, both sides together
    constexpr float ruleGap = 4.0f;      // between a rule and the free space
    constexpr float shortestRule = 2.0f; // a rule this short or shorter is left out
} // namespace

SectionLabel::SectionLabel(const juce::String& t, const Theme& th) : text(t), theme(th)
{
    setInterceptsMouseClicks(false, false);
}

SectionLabel::~SectionLabel() = default;

juce::Font SectionLabel::fontFor(float height)
{
    return Typography::displayFont(std::min(height * fontScale, maxFontHeight));
}

SectionLabel::Layout SectionLabel::layoutFor(float width, float height, float textWidth)
{
    // The slot always holds the whole text: a narrow label loses its rules rather than drawing
    // them over the text.
    const int slot = (int)std::ceil(textWidth) + textPadding;
    const float rule = (width - (float)slot) / 2.0f - ruleGap;
    const bool hasRules = rule > shortestRule;
    const float y = height / 2.0f;
    return { std::min(height * fontScale, maxFontHeight),
             slot,
             rule,
             hasRules,
             hasRules ? juce::Rectangle<float>(0.0f, y, rule, 1.0f) : juce::Rectangle<float>(),
             hasRules ? juce::Rectangle<float>(width - rule, y, rule, 1.0f) : juce::Rectangle<float>() };
}

void SectionLabel::paint(juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const auto font = fontFor(h);
    const auto layout = layoutFor(w, h, FontShim::textWidth(font, text));

    g.setColour(theme.textSecondary);
    g.setFont(font);
    g.drawText(text, juce::Rectangle<float>(0.0f, 0.0f, w, h), juce::Justification::centred, true);

    if (layout.hasRules)
    {
        g.setColour(theme.panelStroke);
        g.fillRect(layout.leftRule);
        g.fillRect(layout.rightRule);
    }
}

} // namespace qo::gui
