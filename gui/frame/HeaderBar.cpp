/*
 * Draws and runs the editor's top strip: the product mark and name on the left, a centred preset
 * strip (previous, name, next), and a right cluster of A/B slot, undo, redo, help and settings
 * buttons. It keeps in step with the processor by listening to the preset manager and by polling
 * on a timer; both paths end in refresh, whose guarded setters touch only what changed. Clicks act
 * on the processor directly (slots, preset steps, undo and redo) or go out through the
 * onTogglePresets, onToggleHelp, onSetScale and addSettingsItems callbacks set from outside.
 * Layout comes from layoutFor, a static function of width, height and the title's right edge.
 */
#include "gui/frame/HeaderBar.h"

#include "gui/FontShim.h"
#include "gui/KeyboardFocus.h"
#include "gui/controls/AccessibleToggle.h"
#include "gui/qo_Typography.h"

#include "BinaryData.h"

#include <algorithm>
#include <cmath>

namespace qo::gui
{

namespace
{
    // Embedded image used as the mark; when the resource is absent, loadMark yields an invalid
    // image and paint draws a crescent instead.
    const char* const markResource = "qomoon1024_png";
    // Shown when the preset manager reports an empty name.
    const juce::String noPresetName{ "default" };
    const juce::String modifiedSuffix{ " *" };
    const juce::String ellipsis{ "..." };

    // For assistive technology: the buttons show no tooltip, so their description says it.
    struct Described
    {
        const char* title;
        const char* description;
    };
    const Described prevText{ "Previous preset", "vorheriges Preset laden" };
    const Described nextText{ "Next preset", "naechstes Preset laden" };
    const Described presetText{ "Preset", "Presets: Liste oeffnen, laden, speichern, loeschen" };
    const Described slotAText{ "Slot A", "Vergleich: Einstellung A" };
    const Described slotBText{ "Slot B", "Vergleich: Einstellung B" };
    const Described undoText{ "Undo", "undo: letzte Aenderung zuruecknehmen" };
    const Described redoText{ "Redo", "redo: zurueckgenommene Aenderung wiederholen" };
    const Described helpText{ "Help", "help: Tooltips sofort zeigen" };
    const Described settingsText{ "Settings", "settings: Version, Latenz und Fenstergroesse" };
    const juce::String modifiedTitle{ ", modified" };

    // The title names the button, and the description carries what a tooltip would otherwise say.
    void describe(juce::Component& component, const Described& text)
    {
        component.setTitle(text.title);
        component.setDescription(text.description);
    }

    // At 540 or more the mark is 26 and the title 20 high; below that they are 22 and 17.
    constexpr int wideHeaderFrom = 540; // narrower headers use the smaller mark and title
    constexpr int clusterWidth = 172;
    constexpr int stripMaxWidth = 330;
    // Subtracted from the width left of the title before the strip is centred, so the strip stays
    // clear of the right-hand cluster.
    constexpr int stripReserve = 186; // right cluster and margins, kept free of the preset strip
    constexpr int arrowWidth = 22;
    constexpr int arrowGap = 3;
    constexpr int stripHeight = 28;

    int markSize(int width)
    {
        return width >= wideHeaderFrom ? 26 : 22;
    }

    float titleHeight(int width)
    {
        return width >= wideHeaderFrom ? 20.0f : 17.0f;
    }

    // getNamedResource writes the byte count into size; null data gives an empty image rather than
    // a decode of nothing.
    DownscaledImage loadMark()
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource(markResource, size);
        return DownscaledImage(data != nullptr ? juce::ImageCache::getFromMemory(data, size) : juce::Image());
    }

    // Both helpers change state only on a real difference, so a poll that finds nothing new causes
    // no repaint. dontSendNotification keeps a slot's toggle state from firing its onClick.
    void keepToggled(juce::Button& button, bool on)
    {
        if (button.getToggleState() != on)
            button.setToggleState(on, juce::dontSendNotification);
    }

    void keepEnabled(juce::Component& component, bool enabled)
    {
        if (component.isEnabled() != enabled)
            component.setEnabled(enabled);
    }
} // namespace

