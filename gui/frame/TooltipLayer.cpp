/*
 * Shows one tooltip at a time for whichever control showFor last named, with a single timer for
 * both the delayed show and the delayed hide; hidePending decides which one fires. showFor and
 * requestHide each restart that timer, so the latest call wins and replaces whatever was pending.
 * showNow measures the text, places the box beside the target in the parent's coordinates and
 * grows the component by shadowRoom so the shadow fits; paint takes that room away again to find
 * the box.
 */
#include "gui/frame/TooltipLayer.h"

#include "gui/FontShim.h"
#include "gui/PropertyKeys.h"
#include "gui/qo_Typography.h"

#include <algorithm>
#include <cmath>

namespace qo::gui
{
namespace
{
    constexpr float fontHeight = 11.5f;
    constexpr int wrapWidth = 240;
    constexpr int textSlack = 8;
    constexpr int lineHeight = 14;
    constexpr int maxDrawnLines = 3;
    constexpr int bodyInset = 6; // the label's margin inside the box
    constexpr int textInsetX = 14;
    constexpr int textInsetY = 10;
    constexpr int targetGap = 4;
    constexpr int edgeGap = 2;

    /** How far the blurred, shifted shadow reaches past the box on each side: a blur fades out
        about 1.5 radii past the shape. */
    juce::BorderSize<int> roomFor(const ShadowSpec& s)
    {
        // Example: radius 12 and offset (0, 4) give reach 37 / 2 - 6 = 12, so the sides (top,
        // left, bottom, right) are 8, 12, 16 and 12. The shadow's shift moves room from one side
        // to the opposite one, and no side goes below zero.
        const int reach = (3 * s.radius + 1) / 2 - bodyInset;
        return { std::max(reach - s.offset.y, 0), std::max(reach - s.offset.x, 0), std::max(reach + s.offset.y, 0),
                 std::max(reach + s.offset.x, 0) };
    }
} // namespace

const juce::Identifier TooltipLayer::propertyKey{ PropertyKeys::tooltip };

TooltipLayer::TooltipLayer(const Theme& t) : theme(t), shadow(t.tooltipShadow), shadowRoom(roomFor(t.tooltipShadow))
{
    setVisible(false);
    setInterceptsMouseClicks(false, false);
    setAlwaysOnTop(true);
}

TooltipLayer::~TooltipLayer()
{
    stopTimer();
}

juce::String TooltipLayer::lookupText(const juce::Component& component)
{
    auto text = component.getProperties()[propertyKey].toString();

    if (text.isEmpty())
        if (const auto* parent = component.getParentComponent())
            text = parent->getProperties()[propertyKey].toString();

    return text;
}

void TooltipLayer::showFor(juce::Component& component, const juce::String& newText)
{
    target = &component;
    text = newText;
    hidePending = false;

    // Once a tooltip shows, moving to another control replaces it at once instead of waiting out
    // the show delay again.
    if (isVisible() || instant)
        showNow();
    else
        startTimer(showDelayMs);
}

void TooltipLayer::requestHide()
{
    target = nullptr;
    hidePending = true;
    startTimer(hideDelayMs);
}

void TooltipLayer::hide()
{
    stopTimer();
    target = nullptr;
    hidePending = false;
    setVisible(false);
}

void TooltipLayer::toggleInstant()
{
    instant = !instant;

    // Turning help mode on shows nothing by itself; the next showFor does. Turning it off also
    // stops the timer, so a pending show or hide is dropped.
    if (!instant)
    {
        stopTimer();
        setVisible(false);
    }
}

void TooltipLayer::timerCallback()
{
    stopTimer();

    if (hidePending)
        setVisible(false);
    else
        showNow();
}

void TooltipLayer::showNow()
{
    // No tooltip while something is being dragged; look again shortly.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        startTimer(heldButtonRetryMs);
        return;
    }

    stopTimer();

    auto* parent = getParentComponent();
    auto* component = target.get();

    // A target deleted in the meantime reads as null through the weak reference, and the tooltip
    // stays as it was.
    if (parent == nullptr || component == nullptr || text.isEmpty())
        return;

    const bool textChanged = shownText != text;
    shownText = text;

    const int textWidth = (int)std::ceil(FontShim::textWidth(Typography::bodyFont(fontHeight), shownText));
    // The one-line width plus slack, capped at 240 units, becomes the label's width, so short
    // texts get a snug box.
    const int wrap = std::min(textWidth + textSlack, wrapWidth);
    const int lines = (textWidth + textSlack) / wrap + 1;
    const int height = lineHeight * lines + 2 * textInsetY;
    const int width = wrap + 2 * textInsetX;

    const auto r = parent->getLocalArea(component, component->getLocalBounds());

    int x = r.getX() + r.getWidth() / 2 - width / 2;
    // Example: parent width 400, box width 200 and x 250 give min(250, 198) = 198. A box wider
    // than the parent is pinned at edgeGap on the left.
    x = x < edgeGap ? edgeGap : std::min(x, std::max(parent->getWidth() - width - edgeGap, edgeGap));

    int y = r.getBottom() + targetGap;
    // The box goes below the target first. When that would pass the parent's bottom edge it goes
    // above instead, but never higher than edgeGap.
    if (y + height > parent->getHeight() - edgeGap)
        y = std::max(r.getY() - height - targetGap, edgeGap);

    setBounds(shadowRoom.addedTo(juce::Rectangle<int>(x, y, width, height)));
    setVisible(true);
    toFront(false);

    // A new size or place repaints by itself; the same box only needs it for new text.
    if (textChanged)
        repaint();
}

void TooltipLayer::paint(juce::Graphics& g)
{
    // The bounds minus shadowRoom give back the box that showNow placed. The label is drawn
    // bodyInset inside it, and the text is inset from the box itself.
    const auto box = shadowRoom.subtractedFrom(getLocalBounds()).toFloat();
    const auto inset = (float)bodyInset;
    const auto bodyArea = box.reduced(inset);

    juce::Path body;
    body.addRoundedRectangle(bodyArea, theme.radiusM);

    shadow.render(g, body);

    g.setColour(theme.surface);
    g.fillPath(body);

    g.setColour(theme.surfaceStroke);
    g.drawRoundedRectangle(bodyArea.reduced(0.5f), theme.radiusM, 1.0f);

    g.setColour(theme.textSecondary);
    g.setFont(Typography::bodyFont(fontHeight));
    // With a minimum horizontal scale of 1 the text is never squashed; whatever does not fit in
    // maxDrawnLines lines is truncated.
    g.drawFittedText(shownText, box.reduced((float)textInsetX, (float)textInsetY).toNearestInt(),
                     juce::Justification::centredLeft, maxDrawnLines, 1.0f);
}

} // namespace qo::gui
