#pragma once

#include "core/FactoryPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <vector>

namespace qo::core
{

/** One plug-in instance's presets: the factory table, the user's preset files, the preset last
    loaded or saved and its values (for the editor's modified marker). Message thread only. */
class PresetManager : public juce::ChangeBroadcaster
{
public:
    PresetManager(juce::AudioProcessorValueTreeState& apvts, juce::String pluginName,
                  std::vector<FactoryPreset> factoryPresets);
    ~PresetManager() override;

    juce::StringArray getFactoryPresetNames() const;
    /** The preset folder's preset files in natural order, hidden ones (a save's temporaries)
        skipped; empty if the folder is missing. Message thread. */
    juce::StringArray getUserPresetNames() const;
    /** Factory names in table order, then user names in natural order. */
    juce::StringArray getAllPresetNames() const;

    bool loadPreset(const juce::String& name);
    bool savePreset(const juce::String& name);
    void deletePreset(const juce::String& name);
    void stepPreset(int delta);

    /** loadPreset and stepPreset as the editor runs them: the load is an undo step of its own.
        Edits not yet recorded go into the step before it, and nothing later joins it. */
    bool loadPresetAsUndoStep(const juce::String& name);
    void stepPresetAsUndoStep(int delta);

    juce::String getCurrentPresetName() const;
    /** Normalised values of every ranged parameter (bypass included) at the last load or save. */
    const std::map<juce::String, float>& getLoadedValues() const;

    /** <application data>/Qo Audio/<plug-in name>/Presets, worked out afresh on every use;
        File() if the application-data folder is unknown. */
    juce::File getPresetFolder() const;

    juce::AudioProcessorValueTreeState& apvts;
    juce::String pluginName;
    std::vector<FactoryPreset> factoryPresets;
    juce::String currentPresetName;
    std::map<juce::String, float> loadedValues;

private:
    /** Sets every parameter but bypass to its default, or to its value in the list (plain values,
        later entries winning). */
    void applyPreset(const std::vector<std::pair<juce::String, float>>& values);
    void applyParameterValue(juce::RangedAudioParameter& parameter, float normalised);
    void setCurrentPreset(const juce::String& name);
    void captureLoadedValues();
    template <typename Load> auto asOwnUndoStep(Load&& load);
    const FactoryPreset* findFactoryPreset(const juce::String& name) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetManager)
};

} // namespace qo::core
