#include "gui/frame/ConfirmOverlay.h"

#include "gui/qo_Typography.h"

#include <algorithm>

namespace qo::gui
{
namespace
{
    const juce::String cancelText{ "Cancel" };

    constexpr float dimAlpha = 0.7f;
    constexpr float questionFontHeight = 13.0f;
    constexpr int padding = 12;
    constexpr int buttonHeight = 28;
    constexpr int buttonWidth = 84;
    constexpr int buttonGap = 8;
} // namespace

ConfirmOverlay::ConfirmOverlay(const Theme& t) : theme(t)
{
    cancelButton.setButtonText(cancelText);
    confirmButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible(confirmButton);
    addAndMakeVisible(cancelButton);

    // Escape must reach the overlay wherever the click that opened it left the focus.
    setWantsKeyboardFocus(true);
    setVisible(false);
}

ConfirmOverlay::~ConfirmOverlay() = default;

void ConfirmOverlay::ask(const juce::String& text, const juce::String& confirmText, std::function<void()> onConfirm)
{
    question = text;
    action = std::move(onConfirm);
    confirmButton.setButtonText(confirmText);
    if (!isVisible())
        focusBefore = juce::Component::getCurrentlyFocusedComponent();
    setVisible(true);
    toFront(false);
    repaint();

    if (isShowing())
        grabKeyboardFocus();
}

void ConfirmOverlay::cancel()
{
    action = nullptr;
    close();
}

void ConfirmOverlay::confirm()
{
    // Hidden first: the action may ask again (and show a new question) or refresh the owner.
    auto run = std::move(action);
    action = nullptr;
    close();
    if (run)
        run();
}

void ConfirmOverlay::close()
{
    const auto before = focusBefore;
    focusBefore = nullptr;
    setVisible(false);

    // The list that asked (a key press) goes on with the keys; nothing when it is gone or hidden.
    if (before != nullptr && before->isShowing() && !isParentOf(before))
        before->grabKeyboardFocus();
}

bool ConfirmOverlay::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        confirm();
        return true;
    }
    return false;
}

juce::Rectangle<int> ConfirmOverlay::cardBounds() const
{
    return getLocalBounds().withSizeKeepingCentre(std::min(cardWidth, getWidth()), std::min(cardHeight, getHeight()));
}

void ConfirmOverlay::resized()
{
    auto card = cardBounds().reduced(padding);
    auto buttons = card.removeFromBottom(buttonHeight);
    const int width = std::min(buttonWidth, std::max((buttons.getWidth() - buttonGap) / 2, 0));
    cancelButton.setBounds(buttons.removeFromRight(width));
    buttons.removeFromRight(buttonGap);
    confirmButton.setBounds(buttons.removeFromRight(width));
}

void ConfirmOverlay::paint(juce::Graphics& g)
{
    // The panel stays in view behind, dimmed, so the user sees what the question is about.
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(theme.well.withAlpha(dimAlpha));
    g.fillRoundedRectangle(bounds, theme.radiusL);

    const auto card = cardBounds().toFloat().reduced(0.5f);
    g.setColour(theme.surface);
    g.fillRoundedRectangle(card, theme.radiusM);
    g.setColour(theme.panelStroke);
    g.drawRoundedRectangle(card, theme.radiusM, 1.0f);

    auto text = cardBounds().reduced(padding);
    text.removeFromBottom(buttonHeight + 4);
    g.setColour(theme.textPrimary);
    g.setFont(Typography::forText(Typography::bodyFont(questionFontHeight), question));
    g.drawFittedText(question, text, juce::Justification::centred, 3, 1.0f);
}

} // namespace qo::gui