HeaderBar::IconButton::IconButton(const juce::String& name, int iconIndex, const Theme* headerTheme)
    : juce::Button(name), icon(iconIndex), theme(headerTheme)
{
}

// Toggleable buttons (only help is made toggleable here) report their state through
// AccessibleToggle; the others offer only a press.
std::unique_ptr<juce::AccessibilityHandler> HeaderBar::IconButton::createAccessibilityHandler()
{
    // JUCE keeps the Button's own handler private; a plain button needs nothing but a press.
    if (!isToggleable())
        return std::make_unique<juce::AccessibilityHandler>(
            *this, juce::AccessibilityRole::button,
            juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [this] { triggerClick(); }));

    return std::make_unique<AccessibleToggle>(
        *this, [this] { return getToggleState(); }, [this] { triggerClick(); });
}

// Draws in a centred square of side min(w, h) - 2; for a 28 by 28 button s = 26, x0 = y0 = 1 and
// the glyph radius r is about 6.8.
void HeaderBar::IconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto s = std::min(w, h) - 2.0f;
    const auto x0 = (w - s) / 2.0f;
    const auto y0 = (h - s) / 2.0f;
    const auto cx = x0 + s / 2.0f;
    const auto cy = y0 + s / 2.0f;
    const auto r = 0.26f * s;

    // Only help and settings sit on a disc, which takes the soft accent while pressed and a
    // brighter ring while hovered.
    if (icon == helpIcon || icon == settingsIcon)
    {
        g.setColour(down ? theme->accentSoft : theme->surface);
        g.fillEllipse(x0, y0, s, s);
        g.setColour(highlighted ? theme->textSecondary : theme->surfaceStroke);
        g.drawEllipse(x0 + 0.5f, y0 + 0.5f, std::max(s - 1.0f, 0.0f), std::max(s - 1.0f, 0.0f), 1.0f);
    }

    // Disabled wins over hovered, so undo with nothing to undo stays grey under the mouse.
    g.setColour(!isEnabled() ? theme->textDisabled : highlighted ? theme->textPrimary : theme->textSecondary);

    if (icon == undoIcon || icon == redoIcon)
    {
        // d negates every angle, so redo is undo mirrored left to right.
        const float d = icon == undoIcon ? 1.0f : -1.0f;
        juce::Path arc;
        arc.addCentredArc(cx, cy, r, r, 0.0f, 0.6f * d, 4.8694687f * d, true);
        g.strokePath(arc, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // Start point of the arc: JUCE measures these angles clockwise from twelve o'clock, hence
        // sin for x and minus cos for y. The triangle's tip points down from there.
        const juce::Point<float> p(cx + r * std::sin(0.6f * d), cy - r * std::cos(0.6f * d));
        juce::Path head;
        head.addTriangle(p.x - 2.6f, p.y - 1.2f, p.x + 2.6f, p.y - 1.2f, p.x, p.y + 3.0f);
        g.fillPath(head);
    }
    else if (icon == helpIcon)
    {
        // The size follows the square but never falls below 11.
        g.setFont(Typography::displayFont(std::max(0.55f * s, 11.0f)));
        g.drawText("?", juce::Rectangle<float>(x0, y0, s, s), juce::Justification::centred, false);
    }
    else if (icon == settingsIcon)
    {
        // Gear outline: a circle of radius r with six small circles centred tooth beyond it at
        // 60-degree steps, stroked together, plus a filled centre dot.
        constexpr float tooth = 2.6f;
        juce::Path gear;
        gear.addEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);
        for (int k = 0; k < 6; ++k)
        {
            const auto angle = (float)k * juce::MathConstants<float>::pi / 3.0f;
            const auto tx = cx + (r + tooth) * std::sin(angle);
            const auto ty = cy - (r + tooth) * std::cos(angle);
            gear.addEllipse(tx - tooth / 2.0f, ty - tooth / 2.0f, tooth, tooth);
        }
        g.strokePath(gear, juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        g.fillEllipse(cx - tooth / 2.0f, cy - tooth / 2.0f, tooth, tooth);
    }
}

