#pragma once

#include "core/StateManager.h"
#include "core/ValueText.h"
#include "gui/DropShadow.h"
#include "gui/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace qo::gui
{

/** A pill that shows a parameter's value as the parameter's own text. Dragging it vertically
    changes the value (up raises it; 220 pixels cover the range, 900 with Shift); a press released
    within 3 pixels opens an inline editor with the text selected, where Return or the focus moving
    elsewhere in the window applies the typed text and Escape discards it; a click in the field
    places the caret. The field stays open while the window has lost the system's keyboard input
    (window managers take it on every click in the host's window). A double-click resets the
    default: the field its first click opened closes unapplied. A drag, an applied
    text and a reset are one host gesture each; a drag also starts a new undo step. A bare typed
    number is in the unit the chip shows. Typed text that says no value of the parameter changes
    nothing, and a value beyond the range is set to the range's end: either way the outline
    flashes in the clip colour.
    A chip destroyed mid-drag ends its host gesture.

    Message thread only. A parameter ID that is not in the tree disables the chip: it paints an
    empty pill and ignores the mouse. */
class ValueChip : public juce::Component, public juce::TextEditor::Listener, private juce::Timer
{
public:
    /** Press movement, in pixels (rounded), that is still a click rather than a drag. */
    static constexpr int clickSlop = 3;
    /** Vertical drag in pixels that covers the whole range, normally and with Shift. */
    static constexpr float pixelsPerRange = 220.0f;
    static constexpr float finePixelsPerRange = 900.0f;
    /** How long the outline shows that typed text was refused. */
    static constexpr int refusalFlashMs = 700;

    ValueChip(qo::core::StateManager& stateManager, const juce::String& parameterID, const Theme& theme,
              const juce::String& tooltip);
    ~ValueChip() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override;

    /** Applies the open editor's text as Return does and closes the editor; nothing when no editor
        is open. For the window that owns the chip: a click on another control or the background
        does not take keyboard focus from the editor, so no focus loss would apply it. */
    void commitPendingEdit();
    /** Closes the open editor, dropping its text, as Escape in it does; nothing when none is open. */
    void cancelEdit();

    /** Opens the inline editor from the keyboard (the knob's Return): when it closes, the keyboard
        focus goes back to the knob, where a click's editor leaves it with nobody. Nothing while
        one is open or without a parameter. */
    void showEditor();

    /** Applies text as a typed value, through the same reader as the editor, as one host gesture;
        refused text changes nothing, flashes the outline and returns false; a clamped value is
        applied and flashes the outline too. */
    bool applyText(const juce::String& text);

    /** For assistive technology: a label whose value is the parameter's text, settable as typed
        text; pressing it opens the editor. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool isEditing() const noexcept { return editor != nullptr; }
    /** Whether component is the open editor or one of its parts; false when no editor is open. */
    bool isInsideEditor(const juce::Component* component) const noexcept;
    /** The open editor; null when none is open. */
    juce::TextEditor* getEditor() const noexcept { return editor.get(); }
    /** A drag shows the accent outline (an open editor shows it too). */
    bool isHighlighted() const noexcept { return highlighted; }
    /** Typed text was refused a moment ago; the outline shows it. */
    bool isShowingRefusal() const noexcept { return refused; }

private:
    void openEditor();
    /** Closes the editor, applying its text when apply is set and the text is not blank. May run
        inside the editor's own callbacks, so the editor is deleted later, from the message loop. */
    void commitEditor(bool apply);
    juce::Rectangle<int> editorBounds() const;
    /** The plain value the text says for param; nothing when it says none. */
    std::optional<qo::core::TypedValue> readTypedValue(const juce::String& text) const;
    /** Ends the host gesture of a drag in progress, through the attachment that began it. */
    void endDrag();
    void timerCallback() override;

    Theme theme;
    DropShadow shadow;
    qo::core::StateManager& stateManager;
    juce::RangedAudioParameter* param = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    std::unique_ptr<juce::TextEditor> editor;
    float dragStartValue = 0.0f; // normalised
    bool dragging = false;
    bool highlighted = false;
    bool refused = false;
    bool openedByKeyboard = false;
    bool openedByLastClick = false; // the open field came from the last single click's release

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ValueChip)
};

} // namespace qo::gui
