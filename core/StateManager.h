#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace qo::core
{

/** The plug-in's editable state: parameter tree with undo, A/B snapshots, editor scale and the
    host state blob. Controls reach their parameters only through this object. */
class StateManager
{
public:
    /** Adds the layout's parameters to processor. The tree's raw values and "value" properties
        start at exactly the parameters' own values (their defaults), on every JUCE version. */
    StateManager(juce::AudioProcessor& processor, int stateVersion,
                 juce::AudioProcessorValueTreeState::ParameterLayout layout);
    virtual ~StateManager();

    /** The tree's parameter with this ID, or one shared "Missing" placeholder. Never null. */
    juce::RangedAudioParameter* parameterFor(const juce::String& id);

    /** Snapshots the current parameters into slot 0 (A) or 1 (B); other indices are clamped. */
    void storeSlot(int index);

    /** A/B compare: makes `slot` the active one, storing the state being left and recalling the
        other slot's snapshot if it holds one. Selecting the active slot again does nothing. */
    void selectSlot(int slot);

    /** Type of the one child a saved state carries beside the parameters: the preset the values
        are compared with in the editor (PresetManager::getReferenceState). It is no parameter and
        never part of the live tree. */
    static const juce::Identifier presetReferenceType;

    /** Writes the parameters with "stateVersion" and "editorScale"; any thread. A valid
        presetReference (of presetReferenceType) follows them as the last child, stamped with the
        parameter values it was saved with. */
    void saveState(juce::MemoryBlock& dest, const juce::ValueTree& presetReference = {});
    /** Restores a blob written by saveState; any thread. Parameters the blob has no record for keep
        their current values. Undecodable or foreign blobs are ignored without any change, and the
        diagnostic log says so. Within a readable blob only what reads back is kept (see
        restorableState), so the next save is readable again.
        Returns the blob's preset reference, taken out before the tree is applied: invalid when
        the blob was ignored or holds none, or when its stamp does not match the blob's parameter
        values (a build that keeps children it does not know saved other values with it). */
    juce::ValueTree loadState(const void* data, int size);

    /** The tree a decoded blob is restored as, rebuilt from what reads back: properties and
        children whose names are valid text and whose values are plain (ValueTreeBlob). A parameter
        value, "stateVersion" or "editorScale" that is no finite number (NaN, infinity, "abc") is
        dropped alone: the parameter keeps its current value, the version and scale read as absent.
        Numbers in text ("120") become numbers. `dropped` is increased by what was left out. */
    juce::ValueTree restorableState(const juce::ValueTree& blob, int& dropped) const;

    /** Upgrades a restored tree written with an older stateVersion, before it is applied. */
    virtual void migrateState(juce::ValueTree& state, int fromVersion);

    int stateVersion;
    juce::UndoManager undoManager{ 30720, 30 };
    juce::AudioProcessorValueTreeState apvts;
    std::atomic<float> editorScale{ 1.0f };
    std::unique_ptr<juce::RangedAudioParameter> missingParameter;
    juce::ValueTree slots[2];
    int activeSlot = 0;

private:
    /** Adds a child holding the current value for every parameter `tree` has no child for.
        Message or host thread, before the tree is applied. */
    void keepMissingParameters(juce::ValueTree& tree);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StateManager)
};

} // namespace qo::core
