/*
 * Binds a round button to a parameter through a ParameterAttachment whose callback alone sets on,
 * repaints and tells assistive technology. Every flip, whether from a mouse release, Space or
 * Return, or the accessibility toggle, writes through the attachment as one complete gesture, so
 * the picture changes only once the parameter reports back. geometryFor sizes the disc and icon
 * square that paint draws.
 */
#include "gui/controls/RoundToggle.h"
#include "gui/KeyboardFocus.h"
#include "gui/PropertyKeys.h"
#include "gui/controls/AccessibleToggle.h"

#include <algorithm>

namespace qo::gui
{
namespace
{
    // Longest parameter name, in characters, used as the title.
    constexpr int maxTitleLength = 64;
}

RoundToggle::RoundToggle(qo::core::StateManager& stateManager, const juce::String& parameterID,
                         RoundToggle::Icon iconToDraw, const Theme& t, const juce::String& tooltip)
    : theme(t), icon(iconToDraw), shadow(t.controlShadow)
{
    // The hover outline follows the mouse.
    setRepaintsOnMouseActivity(true);
    KeyboardFocus::mouseOnly(*this);

    // Checked first so that a missing parameter leaves param null; every handler below returns
    // early on that.
    if (stateManager.apvts.getParameter(parameterID) != nullptr)
    {
        param = stateManager.parameterFor(parameterID);
        attachment = std::make_unique<juce::ParameterAttachment>(
            *param,
            [this](float value)
            {
                // The callback gets the plain value, so a plain value of 1 reads as on and 0 as
                // off.
                on = value > 0.5f;
                repaint();
                if (auto* handler = getAccessibilityHandler())
                    handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
            },
            nullptr);
        // Runs the callback once now, so on matches the parameter before the first paint.
        attachment->sendInitialUpdate();

        setTitle(param->getName(maxTitleLength));
        setWantsKeyboardFocus(true);
        setHasFocusOutline(true);
    }
    else
    {
        setEnabled(false);
    }

    // Reached by Tab on purpose; a click must not leave it holding Return and Space.
    setMouseClickGrabsKeyboardFocus(false);
    setDescription(tooltip);
    if (tooltip.isNotEmpty())
        getProperties().set(PropertyKeys::tooltip, tooltip);
}

RoundToggle::~RoundToggle() = default;

void RoundToggle::mouseUp(const juce::MouseEvent& e)
{
    if (param == nullptr)
        return;

    // Integer coordinates as the press area; Component::contains(int, int) is gone in JUCE 8.
    const auto p = e.getPosition();
    // A release dragged outside the bounds cancels the click.
    if (p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight())
        flip();
}

bool RoundToggle::keyPressed(const juce::KeyPress& key)
{
    // Modified keys are refused so that shortcuts reach parent components.
    if (param == nullptr || key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (key.getKeyCode() != juce::KeyPress::spaceKey && key.getKeyCode() != juce::KeyPress::returnKey)
        return false;

    flip();
    return true;
}

void RoundToggle::flip()
{
    // Writes the opposite of the last reported state; on itself changes only when the attachment
    // calls back.
    if (param != nullptr)
        attachment->setValueAsCompleteGesture(on ? 0.0f : 1.0f);
}

std::unique_ptr<juce::AccessibilityHandler> RoundToggle::createAccessibilityHandler()
{
    return std::make_unique<AccessibleToggle>(
        *this, [this] { return on; }, [this] { flip(); });
}

RoundToggle::Geometry RoundToggle::geometryFor(float width, float height)
{
    // One unit of margin on each side: a 30 by 24 toggle gets d = 22, and the circle is placed at
    // (4, 1).
    const float d = std::max(std::min(width, height) - 2.0f, 0.0f);
    const juce::Rectangle<float> circle((width - d) / 2.0f, (height - d) / 2.0f, d, d);
    const float s = std::max(0.4f * d, 0.0f);
    // A 0.3d offset plus a 0.4d side centres the icon square: for d = 22 it is 8.8 wide at (10.6,
    // 7.6).
    return { circle, { circle.getX() + 0.3f * d, circle.getY() + 0.3f * d, s, s } };
}

void RoundToggle::paint(juce::Graphics& g)
{
    const auto geometry = geometryFor((float)getWidth(), (float)getHeight());
    const auto circle = geometry.circle;
    const float d = circle.getWidth();

    juce::Path disc;
    disc.addEllipse(circle);
    // The shadow goes first so that the filled disc covers its inner part.
    shadow.render(g, disc);

    if (on)
    {
        g.setColour(icon == Icon::Power ? theme.textPrimary : theme.accent);
        g.fillPath(disc);
    }
    else
    {
        g.setColour(theme.surface);
        g.fillPath(disc);
        g.setColour(isMouseOver(false) ? theme.textSecondary : theme.surfaceStroke);
        // Inset by half a unit and shrunk by one so that the 1.2-wide stroke stays inside the
        // disc.
        g.drawEllipse(circle.getX() + 0.5f, circle.getY() + 0.5f, std::max(d - 1.0f, 0.0f), std::max(d - 1.0f, 0.0f),
                      1.2f);
    }

    g.setColour(on ? theme.textOnAccent : theme.textSecondary);
    const auto box = geometry.iconBox;
    const float half = box.getWidth() / 2.0f;
    const auto centre = box.getCentre();

    juce::Path symbol;
    if (icon == Icon::Power)
    {
        // Running from 0.6 to 2π − 0.6 radians leaves a gap at twelve o'clock for the stem drawn
        // next.
        symbol.addCentredArc(centre.x, centre.y, half, half, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f,
                             true);
        g.strokePath(symbol, { 1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
        g.drawLine(centre.x, box.getY() - 1.0f, centre.x, centre.y - 1.0f, 1.8f);
    }
    else
    {
        // A triangle with its apex at the top centre and its base along the box's bottom edge.
        symbol.startNewSubPath(centre.x, box.getY());
        symbol.lineTo(box.getRight(), box.getBottom());
        symbol.lineTo(box.getX(), box.getBottom());
        symbol.closeSubPath();
        g.strokePath(symbol, { 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    }
}

} // namespace qo::gui
