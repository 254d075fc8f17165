#include "gui/controls/ValueChip.h"

#include "core/UnitParameter.h"
#include "gui/KeyboardFocus.h"
#include "gui/PropertyKeys.h"
#include "gui/qo_Typography.h"

#include <algorithm>

namespace qo::gui
{
namespace
{
    constexpr float editorFontHeight = 12.0f;
    constexpr float maxValueFontHeight = 13.5f;
    constexpr float highlightedOutline = 1.4f;
    constexpr int maxTitleLength = 64;

    class ChipValue : public juce::AccessibilityTextValueInterface
    {
    public:
        ChipValue(ValueChip& c, juce::RangedAudioParameter& p) : chip(c), param(p) {}

        bool isReadOnly() const override { return false; }
        juce::String getCurrentValueAsString() const override { return param.getCurrentValueAsText(); }
        void setValueAsString(const juce::String& text) override { chip.applyText(text); }

    private:
        ValueChip& chip;
        juce::RangedAudioParameter& param;
    };
} // namespace

ValueChip::ValueChip(qo::core::StateManager& sm, const juce::String& parameterID, const Theme& t,
                     const juce::String& tooltip)
    : theme(t), shadow(t.controlShadow), stateManager(sm)
{
    if (stateManager.apvts.getParameter(parameterID) != nullptr)
    {
        param = stateManager.parameterFor(parameterID);
        attachment = std::make_unique<juce::ParameterAttachment>(
            *param, [this](float) { repaint(); }, nullptr);
        attachment->sendInitialUpdate();
    }
    else
    {
        setEnabled(false);
    }

    if (tooltip.isNotEmpty())
        getProperties().set(PropertyKeys::tooltip, tooltip);

    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    // A click types into the editor it opens; it gives the knob no keyboard focus.
    setMouseClickGrabsKeyboardFocus(false);
    if (param != nullptr)
        setTitle(param->getName(maxTitleLength));
}

ValueChip::~ValueChip()
{
    stopTimer();
    // A host that closes the editor mid-drag sends no mouse-up; it must not keep the parameter
    // touched.
    endDrag();
    if (editor != nullptr)
    {
        editor->removeListener(this);
        editor->removeMouseListener(this);
    }
}

void ValueChip::mouseDown(const juce::MouseEvent& e)
{
    if (param == nullptr)
        return;

    // Presses in the open field (heard as its mouse listener) and on the rim around it leave the
    // typing alone.
    if (isEditing())
    {
        if (e.getNumberOfClicks() == 1)
            openedByLastClick = false;
        // A window manager hands the host's window the keyboard input on every click in it, this
        // one included; the keys typed next belong here.
        if (isInsideEditor(e.eventComponent))
            KeyboardFocus::claimForField(*this);
        return;
    }

    // A press without the release of the last one (a lost mouse-up) must not leave its gesture open.
    endDrag();
    dragStartValue = param->getValue();
}

void ValueChip::mouseDrag(const juce::MouseEvent& e)
{
    if (param == nullptr || isEditing())
        return;

    if (!dragging && juce::roundToInt(e.position.getDistanceFrom(e.mouseDownPosition)) > clickSlop)
    {
        dragging = highlighted = true;
        stateManager.undoManager.beginNewTransaction();
        attachment->beginGesture();
        repaint();
    }

    if (!dragging)
        return;

    const float pixels = e.mods.isShiftDown() ? finePixelsPerRange : pixelsPerRange;
    const int dy = juce::roundToInt(e.position.y - e.mouseDownPosition.y);
    const float normalised = juce::jlimit(0.0f, 1.0f, dragStartValue - (float)dy / pixels);
    const auto& range = param->getNormalisableRange();
    attachment->setValueAsPartOfGesture(range.snapToLegalValue(range.convertFrom0to1(normalised)));
}

void ValueChip::mouseUp(const juce::MouseEvent& e)
{
    if (param == nullptr)
        return;

    if (dragging)
    {
        endDrag();
        return;
    }

    // A new editor would replace the open one and drop what was typed into it.
    if (isEditing())
        return;

    // The release that ends a double-click has reset the value; it opens nothing.
    if (e.getNumberOfClicks() > 1)
        return;

    // Component::contains (int, int) is gone in JUCE 8.
    const auto at = e.getPosition();
    if (at.x >= 0 && at.y >= 0 && at.x < getWidth() && at.y < getHeight())
    {
        openedByKeyboard = false;
        openEditor();
        openedByLastClick = true;
    }
}

void ValueChip::mouseDoubleClick(const juce::MouseEvent&)
{
    if (param == nullptr)
        return;

    // The first click's release has opened the field by now: the pair was meant for the chip, so
    // the field goes without applying anything. A double-click that starts in the field selects
    // a word, as in any text field.
    if (isEditing())
    {
        if (!openedByLastClick)
            return;
        commitEditor(false);
    }

    const auto& range = param->getNormalisableRange();
    const float normalised = juce::jlimit(0.0f, 1.0f, param->getDefaultValue());
    attachment->setValueAsCompleteGesture(range.snapToLegalValue(range.convertFrom0to1(normalised)));
}

void ValueChip::paint(juce::Graphics& g)
{
    const float w = std::max((float)getWidth() - 2.0f, 0.0f);
    const float h = std::max((float)getHeight() - 2.0f, 0.0f);
    const float r = h * 0.5f;

    juce::Path pill;
    pill.addRoundedRectangle(1.0f, 1.0f, w, h, r);
    shadow.render(g, pill);
    g.setColour(theme.surface);
    g.fillPath(pill);

    const juce::Rectangle<float> rim(1.5f, 1.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f));
    // While editing, the pill itself is the field: the editor inside it is see-through.
    if (refused)
    {
        g.setColour(theme.clip);
        g.drawRoundedRectangle(rim, r, highlightedOutline);
    }
    else if (highlighted || isEditing())
    {
        g.setColour(theme.accent);
        g.drawRoundedRectangle(rim, r, highlightedOutline);
    }
    else
    {
        g.setColour(theme.surfaceStroke);
        g.drawRoundedRectangle(rim, r, 1.0f);
    }

