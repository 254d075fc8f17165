#include "core/ProcessorBase.h"

#include "core/diag/Diagnostics.h"

#include <algorithm>

namespace qo::core
{

namespace
{
    juce::AudioProcessorValueTreeState::ParameterLayout
    withBypass(juce::AudioProcessorValueTreeState::ParameterLayout layout)
    {
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{ "bypass", 1 }, "Bypass", false));
        return layout;
    }

    // The preset manager and the undo history belong to the message thread, but hosts call some
    // entry points from threads of their own (JUCE's LV2 wrapper restores states and programs
    // there). Off it, fn runs under the message manager's lock, so it lands before the host's
    // next call.
    template <typename Fn> void onMessageThread(Fn&& fn)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            fn();
            return;
        }

        const juce::MessageManagerLock lock;
        if (lock.lockWasGained())
            fn();
    }
} // namespace

ProcessorBase::ProcessorBase(const ProcessorConfig& cfg, juce::AudioProcessorValueTreeState::ParameterLayout layout,
                             std::vector<FactoryPreset> factoryPresets)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      config(cfg), stateManager(*this, config.stateVersion, withBypass(std::move(layout))),
      presetManager(stateManager.apvts, config.name, std::move(factoryPresets))
{
    bypass = dynamic_cast<juce::AudioParameterBool*>(stateManager.apvts.getParameter("bypass"));
    hostSwitch = std::make_unique<HostEnableSwitch>(*bypass);
    if (wrapperType == wrapperType_LV2)
        hostSwitch->startFollowing();
    prepared = false;
    maxBlockSize = 512;

    Diagnostics::instance().processorCreated(config.name.toRawUTF8(), config.version.toRawUTF8());
}

ProcessorBase::~ProcessorBase()
{
    Diagnostics::instance().processorDestroyed(config.name.toRawUTF8());
}

const juce::String ProcessorBase::getName() const
{
    return config.name;
}

void ProcessorBase::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    Diagnostics::instance().log("prepareToPlay sr=%.0f block=%d", sampleRate, maximumExpectedSamplesPerBlock);
    maxBlockSize = maximumExpectedSamplesPerBlock >= 2 ? maximumExpectedSamplesPerBlock : 1;
    prepareDsp(sampleRate, maxBlockSize);
    prepared = true;
}

void ProcessorBase::releaseResources()
{
    prepared = false;
    releaseDsp();
}

void ProcessorBase::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (wrapperType == wrapperType_LV2)
        hostSwitch->blockArrived(true);

    processFrame(buffer);
}

void ProcessorBase::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (wrapperType != wrapperType_LV2)
    {
        juce::AudioProcessor::processBlockBypassed(buffer, midi);
        return;
    }

    // Bypassing through the parameter's crossfade, so that the switch sounds like every other
    // source of bypass.
    hostSwitch->blockArrived(false);
    processFrame(buffer);
}

void ProcessorBase::processFrame(juce::AudioBuffer<float>& buffer)
{
    const juce::ScopedNoDenormals noDenormals;
    Diagnostics::instance().audioBeat();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (!prepared || numChannels == 0 || numSamples == 0)
        return;

    if (numSamples <= maxBlockSize)
    {
        processDsp(buffer);
        return;
    }

    for (int start = 0; start < numSamples;)
    {
        const int length = std::min(maxBlockSize, numSamples - start);
        // Refers to the host's channels at this offset; only the pointer table is set up.
        juce::AudioBuffer<float> chunk(buffer.getArrayOfWritePointers(), numChannels, start, length);
        processDsp(chunk);
        start += length;
    }
}

double ProcessorBase::getTailLengthSeconds() const
{
    return 0.0;
}

bool ProcessorBase::acceptsMidi() const
{
    return false;
}

bool ProcessorBase::producesMidi() const
{
    return false;
}

juce::AudioProcessorParameter* ProcessorBase::getBypassParameter() const
{
    return wrapperType == wrapperType_LV2 ? nullptr : bypass;
}

void ProcessorBase::selectSlot(int slot)
{
    slot = juce::jlimit(0, 1, slot);
    if (slot == stateManager.activeSlot)
        return;

    slotReferences[stateManager.activeSlot] = presetManager.getReference();
    const bool recalls = stateManager.slots[slot].isValid();
    stateManager.selectSlot(slot);

    // A first switch to an empty slot keeps the values, and with them the reference.
    if (recalls)
        presetManager.setReference(slotReferences[slot]);
}

bool ProcessorBase::isBypassed() const
{
    return hostSwitch->isBypassed();
}

bool ProcessorBase::hasEditor() const
{
    return true;
}

int ProcessorBase::getNumPrograms()
{
    return 1;
}

int ProcessorBase::getCurrentProgram()
{
    return 0;
}

void ProcessorBase::setCurrentProgram(int index)
{
    if (index != 0)
        return;

    onMessageThread([this] { presetManager.loadPresetAsUndoStep(programName); });
}

const juce::String ProcessorBase::getProgramName(int)
{
    // VST3 validation and hosts' program lists need a name; presets are the preset manager's.
    return programName;
}

void ProcessorBase::changeProgramName(int, const juce::String&) {}

void ProcessorBase::getStateInformation(juce::MemoryBlock& destData)
{
    hostSwitch->applyPending();
    stateManager.saveState(destData, presetManager.getReferenceState());
}

void ProcessorBase::setStateInformation(const void* data, int sizeInBytes)
{
    // A project without a reference (older builds, other values) leaves the current one.
    if (const auto reference = stateManager.loadState(data, sizeInBytes); reference.isValid())
        onMessageThread([this, &reference] { presetManager.restoreReferenceState(reference); });
}

bool ProcessorBase::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out || in.isDisabled())
        return false;

    if (config.stereoOnly)
        return in == juce::AudioChannelSet::stereo();

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

void ProcessorBase::releaseDsp() {}

} // namespace qo::core
