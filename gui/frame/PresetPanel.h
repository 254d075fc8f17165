#pragma once

#include "core/PresetManager.h"
#include "gui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qo::gui
{

/** The preset pop-over: one list of all presets (factory presets first, tagged "FACTORY", then the
    user presets), a name field and the buttons "Save" and "Delete". A click on a row loads that
    preset as one undo step and calls onPresetChosen. The list is rebuilt from the manager on every
    opening, after "Save" and after "Delete"; the selected row follows its preset's name across
    those rebuilds and is cleared when the name is gone. Sizes are in the editor's base units.
    Message thread only. Failures (a load or save the manager refuses) are not shown: the list simply
    shows what is on disk. */
class PresetPanel : public juce::Component, public juce::ListBoxModel
{
public:
    /** manager and the parameter tree inside it must outlive the panel. */
    PresetPanel(qo::core::PresetManager& manager, const Theme& theme);
    ~PresetPanel() override;

    /** Reloads the names from the manager (factory, then user presets in natural order). */
    void refresh();

    /** The names shown, one per row. */
    const juce::StringArray& getItems() const noexcept { return items; }

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;

    /** Called after a row click has asked the manager to load its preset, whether or not the load
        worked. Empty by default; the editor hides the panel with it. */
    std::function<void()> onPresetChosen;

private:
    void saveClicked();
    void deleteClicked();

    qo::core::PresetManager& presetManager;
    const Theme theme;
    const juce::StringArray factoryNames;
    juce::StringArray items;
    juce::ListBox list;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton;
    juce::TextButton deleteButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetPanel)
};

} // namespace qo::gui
