#pragma once

#include "core/ProcessorBase.h"
#include "gui/LookAndFeel.h"
#include "gui/Theme.h"
#include "gui/frame/BottomBar.h"
#include "gui/frame/HeaderBar.h"
#include "gui/frame/PresetPanel.h"
#include "gui/frame/TooltipLayer.h"
#include "gui/qo_Typography.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace qo::gui
{

/** The editor window every product of the family shares: header, content area, bottom bar,
    preset pop-over, tooltips, bypass scrim and resize grip, laid out once at a design size in
    base units and shown at scale 0.75 to 2 through one transform on a root component. A derived
    editor adds its controls to `content` in base units. The scale persists in the plug-in state
    and in "ui-scale.txt". Message thread only. */
class EditorShell : public juce::AudioProcessorEditor
{
public:
    EditorShell(qo::core::ProcessorBase& processor, juce::Colour accent, int baseWidth, int baseHeight);
    ~EditorShell() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    /** "ui-scale.txt" in the product's folder; File() when the system has no application-data
        folder (then no scale file is read or written). */
    juce::File uiScaleFile() const;

    static constexpr int uiBeatPeriodMs = 500;
    static constexpr int scaleSaveDelayMs = 600;

    /** Bypass overlay over the content area; never takes clicks. */
    struct Scrim : public juce::Component
    {
        void paint(juce::Graphics& g) override;
        const Theme* theme = nullptr;
    };

    /** The resize grip, outside the scaled root. */
    struct Corner : public juce::ResizableCornerComponent
    {
        Corner(juce::Component* toResize, juce::ComponentBoundsConstrainer* constrainer);
        void paint(juce::Graphics& g) override;
        const Theme* theme = nullptr;
    };

    struct UiBeatTimer : public juce::Timer
    {
        void timerCallback() override;
    };

    /** Fires once, scaleSaveDelayMs after the last restart. */
    struct DebounceTimer : public juce::Timer
    {
        void timerCallback() override;
        std::function<void()> onFire;
    };

    // Reached by tests and by the frame's own callbacks; derived editors use content and theme.
    HeaderBar& getHeader() noexcept { return header; }
    BottomBar& getBottomBar() noexcept { return bottomBar; }
    PresetPanel& getPresetPanel() noexcept { return presetPanel; }
    TooltipLayer& getTooltipLayer() noexcept { return tooltipLayer; }
    juce::Component& getRoot() noexcept { return root; }
    Scrim& getScrim() noexcept { return scrim; }
    juce::Timer& getUiBeatTimer() noexcept { return uiBeatTimer; }
    DebounceTimer& getDebounceTimer() noexcept { return debounceTimer; }

private:
    qo::core::ProcessorBase& processor;

protected:
    Theme theme;

private:
    juce::SharedResourcePointer<TypefaceCache> typefaces;
    LookAndFeel lookAndFeel;
    int baseWidth;
    int baseHeight;
    bool suppressResized = false;
    UiBeatTimer uiBeatTimer;
    DebounceTimer debounceTimer;
    juce::Component root;

protected:
    juce::Component content;

private:
    Scrim scrim;
    HeaderBar header;
    BottomBar bottomBar;
    PresetPanel presetPanel;
    TooltipLayer tooltipLayer;
    std::unique_ptr<Corner> corner;
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;

    void saveUiScale();
    /** Applies what an open value chip editor holds when a click lands outside that chip: JUCE
        leaves keyboard focus where it is on clicks at components that take none. */
    void commitOpenEditsOutside(juce::Component* clicked);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditorShell)
};

} // namespace qo::gui
