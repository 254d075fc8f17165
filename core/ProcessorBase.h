#pragma once

#include "core/FactoryPreset.h"
#include "core/HostEnableSwitch.h"
#include "core/PresetManager.h"
#include "core/ProcessorConfig.h"
#include "core/StateManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qo::gui
{
class TypefaceCache;
}

namespace qo::core
{

/** The family's audio processor. It owns buses, parameters, state and the processing frame; a
    product supplies its identity, its parameter layout, its DSP hooks and its editor. */
class ProcessorBase : public juce::AudioProcessor
{
public:
    ProcessorBase(const ProcessorConfig& config, juce::AudioProcessorValueTreeState::ParameterLayout layout,
                  std::vector<FactoryPreset> factoryPresets);
    ~ProcessorBase() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** JUCE's LV2 wrapper calls this while the host's "Enabled" port is off. */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    /** The bypass parameter, except in LV2: JUCE's LV2 wrapper writes the host's "Enabled" port
        into this parameter at every block, which would undo every other source of bypass; there
        the port reaches hostSwitch through processBlock and processBlockBypassed instead. */
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override = 0;
    bool hasEditor() const override;

    /** The single host program, named so that hosts' program lists show an entry. Selecting it
        loads the factory preset of this name. */
    static constexpr const char* programName = "Default";

    int getNumPrograms() override;
    int getCurrentProgram() override;
    /** The host selected its program entry (the LV2 preset JUCE publishes for it): loads the
        factory preset programName as one undo step. Any thread: off the message thread the load
        runs under the message manager's lock, so it lands before the host's next call. */
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    /** The parameters, the editor scale and the preset the editor compares them with (name and
        values), so a reopened project shows the same name and modified marker. Any thread. */
    void getStateInformation(juce::MemoryBlock& destData) override;
    /** Restores all of that and clears the undo history; a state without a preset reference
        leaves the current one. Any thread (the reference is taken on the message thread). */
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** Prepares the product's DSP for blocks of at most maxBlockSize samples. */
    virtual void prepareDsp(double sampleRate, int maxBlockSize) = 0;
    /** Processes one block of at most maxBlockSize samples in place, on the audio thread. */
    virtual void processDsp(juce::AudioBuffer<float>& buffer) = 0;
    virtual void releaseDsp();

    /** A/B compare for the editor: StateManager::selectSlot, with each slot keeping the preset
        reference (name and values) that belongs to its own values. Message thread. */
    void selectSlot(int slot);

    /** Any thread: whether audio is to be bypassed now, by the parameter or a host's switch. */
    bool isBypassed() const;

    ProcessorConfig config;
    StateManager stateManager;
    PresetManager presetManager;
    juce::AudioParameterBool* bypass = nullptr;
    std::unique_ptr<HostEnableSwitch> hostSwitch;
    bool prepared = false;
    int maxBlockSize = 512;
    /** Keeps the editor's shared typeface cache alive from the first editor until the processor
        goes; only the editor fills it. */
    std::shared_ptr<juce::SharedResourcePointer<qo::gui::TypefaceCache>> typefaceHolder;

private:
    void processFrame(juce::AudioBuffer<float>& buffer);

    PresetManager::Reference slotReferences[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProcessorBase)
};

} // namespace qo::core
