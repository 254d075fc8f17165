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
#include <optional>
#include <vector>

namespace qo::gui
{

/** The editor window every product of the family shares: header, content area, bottom bar,
    preset pop-over, tooltips, bypass scrim and resize grip, laid out once at a design size in
    base units and shown at scale 0.75 to 2 through one transform on a root component. Whatever
    size a host gives the window, the design is drawn at one scale for both axes, centred, with
    the window background around it. A derived editor adds its controls to `content` in base
    units. The scale the user chose persists in the plug-in state and in "ui-scale.txt". Message
    thread only.

    Keyboard: Tab and Shift+Tab visit the controls the derived editor names (setKeyboardOrder),
    then the bottom bar's toggles, and wrap; nothing takes the focus by default when the window
    does. While the editor's window has the keyboard, Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo,
    and Escape closes the preset pop-over, a showing tooltip and an open value editor (dropping its
    text); other keys, and all keys while the host's own windows have the keyboard, stay the
    host's: keys nothing in the editor used are passed to the window the host embeds it in
    (KeyboardFocus::passToHost). A turning mouse wheel hides the tooltip.

    A press that began in the editor ends when the window goes out of view (the host hides or
    minimises it, or a window it lies in) before the button comes up: hosts hide editors rather
    than destroy them, and the release then goes elsewhere. The editor takes it as a release
    outside the window, so every drag and host gesture ends and nothing stays lit. A host that
    destroys the editor mid-press (Ardour does on closing an LV2 window) leaves the next editor of
    the process its first press. */
class EditorShell : public juce::AudioProcessorEditor
{
public:
    EditorShell(qo::core::ProcessorBase& processor, juce::Colour accent, int baseWidth, int baseHeight);
    ~EditorShell() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** The controls of the content that Tab visits, in order; the bottom bar's toggles follow. */
    void setKeyboardOrder(std::vector<juce::Component*> controls);
    /** Every control Tab visits, in order, whether or not it can take the focus now. */
    std::vector<juce::Component*> getKeyboardOrder() const;

    /** An editor-wide key, from wherever in the editor's window it was not used: the shortcuts
        above, and Tab into the editor when the focus is outside it. Returns whether it was used. */
    bool handleEditorKey(const juce::KeyPress& key);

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

    /** The resize grip, outside the scaled root, at the drawn design's bottom-right corner. A drag
        sizes the design from what is drawn (not from a host's larger window), keeping the shape
        and the limits; the user chose the size it ends at. */
    struct Corner : public juce::ResizableCornerComponent
    {
        explicit Corner(EditorShell& owner);
        void paint(juce::Graphics& g) override;
        void mouseDown(const juce::MouseEvent& e) override;
        void mouseDrag(const juce::MouseEvent& e) override;
        void mouseUp(const juce::MouseEvent& e) override;
        const Theme* theme = nullptr;

    private:
        EditorShell& owner;
        juce::Rectangle<int> dragStart;
    };

    /** The editor's constrainer as hosts see it: the size limits and the fixed aspect ratio, so a
        host that asks (VST3's size check, the Standalone's window) gets a size that keeps the
        shape. With acceptsAnySize set, a size a host imposes through it (the LV2 wrapper passes
        its window's size this way) is kept as it is, and the editor draws uniformly inside. */
    struct HostConstrainer : public juce::ComponentBoundsConstrainer
    {
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                         const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                         bool isStretchingBottom, bool isStretchingRight) override;
        bool acceptsAnySize = false;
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

    /** Calls onTick at the period it was started with until it returns true. */
    struct SettleTimer : public juce::Timer
    {
        void timerCallback() override;
        std::function<bool()> onTick;
    };

    /** Sizes a host sets before the editor has been showing this long, or this soon after the
        user chose a size, are the host arranging its window, not the user choosing a size. */
    static constexpr int hostSettleMs = 1000;
    /** How often a press in progress checks that the window is still on view. */
    static constexpr int pressWatchMs = 100;

