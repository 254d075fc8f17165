#pragma once

#include "gui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qo::gui
{

/** A question laid over its parent (the preset panel): the parent dimmed, a card with the question
    and two buttons, the confirming one and "Cancel". Nothing happens until the user answers; the
    confirming button or Return runs the action, "Cancel" or Escape drop it. The question takes the
    keyboard focus while it is open and gives it back to where it was when answered. No modal
    loop: the rest of the editor keeps running. Hidden until ask(); covers its bounds, which the
    owner sets. Message thread only. */
class ConfirmOverlay : public juce::Component
{
public:
    explicit ConfirmOverlay(const Theme& theme);
    ~ConfirmOverlay() override;

    /** Shows the question; onConfirm runs once, when the confirming button is clicked. A question
        still open is dropped. */
    void ask(const juce::String& question, const juce::String& confirmText, std::function<void()> onConfirm);
    /** Drops an open question without running it. */
    void cancel();
    bool isAsking() const noexcept { return isVisible(); }

    const juce::String& getQuestion() const noexcept { return question; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    /** The card with question and buttons, in the overlay's coordinates. */
    juce::Rectangle<int> cardBounds() const;

    static constexpr int cardWidth = 240;
    static constexpr int cardHeight = 96;

    juce::TextButton confirmButton;
    juce::TextButton cancelButton;

private:
    void confirm();
    /** Hides the question and gives the keyboard focus back to where ask() found it. */
    void close();

    const Theme theme;
    juce::String question;
    std::function<void()> action;
    juce::Component::SafePointer<juce::Component> focusBefore;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConfirmOverlay)
};

} // namespace qo::gui
