#pragma once

#include "core/StateManager.h"
#include "gui/DropShadow.h"
#include "gui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qo::gui
{

/** A round on/off button bound to a two-state parameter, showing a power or a triangle icon. A
    click flips the parameter as one host gesture; host automation and undo move the toggle through
    the same parameter. The keyboard reaches it by Tab only (a click leaves the focus where it is);
    focused, Space or Return flips it. Assistive technology sees a toggle button titled with the
    parameter's name, described by the tooltip. Message thread only. */
class RoundToggle : public juce::Component
{
public:
    enum class Icon
    {
        Power = 0,
        Delta = 1
    };

    /** Binds to the parameter parameterID of stateManager, which must outlive the toggle. When the
        tree has no such parameter the toggle is disabled and paints as off. An empty tooltip sets
        no tooltip property. */
    RoundToggle(qo::core::StateManager& stateManager, const juce::String& parameterID, RoundToggle::Icon icon,
                const Theme& theme, const juce::String& tooltip);
    ~RoundToggle() override;

    /** Flips the parameter when released inside the toggle; a release outside does nothing. */
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Whether the bound parameter's plain value is above 0.5, as last reported by it. */
    bool isOn() const noexcept { return on; }

    /** Where the toggle draws, in component units, for a toggle of width by height. */
    struct Geometry
    {
        juce::Rectangle<float> circle;
        juce::Rectangle<float> iconBox; // the icon's square; the power arc's radius is half its side
    };
    static Geometry geometryFor(float width, float height);

private:
    /** Sets the parameter to the other state as one host gesture. */
    void flip();

    Theme theme;
    Icon icon;
    DropShadow shadow;
    juce::RangedAudioParameter* param = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool on = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RoundToggle)
};

} // namespace qo::gui