    if (isEditing() || param == nullptr)
        return;

    g.setColour(theme.textPrimary);
    g.setFont(Typography::bodyFont(std::min(h * 0.68f, maxValueFontHeight)));
    g.drawText(param->getCurrentValueAsText(), juce::Rectangle<float>(1.0f, 1.0f, w, h), juce::Justification::centred,
               true);
}

void ValueChip::resized()
{
    if (editor != nullptr)
        editor->setBounds(editorBounds());
}

void ValueChip::textEditorReturnKeyPressed(juce::TextEditor&)
{
    commitEditor(true);
}

void ValueChip::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    commitEditor(false);
}

void ValueChip::textEditorFocusLost(juce::TextEditor& field)
{
    // Window managers hand the host's window the keyboard input on a click anywhere in it, the
    // click into this very field included, and JUCE then takes the focus from the field. Like a
    // field in any inactive window, this one keeps its text and gets the keys back with its
    // window; only the focus moving to something else in the window ends the edit.
    if (field.hasKeyboardFocus(true))
        return;
    if (auto* peer = getPeer();
        peer != nullptr && !peer->isFocused() && juce::Component::getCurrentlyFocusedComponent() == nullptr)
        return;

    commitEditor(true);
}

void ValueChip::commitPendingEdit()
{
    commitEditor(true);
}

void ValueChip::cancelEdit()
{
    commitEditor(false);
}

void ValueChip::showEditor()
{
    if (param == nullptr || isEditing())
        return;

    openedByKeyboard = true;
    openEditor();
}

bool ValueChip::applyText(const juce::String& text)
{
    if (param == nullptr)
        return false;

    const auto typed = readTypedValue(text);
    if (typed)
        attachment->setValueAsCompleteGesture(typed->value);

    // A value pulled back into the range is not what was typed either.
    if (!typed || typed->clamped)
    {
        refused = true;
        startTimer(refusalFlashMs);
        repaint();
    }
    return typed.has_value();
}