    /** Whether sizes the host sets now count as the user's choice: the editor has been showing
        for hostSettleMs, and no size was chosen in that time. */
    bool hasOpeningSettled() const noexcept { return openingSettled; }

    // Reached by tests and by the frame's own callbacks; derived editors use content and theme.
    HeaderBar& getHeader() noexcept { return header; }
    BottomBar& getBottomBar() noexcept { return bottomBar; }
    PresetPanel& getPresetPanel() noexcept { return presetPanel; }
    TooltipLayer& getTooltipLayer() noexcept { return tooltipLayer; }
    juce::Component& getRoot() noexcept { return root; }
    Scrim& getScrim() noexcept { return scrim; }
    juce::Timer& getUiBeatTimer() noexcept { return uiBeatTimer; }
    DebounceTimer& getDebounceTimer() noexcept { return debounceTimer; }
    Corner& getCorner() noexcept { return *corner; }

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
    SettleTimer settleTimer;
    SettleTimer pressWatch;
    juce::Component root;

protected:
    juce::Component content;

private:
    Scrim scrim;
    HeaderBar header;
    BottomBar bottomBar;
    PresetPanel presetPanel;
    TooltipLayer tooltipLayer;
    HostConstrainer hostConstrainer;
    juce::ComponentBoundsConstrainer gripConstrainer;
    std::unique_ptr<Corner> corner;
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;

    // Window sizes and the chosen scale. Only a size the user chose (the grip, the settings
    // menu, a host window resized once the opening has settled) reaches editorScale and the
    // scale file; sizes a host imposes while opening are drawn but never kept.
    bool choosingSize = false;
    bool openingSettled = false;
    bool seenShowing = false;
    std::optional<float> unsavedScale;

    void configureSizing();
    /** setSize, as a size the user chose. */
    void chooseSize(int width, int height);
    void applyPlacement();
    void keepChosenScale(float scale);
    bool settleOpening();
    /** Ends a press of the editor's when the window is out of view; true once no press is left. */
    bool watchPress();
    /** Ends a press whose control is gone with the editor's content (a host destroying the
        editor mid-drag) by a release far outside the window, which reaches no control. */
    void forgetPressOfDeletedControl();
    void saveUiScale();
    /** Applies what an open value chip editor holds when a click lands outside that chip: JUCE
        leaves keyboard focus where it is on clicks at components that take none. */
    void commitOpenEditsOutside(juce::Component* clicked);
    bool focusFromOutside(bool forwards);
    bool closeOpenThings();

    /** Sees the keys of the editor's whole window that nothing in it used. */
    struct ShortcutKeys : public juce::KeyListener
    {
        explicit ShortcutKeys(EditorShell& shell) : owner(shell) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component*) override;
        bool keyStateChanged(bool isKeyDown, juce::Component*) override;
        EditorShell& owner;
    };

    /** Tab order over getKeyboardOrder's controls that can take the focus; no default control. */
    struct FocusOrder : public juce::ComponentTraverser
    {
        explicit FocusOrder(const EditorShell& shell) : owner(shell) {}
        juce::Component* getDefaultComponent(juce::Component*) override { return nullptr; }
        juce::Component* getNextComponent(juce::Component* current) override { return neighbour(current, 1); }
        juce::Component* getPreviousComponent(juce::Component* current) override { return neighbour(current, -1); }
        std::vector<juce::Component*> getAllComponents(juce::Component* parent) override;
        juce::Component* neighbour(juce::Component* current, int direction);
        const EditorShell& owner;
    };

    std::vector<juce::Component*> reachableControls() const;

    std::vector<juce::Component::SafePointer<juce::Component>> keyboardOrder;
    ShortcutKeys shortcutKeys{ *this };
    juce::Component::SafePointer<juce::Component> keyWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditorShell)
};

} // namespace qo::gui