// Icon buttons keep a pointer to this bar's theme member, so they must not outlive the bar.
HeaderBar::HeaderBar(qo::core::ProcessorBase& owner, const Theme& headerTheme)
    : processor(owner), theme(headerTheme), undoButton("undo", IconButton::undoIcon, &theme),
      redoButton("redo", IconButton::redoIcon, &theme), helpButton("help", IconButton::helpIcon, &theme),
      settingsButton("settings", IconButton::settingsIcon, &theme), mark(loadMark())
{
    prevButton.setButtonText("<");
    nextButton.setButtonText(">");
    slotAButton.setButtonText("a");
    slotBButton.setButtonText("b");

    prevButton.onClick = [this] { stepPreset(-1); };
    nextButton.onClick = [this] { stepPreset(+1); };
    presetNameButton.onClick = [this]
    {
        if (onTogglePresets)
            onTogglePresets();
    };
    slotAButton.onClick = [this] { selectSlot(0); };
    slotBButton.onClick = [this] { selectSlot(1); };
    undoButton.onClick = [this] { undoOrRedo(true); };
    redoButton.onClick = [this] { undoOrRedo(false); };
    helpButton.onClick = [this]
    {
        if (onToggleHelp)
            onToggleHelp();
    };
    settingsButton.onClick = [this] { showSettingsMenu(); };

    describe(prevButton, prevText);
    describe(nextButton, nextText);
    describe(presetNameButton, presetText);
    describe(slotAButton, slotAText);
    describe(slotBButton, slotBText);
    describe(undoButton, undoText);
    describe(redoButton, redoText);
    describe(helpButton, helpText);
    describe(settingsButton, settingsText);
    // Help mode is a state; the shell keeps the button's toggle state with it.
    helpButton.setToggleable(true);

    // These buttons are not among the controls the editor shell's Tab order visits, so they are
    // reached by mouse and assistive technology only.
    for (auto* child : std::initializer_list<juce::Component*>{ &prevButton, &nextButton, &presetNameButton,
                                                                &slotAButton, &slotBButton, &undoButton, &redoButton,
                                                                &helpButton, &settingsButton })
    {
        KeyboardFocus::mouseOnly(*child);
        addAndMakeVisible(child);
    }
    KeyboardFocus::background(*this);

    // Refresh once now so the first paint is current, then poll: the poll keeps the slots, undo
    // and redo enablement and the modified marker current whatever changed them.
    processor.presetManager.addChangeListener(this);
    refresh();
    startTimer(refreshIntervalMs);
}

HeaderBar::~HeaderBar()
{
    // Stopping the timer first means no refresh can run while the listener is being removed.
    stopTimer();
    processor.presetManager.removeChangeListener(this);
}

void HeaderBar::changeListenerCallback(juce::ChangeBroadcaster*)
{
    refresh();
}

void HeaderBar::timerCallback()
{
    refresh();
}

// A preset counts as modified once any ranged parameter's normalised value differs from the value
// stored at load by more than modifiedTolerance. Parameters the loaded map lacks, and non-ranged
// ones, never count.
bool HeaderBar::presetModified() const
{
    const auto& loaded = processor.presetManager.getLoadedValues();
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (const auto it = loaded.find(ranged->paramID); it != loaded.end())
                if (std::abs(ranged->getValue() - it->second) > modifiedTolerance)
                    return true;
    return false;
}

// Trailing stars and spaces are stripped first, so "Warm Pad *" shows as "Warm Pad"; a name made
// only of those characters is shown unchanged. If "Warm Pad *" is too wide, lengths shrink one
// character at a time, trimming the space before the ellipsis, giving for example "Warm..." plus
// the marker. When even one character fails, "..." and the marker are returned even if they
// overflow.
juce::String HeaderBar::presetLabelFor(const juce::String& name, bool modified, float width,
                                       const std::function<float(const juce::String&)>& measure)
{
    auto shown = name.trimCharactersAtEnd("* ");
    if (shown.isEmpty())
        shown = name.isEmpty() ? noPresetName : name;

    const auto marker = modified ? modifiedSuffix : juce::String();
    // Not laid out yet: nothing to fit into.
    if (width <= 0.0f || measure(shown + marker) <= width)
        return shown + marker;

    // The marker must survive the cut: only the name gives way.
    for (int length = shown.length() - 1; length > 0; --length)
        if (const auto cut = shown.substring(0, length).trimEnd() + ellipsis + marker; measure(cut) <= width)
            return cut;

    return ellipsis + marker;
}

