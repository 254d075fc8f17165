#include "gui/frame/PresetPanel.h"

#include "core/PresetName.h"
#include "gui/KeyboardFocus.h"
#include "gui/qo_Typography.h"

#include <algorithm>

namespace qo::gui
{
namespace
{
    const juce::String saveText{ "Save" };
    const juce::String deleteText{ "Delete" };
    const juce::String factoryTag{ "FACTORY" };
    const juce::String nameHint{ "Preset-Name..." };
    const juce::String replaceText{ "Replace" };

    // The status line's texts; a name is put in quotes.
    juce::String quoted(const juce::String& name)
    {
        return "\"" + name + "\"";
    }
    juce::String savedAs(const juce::String& name)
    {
        return "Saved as " + quoted(name);
    }
    juce::String notSaved(const juce::String& name)
    {
        return "Could not save " + quoted(name);
    }
    juce::String noName()
    {
        return "Not saved: type a name first";
    }
    juce::String noUsableName()
    {
        return "Not saved: the name has no usable characters";
    }
    juce::String factoryKept()
    {
        return "Factory presets cannot be deleted";
    }
    juce::String hiddenName()
    {
        return "Not saved: names cannot start with \".\"";
    }
    juce::String factoryName(const juce::String& name)
    {
        return "Not saved: " + quoted(name) + " is a factory preset";
    }
    juce::String replaceQuestion(const juce::String& name)
    {
        return "Replace the preset " + quoted(name) + "?";
    }
    juce::String deleteQuestion(const juce::String& name)
    {
        return "Delete the preset " + quoted(name) + "?";
    }
    juce::String deleted(const juce::String& name)
    {
        return "Deleted " + quoted(name);
    }
    juce::String notDeleted(const juce::String& name)
    {
        return "Could not delete " + quoted(name);
    }
    juce::String nothingSelected()
    {
        return "Not deleted: select a preset first";
    }

    const juce::String factoryRowSuffix{ ", factory" };
    const juce::String listTitle{ "Presets" };
    const juce::String nameFieldTitle{ "Preset name" };

    constexpr float statusFontHeight = 12.0f;

    constexpr int rowHeight = 24;
    constexpr int margin = 10;
    constexpr int controlRowHeight = 30;
    constexpr int gap = 6;
    constexpr int buttonWidth = 60;
    constexpr float nameFontHeight = 13.0f;
    constexpr int nameIndent = 12;
    constexpr float focusedFieldStroke = 1.5f;
    constexpr float tagFontHeight = 9.0f;
    constexpr float tagKerning = 0.02f;
    constexpr float shadeAlpha = 0.35f;
} // namespace

PresetPanel::PresetPanel(qo::core::PresetManager& manager, const Theme& t)
    : presetManager(manager), theme(t), factoryNames(manager.getFactoryPresetNames()), confirmOverlay(t)
{
    list.setModel(this);
    list.setRowHeight(rowHeight);
    list.getViewport()->setSingleStepSizes(20, rowHeight);
    list.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    nameEditor.setFont(Typography::bodyFont(nameFontHeight));
    nameEditor.setTextToShowWhenEmpty(nameHint, theme.textDisabled);
    // The panel draws the field as a pill like the buttons beside it; JUCE's square box stays clear.
    for (const auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                           juce::TextEditor::focusedOutlineColourId })
        nameEditor.setColour(id, juce::Colours::transparentBlack);

    saveButton.setButtonText(saveText);
    deleteButton.setButtonText(deleteText);
    saveButton.onClick = [this] { saveClicked(); };
    deleteButton.onClick = [this] { deleteClicked(); };

    // The list takes the keys while the panel is open (a click on it moves no focus); the buttons
    // are for the mouse.
    for (auto* control : std::initializer_list<juce::Component*>{ this, &list, &saveButton, &deleteButton })
        KeyboardFocus::mouseOnly(*control);
    list.setWantsKeyboardFocus(true);
    list.setTitle(listTitle);
    nameEditor.setTitle(nameFieldTitle);

