#pragma once

#include "core/ProcessorBase.h"
#include "gui/DownscaledImage.h"
#include "gui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qo::gui
{

/** The 56-unit strip at the top of every editor: product mark and name, preset selector with a
    modified marker, A/B compare slots, undo, redo, help and settings. It talks to the processor for
    undo, redo, A/B and preset steps, and to the editor shell through the three callbacks.

    Message thread only. It polls the processor every refreshIntervalMs and on every change message
    of the preset manager; it holds no state of its own beyond what it shows. The processor must
    outlive it. */
class HeaderBar : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    /** Undo and redo glyphs, and the round help and settings buttons, painted in the header's
        theme. The theme is the header's own copy and outlives the button. */
    class IconButton : public juce::Button
    {
    public:
        enum Icon
        {
            undoIcon = 0,
            redoIcon = 1,
            helpIcon = 2,
            settingsIcon = 3
        };

        IconButton(const juce::String& name, int icon, const Theme* theme);

        void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        /** A toggleable icon button (help) is a toggle button to assistive technology. */
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        int icon;
        const Theme* theme;
    };

    /** Where the buttons go in a header of a size, given where the title block ends; design units. */
    struct Layout
    {
        juce::Rectangle<int> prev, next, presetName, slotA, slotB, undo, redo, help, settings;
    };

    HeaderBar(qo::core::ProcessorBase& processor, const Theme& theme);
    ~HeaderBar() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    /** The settings menu: product name and version, the latency (greyed), the four window sizes,
        then what addSettingsItems adds. Each size item calls onSetScale when it runs; JUCE runs
        menu actions later, and an action that runs after the header is gone does nothing. */
    juce::PopupMenu buildSettingsMenu();

    /** The x position where the title block ends in a header `width` wide, for a product name set
        in the bold display font. */
    static int titleRightFor(int width, const juce::String& productName);
    static Layout layoutFor(int width, int height, int titleRight);

    /** The preset button's text for a name (empty: none) that may be modified, fitted into width
        as measure sets it: a long name loses its end to an ellipsis, while the marker " *" always
        shows whole. A name's own trailing stars and blanks are not shown, as they would pass for
        the marker. */
    static juce::String presetLabelFor(const juce::String& name, bool modified, float width,
                                       const std::function<float(const juce::String&)>& measure);

    /** Period of the poll that keeps the modified marker and undo/redo current after edits and
        host automation. */
    static constexpr int refreshIntervalMs = 600;
    /** Room kept free at each end of the preset button's text, in design units. */
    static constexpr float presetLabelPadding = 6.0f;
    /** A normalised parameter value further than this from the loaded preset's marks it modified. */
    static constexpr float modifiedTolerance = 0.0001f;
    /** The window sizes the settings menu offers, in percent. */
    static constexpr int sizePercents[] = { 100, 125, 150, 200 };

    /** Undoes or redoes one step, as the undo and redo buttons do. */
    void undoOrRedo(bool undo);

    std::function<void()> onTogglePresets;
    std::function<void()> onToggleHelp;
    std::function<void(float)> onSetScale;
    /** A product's own items, added at the end of the settings menu each time it is built. */
    std::function<void(juce::PopupMenu&)> addSettingsItems;

    qo::core::ProcessorBase& processor;
    const Theme theme;
    juce::TextButton prevButton;
    juce::TextButton nextButton;
    juce::TextButton presetNameButton;
    juce::TextButton slotAButton;
    juce::TextButton slotBButton;
    IconButton undoButton;
    IconButton redoButton;
    IconButton helpButton;
    IconButton settingsButton;
    /** The product mark; an invalid image draws the fallback crescent instead. */
    DownscaledImage mark;

private:
    void refresh();
    void selectSlot(int slot);
    void stepPreset(int delta);
    void showSettingsMenu();
    int titleRight() const;
    bool presetModified() const;
    void updatePresetLabel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HeaderBar)
};

} // namespace qo::gui
