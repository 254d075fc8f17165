#pragma once

#include "core/PresetManager.h"
#include "gui/Theme.h"
#include "gui/frame/ConfirmOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qo::gui
{

/** The preset pop-over: one list of all presets (factory presets first, tagged "FACTORY", then the
    user presets, each row its own file), a name field and the buttons "Save" and "Delete". A click
    on a row loads that preset as one undo step and calls onPresetChosen. "Save" stores the typed
    name as its stored form (PresetName) and asks before it replaces another user preset (saving
    the loaded one again under its own name does not ask); "Delete" asks too. Every save and delete
    ends with a short status line above the name field, saying what was stored or why nothing was
    ("Delete" with no row selected says so). The list is rebuilt from the manager on every opening,
    after "Save" and after "Delete"; the selected row follows its preset across those rebuilds and
    is cleared when it is gone. Opening the panel, a save, and a new current preset while it is
    open (the header's arrows, undo) select the current preset's row and scroll it into view.

    Keyboard: while the panel is open its list has the keys (and the editor's window the system's
    keyboard input, given back when the panel closes): Up and Down move the selection, Return
    loads the selected preset as a click does, Delete asks before it deletes a selected user
    preset, a typed letter selects the next name that starts with it, Escape closes the panel (or
    drops an open question). Sizes are in the editor's base units. Message thread only. */
class PresetPanel : public juce::Component, public juce::ListBoxModel, private juce::ChangeListener
{
public:
    /** manager and the parameter tree inside it must outlive the panel. */
    PresetPanel(qo::core::PresetManager& manager, const Theme& theme);
    ~PresetPanel() override;

    /** Reloads the names from the manager (factory, then user presets in natural order). */
    void refresh();

    /** The names shown, one per row. */
    const juce::StringArray& getItems() const noexcept { return items; }
    /** The presets shown, one per row. */
    const std::vector<qo::core::PresetManager::Entry>& getEntries() const noexcept { return entries; }
    /** The status line's text; empty when none shows. */
    const juce::String& getStatus() const noexcept { return status; }
    ConfirmOverlay& getConfirmOverlay() noexcept { return confirmOverlay; }

    /** Least height of the status line while it shows; the list gives up the room of whole rows
        for it, so no row is cut off above it. */
    static constexpr int statusHeight = 18;

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void focusOfChildComponentChanged(FocusChangeType cause) override;
    bool keyPressed(const juce::KeyPress& key) override;

    /** A row's name for assistive technology: the preset's name, and whether it is a factory one. */
    juce::String getNameForRow(int row) override;
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked(int row, const juce::MouseEvent& event) override;
    void returnKeyPressed(int lastRowSelected) override;
    void deleteKeyPressed(int lastRowSelected) override;

    /** Called after a row click has asked the manager to load its preset, whether or not the load
        worked. Empty by default; the editor hides the panel with it. */
    std::function<void()> onPresetChosen;

private:
    /** Selects the current preset's row and scrolls it into view; nothing when none is listed. */
    void selectCurrentPreset();
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    /** Loads a row's preset as one undo step and reports the choice. */
    void choose(int row);
    /** Selects the next row after the selected one whose name starts with c, ignoring case. */
    void selectNextStartingWith(juce::juce_wchar c);
    void saveClicked();
    void deleteClicked();
    void deleteRow(int row);
    void save(const juce::String& storedName);
    void showStatus(const juce::String& text, bool failed);
    juce::Rectangle<int> statusBounds() const;

    qo::core::PresetManager& presetManager;
    const Theme theme;
    const juce::StringArray factoryNames;
    std::vector<qo::core::PresetManager::Entry> entries;
    juce::StringArray items;
    juce::ListBox list;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton;
    juce::TextButton deleteButton;
    juce::String status;
    bool statusFailed = false;
    ConfirmOverlay confirmOverlay;
    /** The current preset the selection last followed: its name and file. */
    juce::String followedName;
    juce::File followedFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetPanel)
};

} // namespace qo::gui