    addAndMakeVisible(list);
    addAndMakeVisible(nameEditor);
    addAndMakeVisible(saveButton);
    addAndMakeVisible(deleteButton);
    addChildComponent(confirmOverlay);

    nameEditor.onTextChange = [this]
    {
        // A name in a script the editor's face lacks is set in a face that has it, as in the list.
        const auto font = Typography::forText(Typography::bodyFont(nameFontHeight), nameEditor.getText());
        if (nameEditor.getFont().getTypefacePtr() != font.getTypefacePtr())
            nameEditor.applyFontToAllText(font);
        // An old message must not stand next to a name being typed.
        showStatus({}, false);
    };
    // The field keeps Escape to itself; it closes the panel from there too.
    nameEditor.onEscapeKey = [this] { setVisible(false); };
}

PresetPanel::~PresetPanel()
{
    presetManager.removeChangeListener(this);
    list.setModel(nullptr);
}

void PresetPanel::refresh()
{
    // Rows shift when presets come and go, so the selection is kept by preset: a kept row index
    // would point at another preset, and "Delete" would remove a preset nobody selected.
    const int row = list.getSelectedRow(0);
    const auto selected = juce::isPositiveAndBelow(row, (int)entries.size())
                              ? std::optional<qo::core::PresetManager::Entry>(entries[(size_t)row])
                              : std::nullopt;

    entries = presetManager.getEntries();
    items.clear();
    for (const auto& entry : entries)
        items.add(entry.name);
    list.updateContent();

    int newRow = -1;
    for (int i = 0; selected.has_value() && i < (int)entries.size() && newRow < 0; ++i)
        if (entries[(size_t)i].sameAs(*selected))
            newRow = i;

    if (newRow >= 0)
        list.selectRow(newRow, true, true);
    else
        list.deselectAllRows();

    list.repaint();
}

void PresetPanel::visibilityChanged()
{
    // The panel's own flag: the editor shows it inside its window, so opening it means this.
    if (isVisible())
    {
        refresh();
        selectCurrentPreset();
        presetManager.addChangeListener(this);

        // Opened by a click, while a host's window may hold the system's keyboard input.
        if (isShowing())
        {
            KeyboardFocus::claimForField(*this);
            list.grabKeyboardFocus();
        }
        return;
    }

    // Closing the panel answers an open question with "no", and ends what it reported.
    presetManager.removeChangeListener(this);
    confirmOverlay.cancel();
    showStatus({}, false);
    KeyboardFocus::returnFromField(*this);
}

void PresetPanel::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Only a new current preset moves the selection: the keys may have moved it elsewhere.
    const auto current = presetManager.getReference();
    if (current.name == followedName && current.file == followedFile)
        return;

    refresh();
    selectCurrentPreset();
}

void PresetPanel::selectCurrentPreset()
{
    const auto current = presetManager.getReference();
    followedName = current.name;
    followedFile = current.file;
    if (current.name.isEmpty())
        return;

    for (int row = 0; row < (int)entries.size(); ++row)
    {
        const auto& entry = entries[(size_t)row];
        const bool same =
            current.file != juce::File() ? entry.file == current.file : entry.isFactory() && entry.name == current.name;
        if (same)
        {
            list.selectRow(row, true, true);
            list.scrollToEnsureRowIsOnscreen(row);
            return;
        }
    }
}

void PresetPanel::paint(juce::Graphics& g)
{
    const float w = (float)getWidth();
    const float h = (float)getHeight();
    const float r = theme.radiusL;

    // Shows only below the body's rounded bottom corners: a hint of lift without a blur.
    g.setColour(theme.shadowColour.withAlpha(shadeAlpha));
    g.fillRoundedRectangle(0.0f, 2.0f, w, h, r);

    g.setColour(theme.well);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, r);

    g.setColour(theme.panelStroke);
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), r, 1.0f);

    const auto field = nameEditor.getBounds().toFloat().reduced(0.5f);
    const float fieldRadius = field.getHeight() * 0.5f;
    const bool focused = nameEditor.hasKeyboardFocus(true);
    g.setColour(theme.surface);
    g.fillRoundedRectangle(field, fieldRadius);
    g.setColour(focused ? theme.accent : theme.surfaceStroke);
    g.drawRoundedRectangle(field, fieldRadius, focused ? focusedFieldStroke : 1.0f);

    if (status.isNotEmpty())
    {
        g.setColour(statusFailed ? theme.textPrimary : theme.textSecondary);
        g.setFont(Typography::forText(Typography::bodyFont(statusFontHeight), status));
        g.drawText(status, statusBounds().reduced(nameIndent - margin + 2, 0), juce::Justification::centredLeft, true);
    }
}