void HeaderBar::updatePresetLabel()
{
    auto& button = presetNameButton;
    // Measured with the font the look-and-feel uses for this button, in the width left after
    // padding on both sides.
    const auto font = getLookAndFeel().getTextButtonFont(button, button.getHeight());
    const auto width = (float)button.getWidth() - 2.0f * presetLabelPadding;
    const auto name = processor.presetManager.getCurrentPresetName();
    const bool modified = presetModified();
    const auto label = presetLabelFor(name, modified, width,
                                      [&font](const juce::String& text)
                                      { return FontShim::textWidth(Typography::forText(font, text), text); });

    if (button.getButtonText() != label)
        button.setButtonText(label);

    // The whole name, whatever the button has room for, and the marker in words.
    const auto title = juce::String(presetText.title) + ": " + (name.isEmpty() ? noPresetName : name) +
                       (modified ? modifiedTitle : juce::String());
    if (button.getTitle() != title)
        button.setTitle(title);
}

// Every setter is guarded, so a poll that finds nothing new repaints nothing.
void HeaderBar::refresh()
{
    updatePresetLabel();

    const auto& state = processor.stateManager;
    keepToggled(slotAButton, state.activeSlot == 0);
    keepToggled(slotBButton, state.activeSlot == 1);
    keepEnabled(undoButton, state.undoManager.canUndo());
    keepEnabled(redoButton, state.undoManager.canRedo());
}

void HeaderBar::selectSlot(int slot)
{
    // Refreshed at once so the slot toggles follow the click without waiting for the next poll.
    processor.selectSlot(slot);
    refresh();
}

void HeaderBar::stepPreset(int delta)
{
    // The label follows on the next refresh, from the change broadcast or the poll.
    processor.presetManager.stepPresetAsUndoStep(delta);
}

void HeaderBar::undoOrRedo(bool undo)
{
    auto& state = processor.stateManager;
    state.apvts.copyState(); // an edit not yet flushed would otherwise escape this undo
    if (undo)
        state.undoManager.undo();
    else
        state.undoManager.redo();
    // Undo and redo change what can be undone, so the buttons' enablement is updated straight
    // away.
    refresh();
}

// The menu shows name and version, a disabled latency line, one item per size percent, then items
// added from outside. The menu is asynchronous, so each item holds a SafePointer and does nothing
// if the header is gone when it is picked; 150 sends a scale of 1.5.
juce::PopupMenu HeaderBar::buildSettingsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addSectionHeader(processor.config.name + "  v" + processor.config.version);
    menu.addItem("latency: " + juce::String(processor.getLatencySamples()) + " smp", false, false, nullptr);
    menu.addSeparator();

    for (const int percent : sizePercents)
    {
        const juce::Component::SafePointer<HeaderBar> header(this);
        menu.addItem("size " + juce::String(percent) + " %", true, false,
                     [header, percent]
                     {
                         if (header != nullptr && header->onSetScale)
                             header->onSetScale((float)percent / 100.0f);
                     });
    }

    if (addSettingsItems)
        addSettingsItems(menu);
    return menu;
}

void HeaderBar::showSettingsMenu()
{
    // Shown asynchronously, so no modal loop runs inside the click.
    buildSettingsMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&settingsButton));
}

// Mark, a 16 gap, the measured title plus 4 (capped at 160) and a 16 gap. At width 600 with a
// 90-wide name: 26 + 16 + 94 + 16 = 152.
int HeaderBar::titleRightFor(int width, const juce::String& productName)
{
    const auto font = Typography::displayBoldFont(titleHeight(width));
    const auto textWidth = (int)std::ceil(FontShim::textWidth(font, productName));
    return markSize(width) + 16 + std::min(textWidth + 4, 160) + 16;
}

int HeaderBar::titleRight() const
{
    return titleRightFor(getWidth(), processor.config.name);
}

