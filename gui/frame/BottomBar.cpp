/*
 * Builds the strip at the bottom of the editor: the constructor makes a bypass toggle and, only
 * when the tree has a "delta" parameter, a delta toggle. resized places them through
 * layoutToggles, and paint fills the bar, draws a one-unit top line, then draws the logo and text
 * that captionFor works out from the current size. Both layout functions are static and take plain
 * sizes, so they give the same boxes with or without a live bar.
 */
#include "gui/frame/BottomBar.h"

#include "gui/FontShim.h"
#include "gui/KeyboardFocus.h"
#include "gui/qo_Typography.h"

#include "BinaryData.h"

#include <algorithm>
#include <cmath>

namespace qo::gui
{

namespace
{
    const char* const logoResource = "qologo_png";
    const char* const bypassParameterID = "bypass";
    const char* const bypassTooltip = "bypass: plugin klanglos durchschleifen";
    const char* const deltaTooltip = "delta: nur den bearbeiteten Anteil hoeren";

    constexpr int toggleSize = 28;
    constexpr int toggleGap = 8;
    constexpr float logoHeight = 15.0f;
    constexpr float logoOpacity = 0.75f;
    constexpr int rightReserve = 220; // the text ends this far before the right edge

    // A missing resource gives an invalid image; captionFor then leaves the logo box empty and
    // puts the author's name before the text.
    DownscaledImage loadLogo()
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource(logoResource, size);
        return DownscaledImage(data != nullptr ? juce::ImageCache::getFromMemory(data, size) : juce::Image());
    }

    int widthOf(const juce::Font& font, const juce::String& text)
    {
        return (int)std::ceil(FontShim::textWidth(font, text));
    }

    /** A toggle-sized square at the left of area, centred on what is left when area is narrower. */
    juce::Rectangle<int> takeToggle(juce::Rectangle<int>& area, int y)
    {
        const auto slice = area.removeFromLeft(toggleSize);
        // When area is narrower than a toggle, the slice is narrower too and the square spills
        // past it: a 20-wide slice at x gives a square from x-4 to x+24.
        return { slice.getCentreX() - toggleSize / 2, y, toggleSize, toggleSize };
    }
} // namespace

BottomBar::BottomBar(qo::core::ProcessorBase& owner, const Theme& barTheme)
    : processor(owner), theme(barTheme), logo(loadLogo())
{
    auto& state = processor.stateManager;
    bypassToggle =
        std::make_unique<RoundToggle>(state, bypassParameterID, RoundToggle::Icon::Power, theme, bypassTooltip);
    addAndMakeVisible(*bypassToggle);
    KeyboardFocus::background(*this);

    // deltaToggle stays null otherwise, which resized and paint check before using it.
    if (state.apvts.getParameter(deltaParameterID) != nullptr)
    {
        deltaToggle =
            std::make_unique<RoundToggle>(state, deltaParameterID, RoundToggle::Icon::Delta, theme, deltaTooltip);
        addAndMakeVisible(*deltaToggle);
    }
}

BottomBar::~BottomBar() = default;

BottomBar::ToggleBounds BottomBar::layoutToggles(int w, int h)
{
    // Insets of 14 left and right and 8 top and bottom, held at zero size for tiny bars.
    auto area = juce::Rectangle<int>(14, 8, std::max(w - 28, 0), std::max(h - 16, 0));
    // Centres the toggle in the inset area, then adds the top inset back: h 44 gives an area 28
    // high and y 8, so bypass spans x 14 to 42 and delta x 50 to 78.
    const int y = (area.getHeight() - toggleSize) / 2 + 8;

    ToggleBounds bounds;
    bounds.bypass = takeToggle(area, y);
    area.removeFromLeft(toggleGap);
    bounds.delta = takeToggle(area, y);
    return bounds;
}

juce::Font BottomBar::captionFont()
{
    return Typography::displayFont(10.5f);
}

BottomBar::Caption BottomBar::captionFor(int w, int h, bool hasDeltaToggle, const juce::Image& logoImage,
                                         const juce::String& version)
{
    // The logo starts 12 units right of the last toggle.
    const int logoX = hasDeltaToggle ? 90 : 54;

    Caption caption;
    caption.textX = logoX;
    if (logoImage.isValid())
    {
        // The logo keeps its aspect at 15 units high: a 300 by 60 image gets width 75, and with
        // two toggles the text then starts at 75 + 90 + 8 = 173.
        const auto logoWidth = (float)logoImage.getWidth() * logoHeight / (float)logoImage.getHeight();
        caption.logo = { (float)logoX, (float)h / 2.0f - logoHeight / 2.0f, logoWidth, logoHeight };
        caption.textX = (int)logoWidth + logoX + 8;
    }
    // For a 600-wide bar, that text start leaves 600 - 220 - 173 - 10 = 197 units.
    caption.available = (w - rightReserve) - caption.textX - 10;

    const auto font = captionFont();
    const auto credit = juce::String("by ") + author;
    const auto versionText = "v" + version;
    caption.text = credit + juce::String(juce::CharPointer_UTF8("  \xc2\xb7  ")) + versionText;
    // The version is the last fallback even when it still does not fit; paint's ellipsis shortens
    // it then.
    if (widthOf(font, caption.text) > caption.available)
        caption.text = widthOf(font, credit) <= caption.available ? credit : versionText;

    // The name is added after the fitting test, so this text may run past available.
    if (!logoImage.isValid())
        caption.text = juce::String(author) + " - " + caption.text;
    return caption;
}

void BottomBar::resized()
{
    const auto bounds = layoutToggles(getWidth(), getHeight());
    bypassToggle->setBounds(bounds.bypass);
    if (deltaToggle != nullptr)
        deltaToggle->setBounds(bounds.delta);
}

void BottomBar::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.fillAll(theme.bg1);
    g.setColour(theme.panelStroke);
    g.fillRect(0, 0, w, 1);

    // Worked out again on each paint, from the bar's current size.
    const auto caption = captionFor(w, h, deltaToggle != nullptr, logo.original(), processor.config.version);
    if (!caption.logo.isEmpty())
    {
        g.setOpacity(logoOpacity);
        logo.draw(g, caption.logo, juce::RectanglePlacement::centred);
        g.setOpacity(1.0f);
    }

    g.setColour(theme.textDisabled);
    g.setFont(captionFont());
    // Six units of slack, at least 10 wide, and an ellipsis when the text is still too long.
    g.drawText(caption.text, caption.textX, 0, std::max(caption.available + 6, 10), h, juce::Justification::centredLeft,
               true);
}

} // namespace qo::gui