juce::Rectangle<int> PresetPanel::statusBounds() const
{
    if (status.isEmpty())
        return { list.getX(), list.getBottom(), list.getWidth(), 0 };
    return { list.getX(), list.getBottom(), list.getWidth(), std::max(nameEditor.getY() - gap - list.getBottom(), 0) };
}

void PresetPanel::showStatus(const juce::String& text, bool failed)
{
    if (status == text && statusFailed == failed)
        return;

    status = text;
    statusFailed = failed;
    resized();
    repaint();
}

void PresetPanel::focusOfChildComponentChanged(FocusChangeType /*cause*/)
{
    repaint(nameEditor.getBounds().expanded(1));
}

void PresetPanel::resized()
{
    auto area = getLocalBounds().reduced(margin);
    // Rectangle::removeFrom* clamp at the remaining size, so a tiny panel never gets negative sizes.
    auto controls = area.removeFromBottom(controlRowHeight);
    area.removeFromBottom(gap);
    // The status line takes the room of whole rows: a row cut off right above it would seem to
    // run into it.
    if (status.isNotEmpty())
        area.setHeight(std::max(area.getHeight() - statusHeight, 0) / rowHeight * rowHeight);
    list.setBounds(area);
    confirmOverlay.setBounds(getLocalBounds());

    deleteButton.setBounds(controls.removeFromRight(buttonWidth));
    controls.removeFromRight(gap);
    saveButton.setBounds(controls.removeFromRight(buttonWidth));
    controls.removeFromRight(gap);
    nameEditor.setBounds(controls);
    // JUCE sets text and hint at the field's top; these indents centre them on the buttons' text.
    nameEditor.setIndents(nameIndent, std::max((controls.getHeight() - (int)nameFontHeight) / 2, 0));
}

juce::String PresetPanel::getNameForRow(int row)
{
    if (!juce::isPositiveAndBelow(row, (int)entries.size()))
        return {};
    const auto& entry = entries[(size_t)row];
    return entry.isFactory() ? entry.name + factoryRowSuffix : entry.name;
}

int PresetPanel::getNumRows()
{
    return items.size();
}

void PresetPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (!juce::isPositiveAndBelow(row, items.size()))
        return;

    if (rowIsSelected)
    {
        g.setColour(theme.accentSoft);
        g.fillRoundedRectangle(0.0f, 1.0f, (float)width, (float)std::max(height - 2, 0), theme.radiusS);
    }

    const auto& name = items[row];
    // A user file that carries a factory preset's name is a preset of its own, and looks it.
    const bool factory = entries[(size_t)row].isFactory();

    g.setColour(factory ? theme.textSecondary : theme.textPrimary);
    g.setFont(Typography::forText(Typography::bodyFont(nameFontHeight), name));
    g.drawText(name, margin, 0, std::max(width - 2 * margin, 0), height, juce::Justification::centredLeft, true);

    if (factory)
    {
        auto font = Typography::displayFont(tagFontHeight);
        font.setExtraKerningFactor(tagKerning);
        g.setFont(font);
        g.setColour(theme.textDisabled);
        g.drawText(factoryTag, 0, 0, std::max(width - margin, 0), height, juce::Justification::centredRight, true);
    }
}

void PresetPanel::listBoxItemClicked(int row, const juce::MouseEvent& /*event*/)
{
    choose(row);
}

void PresetPanel::returnKeyPressed(int lastRowSelected)
{
    choose(lastRowSelected);
}