// For 720 by 56: the area is x 12 to 708, the cluster starts at 536, settings lands at 680, help
// at 649, redo at 619, undo at 597, slot B at 567 and slot A at 543. With titleRight 152, free =
// 568 - 186 = 382, so the strip is 330 wide at x 178 and y 14: prev 178 to 200, name 203 to 483,
// next 486 to 508. When nothing is free, the strip and its buttons are zero-width.
HeaderBar::Layout HeaderBar::layoutFor(int w, int h, int titleRight)
{
    Layout layout;

    auto area = juce::Rectangle<int>(12, 14, std::max(w - 24, 0), std::max(h - 28, 0));
    auto cluster = area.removeFromRight(std::min(area.getWidth(), clusterWidth));
    layout.settings = cluster.removeFromRight(28);
    cluster.removeFromRight(3);
    layout.help = cluster.removeFromRight(28);
    cluster.removeFromRight(8);
    layout.redo = cluster.removeFromRight(22);
    layout.undo = cluster.removeFromRight(22);
    cluster.removeFromRight(8);
    layout.slotB = cluster.removeFromRight(22).reduced(0, 1);
    cluster.removeFromRight(2);
    layout.slotA = cluster.removeFromRight(22).reduced(0, 1);

    const int free = std::max(std::max(w - titleRight, 0) - stripReserve, 0);
    const int stripWidth = std::min(free, stripMaxWidth);
    auto strip =
        juce::Rectangle<int>(titleRight + (free - stripWidth) / 2, (h - stripHeight) / 2, stripWidth, stripHeight);
    layout.prev = strip.removeFromLeft(arrowWidth);
    layout.next = strip.removeFromRight(arrowWidth);
    layout.presetName = strip.reduced(arrowGap, 0);
    return layout;
}

void HeaderBar::resized()
{
    const auto layout = layoutFor(getWidth(), getHeight(), titleRight());
    prevButton.setBounds(layout.prev);
    nextButton.setBounds(layout.next);
    presetNameButton.setBounds(layout.presetName);
    slotAButton.setBounds(layout.slotA);
    slotBButton.setBounds(layout.slotB);
    undoButton.setBounds(layout.undo);
    redoButton.setBounds(layout.redo);
    helpButton.setBounds(layout.help);
    settingsButton.setBounds(layout.settings);
    // The label depends on the new button width, so it is fitted after the bounds are set.
    updatePresetLabel();
}

void HeaderBar::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.fillAll(theme.bg1);
    g.setColour(theme.panelStroke);
    g.fillRect(0, h - 1, w, 1);

    const bool wide = w >= wideHeaderFrom;
    // With the image mark, the name is drawn only if more than 30 pixels remain before titleRight
    // minus 4, and the crescent is skipped.
    if (mark.isValid())
    {
        const int icon = markSize(w);
        mark.draw(g, juce::Rectangle<float>(16.0f, (float)h / 2.0f - (float)icon / 2.0f, (float)icon, (float)icon),
                  juce::RectanglePlacement::centred);

        const int tx = icon + 16 + 8;
        const int tw = titleRight() - (tx + 4);
        if (tw > 30)
        {
            g.setColour(theme.textPrimary);
            g.setFont(Typography::displayBoldFont(titleHeight(w)));
            g.drawText(processor.config.name, tx, 0, tw, h, juce::Justification::centredLeft, true);
        }
        return;
    }

    juce::Path crescent;
    // Even-odd filling cuts the overlapping second circle out of the first, leaving a crescent.
    crescent.setUsingNonZeroWinding(false);
    crescent.addEllipse(0.0f, 0.0f, 20.0f, 20.0f);
    crescent.addEllipse(4.6f, 2.2f, 15.6f, 15.6f);
    g.setColour(theme.accent);
    g.fillPath(crescent, juce::AffineTransform::translation(16.0f, (float)h / 2.0f - 10.0f));

    g.setColour(theme.textPrimary);
    g.setFont(Typography::displayBoldFont(wide ? 18.0f : 16.0f));
    g.drawText(processor.config.name, 44, 0, wide ? 190 : 100, h, juce::Justification::centredLeft, true);
}

} // namespace qo::gui
