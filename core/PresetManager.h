#pragma once

#include "core/FactoryPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>
#include <vector>

namespace qo::core
{

/** One plug-in instance's presets: the factory table, the user's preset files, the preset last
    loaded or saved and its values (for the editor's modified marker). Message thread only. */
class PresetManager : public juce::ChangeBroadcaster
{
public:
    /** A preset as the list shows it, addressed by where it comes from rather than by its name: a
        user file may carry a factory preset's name or characters a typed name would lose. */
    struct Entry
    {
        juce::String name;
        /** Index into factoryPresets; -1 for a user preset. */
        int factoryIndex = -1;
        /** The user preset's own file; File() for a factory preset. */
        juce::File file;

        bool isFactory() const noexcept { return factoryIndex >= 0; }
        /** Same preset: same factory index, or same file. */
        bool sameAs(const Entry& other) const;
    };

    /** What the editor's header shows and compares the parameters with: the preset last loaded or
        saved (name empty for none) and every ranged parameter's normalised value at that moment. */
    struct Reference
    {
        juce::String name;
        /** The user preset's file; File() for a factory preset or none. */
        juce::File file;
        std::map<juce::String, float> values;
    };

    PresetManager(juce::AudioProcessorValueTreeState& apvts, juce::String pluginName,
                  std::vector<FactoryPreset> factoryPresets);
    ~PresetManager() override;

    /** Factory presets in table order, then the preset folder's files in natural order of their
        names. Skipped: hidden files (a save's temporaries) and names that could not be loaded by
        what the list shows (bytes that are not UTF-8, control characters such as line breaks). */
    std::vector<Entry> getEntries() const;
    /** The first listed entry of this exact name (factory presets first), or nullopt. */
    std::optional<Entry> findEntry(const juce::String& name) const;

    juce::StringArray getFactoryPresetNames() const;
    /** The user entries' names, in list order; empty if the folder is missing. */
    juce::StringArray getUserPresetNames() const;
    /** Factory names in table order, then user names in natural order. */
    juce::StringArray getAllPresetNames() const;

    /** Loads a listed preset from its own file (or the factory table); false, with nothing changed,
        when the file is gone, unreadable or damaged (see PresetFile::read): a damaged file is
        refused whole rather than loaded in part. */
    bool loadEntry(const Entry& entry);
    /** Deletes a user entry's own file; factory entries are refused. A deleted preset that was
        current leaves no preset current and the defaults as the reference, so the header shows the
        values as unsaved ("default", marked unless they are the defaults). Broadcasts for user
        entries; true if the file is gone afterwards. */
    bool deleteEntry(const Entry& entry);

    /** By name: a factory preset first, else the listed user preset of exactly that name, else the
        file the name would be saved to. */
    bool loadPreset(const juce::String& name);
    /** Saves under PresetName::stored(name), replacing a file of that name; the stored name becomes
        current. False, with nothing written, for a name that stores as empty or hidden, or when
        the folder or file cannot be written. */
    bool savePreset(const juce::String& name);
    /** By name: factory names are ignored; else the listed user preset of exactly that name, else
        the file the name would be saved to. */
    void deletePreset(const juce::String& name);
    /** Loads the entry delta places from the current one, wrapping. A current preset no longer in
        the list steps from where its name would sort among the user presets; with none current,
        the first entry is loaded whatever the direction. */
    void stepPreset(int delta);

    /** The file savePreset(name) would write; File() when it would refuse the name. */
    juce::File fileForSaving(const juce::String& name) const;

    /** loadPreset and stepPreset as the editor runs them: the load is an undo step of its own.
        Edits not yet recorded go into the step before it, and nothing later joins it. Undoing it
        brings back the previous reference (name and values) too. */
    bool loadPresetAsUndoStep(const juce::String& name);
    bool loadEntryAsUndoStep(const Entry& entry);
    void stepPresetAsUndoStep(int delta);

    juce::String getCurrentPresetName() const;
    /** Normalised values of every ranged parameter (bypass included) at the last load or save. */
    const std::map<juce::String, float>& getLoadedValues() const;

    Reference getReference() const;
    /** Makes a reference current (an A/B slot's own) and broadcasts. Not an undo step. */
    void setReference(const Reference& reference);

    /** The reference as a host's project keeps it (StateManager::presetReferenceType): "name",
        "file" (the user preset's file name in the preset folder; absent for a factory preset or
        none) and one "VALUE" child per ranged parameter ("param": its ID, "normalised": the
        value compared with). Any thread: built from a copy taken whenever the reference changes. */
    juce::ValueTree getReferenceState() const;
    /** Makes the reference a project kept current (not an undo step) and broadcasts; false, with
        nothing changed, when the tree holds none: a "name" of text no longer than a file name, a
        "file" (if any) that is a plain preset file name. Values count only for the processor's
        ranged parameters and when they are numbers (finite, clamped to 0..1); a parameter without
        one compares with its present value. Message thread. */
    bool restoreReferenceState(const juce::ValueTree& state);

    /** <application data>/Qo Audio/<plug-in name>/Presets, worked out afresh on every use;
        File() if the application-data folder is unknown. */
    juce::File getPresetFolder() const;

    juce::AudioProcessorValueTreeState& apvts;
    juce::String pluginName;
    std::vector<FactoryPreset> factoryPresets;
    juce::String currentPresetName;
    /** The current user preset's file; File() for a factory preset or none. */
    juce::File currentFile;
    std::map<juce::String, float> loadedValues;

private:
    class ReferenceChange;

    /** Sets every parameter but bypass to its default, or to its value in the list (plain values,
        later entries winning). */
    void applyPreset(const std::vector<std::pair<juce::String, float>>& values);
    void applyParameterValue(juce::RangedAudioParameter& parameter, float normalised);
    /** After a load: the new reference, recorded with the load for undo, then broadcast. */
    void setCurrentPreset(const juce::String& name, const juce::File& file);
    void applyReference(const Reference& reference);
    std::map<juce::String, float> currentValues() const;
    std::map<juce::String, float> defaultValues() const;
    void captureLoadedValues();
    /** Takes the copy of the reference that getReferenceState reads. */
    void publishReference();
    template <typename Load> auto asOwnUndoStep(Load&& load);
    const FactoryPreset* findFactoryPreset(const juce::String& name) const;
    /** The user entry listed under exactly this name, else the file it would be saved to. */
    juce::File userFileFor(const juce::String& name) const;
    bool loadUserFile(const juce::File& file);

    juce::CriticalSection publishedLock;
    Reference published;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetManager)
};

} // namespace qo::core
