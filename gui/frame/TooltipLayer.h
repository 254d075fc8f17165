#pragma once

#include "gui/DropShadow.h"
#include "gui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qo::gui
{

/** The editor's own tooltip: a rounded, shadowed label placed below (or, near the bottom, above)
    the hovered control inside the editor's scaled root, so that it scales with the window. It
    appears 350 ms after showFor (at once while visible or in help mode), not while a mouse button
    is held (checked again every 200 ms), and goes 120 ms after requestHide. Coordinates are the
    parent's (base units). Message thread only. A target deleted while its tooltip waits is noticed
    through a weak reference and changes nothing. */
class TooltipLayer : public juce::Component, private juce::Timer
{
public:
    /** Key of the component property in which a control declares its tooltip text. */
    static const juce::Identifier propertyKey;

    /** Show and hide delays and the retry period while a mouse button is held, in milliseconds. */
    static constexpr int showDelayMs = 350;
    static constexpr int hideDelayMs = 120;
    static constexpr int heldButtonRetryMs = 200;

    /** Created hidden, always on top, never taking mouse events. */
    explicit TooltipLayer(const Theme& theme);
    ~TooltipLayer() override;

    /** The tooltip text of a hovered component: its own property, else its parent's (one level
        only); empty when neither has one. */
    static juce::String lookupText(const juce::Component& component);

    /** The mouse entered component, whose tooltip is text (not empty). component may be deleted at
        any time. */
    void showFor(juce::Component& component, const juce::String& text);
    /** The mouse entered a control without tooltip, left one, or pressed a button. */
    void requestHide();
    /** Hides the tooltip at once and drops a pending one: a turning wheel or Escape. It shows again
        at the next mouse entry. */
    void hide();
    /** Help mode on or off: on shows every tooltip at once, off hides the current one. */
    void toggleInstant();
    bool isInstant() const noexcept { return instant; }

    /** The tooltip's box in the parent's coordinates: the label with a 6-unit margin, placed by
        the rules above. The component reaches further, so that the box's shadow is not cut off. */
    juce::Rectangle<int> getBox() const { return shadowRoom.subtractedFrom(getBounds()); }

    /** The text being displayed. */
    const juce::String& getShownText() const noexcept { return shownText; }

    void paint(juce::Graphics& g) override;

    /** The pending show or hide; public so that tests can stand in for the clock. */
    void timerCallback() override;
    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;

private:
    void showNow();

    const Theme theme;
    DropShadow shadow;
    juce::WeakReference<juce::Component> target;
    juce::String text;
    juce::String shownText;
    bool hidePending = false;
    bool instant = false;
    const juce::BorderSize<int> shadowRoom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TooltipLayer)
};

} // namespace qo::gui
