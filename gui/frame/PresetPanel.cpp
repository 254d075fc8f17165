#include "gui/frame/PresetPanel.h"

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
    : presetManager(manager), theme(t), factoryNames(manager.getFactoryPresetNames())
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

    // Only the name field is for the keyboard.
    for (auto* control : std::initializer_list<juce::Component*>{ this, &list, &saveButton, &deleteButton })
        KeyboardFocus::mouseOnly(*control);

    addAndMakeVisible(list);
    addAndMakeVisible(nameEditor);
    addAndMakeVisible(saveButton);
    addAndMakeVisible(deleteButton);
}

PresetPanel::~PresetPanel()
{
    list.setModel(nullptr);
}

void PresetPanel::refresh()
{
    // Rows shift when presets come and go, so the selection is kept by name: a kept row index
    // would point at another preset, and "Delete" would remove a preset nobody selected.
    const int row = list.getSelectedRow(0);
    const auto selectedName = juce::isPositiveAndBelow(row, items.size()) ? items[row] : juce::String();

    items = factoryNames;
    items.addArray(presetManager.getUserPresetNames());
    list.updateContent();

    if (const int newRow = selectedName.isEmpty() ? -1 : items.indexOf(selectedName); newRow >= 0)
        list.selectRow(newRow, true, true);
    else
        list.deselectAllRows();

    list.repaint();
}

void PresetPanel::visibilityChanged()
{
    // The panel's own flag: the editor shows it inside its window, so opening it means this.
    if (isVisible())
        refresh();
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
    list.setBounds(area);

    deleteButton.setBounds(controls.removeFromRight(buttonWidth));
    controls.removeFromRight(gap);
    saveButton.setBounds(controls.removeFromRight(buttonWidth));
    controls.removeFromRight(gap);
    nameEditor.setBounds(controls);
    // JUCE sets text and hint at the field's top; these indents centre them on the buttons' text.
    nameEditor.setIndents(nameIndent, std::max((controls.getHeight() - (int)nameFontHeight) / 2, 0));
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
    const bool factory = factoryNames.contains(name);

    g.setColour(factory ? theme.textSecondary : theme.textPrimary);
    g.setFont(Typography::bodyFont(nameFontHeight));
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
    if (!juce::isPositiveAndBelow(row, items.size()))
        return;

    presetManager.loadPresetAsUndoStep(items[row]);

    if (onPresetChosen)
        onPresetChosen();
}

void PresetPanel::saveClicked()
{
    const auto name = nameEditor.getText().trim();

    // The factory preset of that name would always win over the file, which could then be neither
    // loaded nor deleted, while the header showed the name as saved.
    if (name.isEmpty() || factoryNames.contains(name))
        return;

    presetManager.savePreset(name);
    refresh();
}

void PresetPanel::deleteClicked()
{
    const int row = list.getSelectedRow(0);

    if (!juce::isPositiveAndBelow(row, items.size()))
        return;

    presetManager.deletePreset(items[row]);
    refresh();
}

} // namespace qo::gui