void PresetPanel::deleteKeyPressed(int lastRowSelected)
{
    deleteRow(lastRowSelected);
}

void PresetPanel::choose(int row)
{
    if (!juce::isPositiveAndBelow(row, (int)entries.size()))
        return;

    presetManager.loadEntryAsUndoStep(entries[(size_t)row]);

    if (onPresetChosen)
        onPresetChosen();
}

bool PresetPanel::keyPressed(const juce::KeyPress& key)
{
    // The list's own keys (arrows, Return, Delete) never get here; the rest of the panel's do.
    if (key == juce::KeyPress::escapeKey)
    {
        // Escape from a control of the panel (where the click that asked left the focus) answers
        // no; with nothing asked it closes the panel.
        if (confirmOverlay.isAsking())
            confirmOverlay.cancel();
        else
            setVisible(false);
        return true;
    }

    const auto mods = key.getModifiers();
    const auto c = key.getTextCharacter();
    if (c > ' ' && !mods.isCommandDown() && !mods.isCtrlDown() && !mods.isAltDown() && !confirmOverlay.isAsking())
    {
        selectNextStartingWith(c);
        return true;
    }
    return false;
}

void PresetPanel::selectNextStartingWith(juce::juce_wchar c)
{
    const auto wanted = juce::CharacterFunctions::toLowerCase(c);
    const int count = items.size();
    // From the row after the selected one (the first with none), round the end to the top.
    const int from = list.getSelectedRow(0);
    for (int step = 1; step <= count; ++step)
    {
        const int row = (from + step + count) % count;
        if (juce::CharacterFunctions::toLowerCase(items[row][0]) == wanted)
        {
            list.selectRow(row);
            return;
        }
    }
}

void PresetPanel::saveClicked()
{
    using qo::core::PresetName;
    const auto stored = PresetName::stored(nameEditor.getText());

    if (nameEditor.getText().trim().isEmpty())
    {
        showStatus(noName(), true);
        return;
    }

    switch (PresetName::problemWith(stored))
    {
    case PresetName::Problem::empty:
        showStatus(noUsableName(), true);
        return;
    case PresetName::Problem::hidden:
        showStatus(hiddenName(), true);
        return;
    case PresetName::Problem::none:
        break;
    }

    // The factory preset of that name would stand first in the list and in every step, beside a
    // file of the same name.
    if (factoryNames.contains(stored))
    {
        showStatus(factoryName(stored), true);
        return;
    }

    // Two typed names can store as one ("Drums/Kick" and "DrumsKick"): what counts is the file.
    // The loaded preset saved again under its own name is what the user asked for.
    if (const auto target = presetManager.fileForSaving(stored);
        target.existsAsFile() && target != presetManager.getReference().file)
    {
        confirmOverlay.ask(replaceQuestion(stored), replaceText, [this, stored] { save(stored); });
        return;
    }

    save(stored);
}

void PresetPanel::save(const juce::String& storedName)
{
    const bool saved = presetManager.savePreset(storedName);
    if (saved)
        showStatus(savedAs(presetManager.getCurrentPresetName()), false);
    else
        showStatus(notSaved(storedName), true);

    refresh();
    // "Delete" right after a save acts on what was saved.
    if (saved)
        selectCurrentPreset();
}

void PresetPanel::deleteClicked()
{
    deleteRow(list.getSelectedRow(0));
}

void PresetPanel::deleteRow(int row)
{
    if (!juce::isPositiveAndBelow(row, (int)entries.size()))
    {
        showStatus(nothingSelected(), true);
        return;
    }

    if (entries[(size_t)row].isFactory())
    {
        showStatus(factoryKept(), true);
        return;
    }

    const auto entry = entries[(size_t)row];
    confirmOverlay.ask(deleteQuestion(entry.name), deleteText,
                       [this, entry]
                       {
                           const bool gone = presetManager.deleteEntry(entry);
                           showStatus(gone ? deleted(entry.name) : notDeleted(entry.name), !gone);
                           refresh();
                       });
}

} // namespace qo::gui