std::unique_ptr<juce::AccessibilityHandler> ValueChip::createAccessibilityHandler()
{
    if (param == nullptr)
        return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::label);

    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::label,
        juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [this] { showEditor(); }),
        juce::AccessibilityHandler::Interfaces{ std::make_unique<ChipValue>(*this, *param) });
}

bool ValueChip::isInsideEditor(const juce::Component* component) const noexcept
{
    return editor != nullptr && component != nullptr && (component == editor.get() || editor->isParentOf(component));
}

void ValueChip::openEditor()
{
    stopTimer();
    refused = false;
    editor = std::make_unique<juce::TextEditor>(juce::String(), (juce::juce_wchar)0);
    editor->setJustification(juce::Justification::centred);
    editor->setFont(Typography::bodyFont(editorFontHeight));
    // A rectangle inside the pill would poke out past its round ends. The text sits on the chip's
    // own pill, so it takes the chip's text colour, whatever look and feel is around; selected
    // text stays dark too: the base scheme's white is unreadable on the light selection colour.
    for (const int id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                          juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId })
        editor->setColour(id, juce::Colours::transparentBlack);
    for (const int id : { (int)juce::TextEditor::textColourId, (int)juce::TextEditor::highlightedTextColourId,
                          (int)juce::CaretComponent::caretColourId })
        editor->setColour(id, theme.textPrimary);
    editor->addListener(this);
    editor->addMouseListener(this, true);
    addAndMakeVisible(*editor);
    editor->setBounds(editorBounds());
    // Only now: the editor stores the colour current at insertion with the text, and shows it once
    // the selection that hides it is gone.
    editor->setText(param->getCurrentValueAsText(), false);
    // Selected once, here, even when the host window does not hand out keyboard focus; a field
    // that gets the focus back with its window keeps its caret, and a click then places it.
    editor->setSelectAllWhenFocused(false);
    editor->selectAll();
    // A host that keeps the keyboard input in its own window would never pass the typing on.
    KeyboardFocus::giveTo(*editor);
    repaint();
}

void ValueChip::commitEditor(bool apply)
{
    if (editor == nullptr)
        return;

    const auto text = editor->getText();
    editor->removeListener(this);
    editor->removeMouseListener(this);
    openedByLastClick = false;

    // Off the chip now, so the value shows at once; deleted once its own callback has returned.
    // callAsync needs a copyable function, hence the shared pointer.
    std::shared_ptr<juce::TextEditor> closing(editor.release());
    // A click's editor leaves the keyboard to nobody (the host takes its keys back); one opened
    // from the knob hands the focus back to it on removal.
    if (!openedByKeyboard && closing->hasKeyboardFocus(true))
        closing->giveAwayKeyboardFocus();
    removeChildComponent(closing.get());
    juce::MessageManager::callAsync([closing]() mutable { closing.reset(); });
    KeyboardFocus::returnFromField(*this);

    if (apply)
        applyText(text);
    repaint();
}

std::optional<qo::core::TypedValue> ValueChip::readTypedValue(const juce::String& text) const
{
    if (const auto* unitParameter = dynamic_cast<const qo::core::UnitParameter*>(param))
        return unitParameter->readText(text);

    // Another kind of parameter has only its own parser, which cannot refuse; blank text can be.
    if (text.trim().isEmpty())
        return std::nullopt;
    return qo::core::TypedValue{ param->convertFrom0to1(param->getValueForText(text)), false };
}

void ValueChip::endDrag()
{
    if (!dragging)
        return;

    dragging = false;
    highlighted = false;
    attachment->endGesture();
    repaint();
}

void ValueChip::timerCallback()
{
    stopTimer();
    refused = false;
    repaint();
}

juce::Rectangle<int> ValueChip::editorBounds() const
{
    return { 2, 2, std::max(getWidth() - 4, 0), std::max(getHeight() - 4, 0) };
}

} // namespace qo::gui
