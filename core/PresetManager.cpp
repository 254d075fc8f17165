#include "core/PresetManager.h"

#include "core/PresetFile.h"
#include "core/ProductFolder.h"

#include <cmath>

namespace qo::core
{

namespace
{
    const juce::String bypassId{ "bypass" };
}

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& tree, juce::String name,
                             std::vector<FactoryPreset> factory)
    : apvts(tree), pluginName(std::move(name)), factoryPresets(std::move(factory))
{
    captureLoadedValues();
}

PresetManager::~PresetManager() = default;

juce::File PresetManager::getPresetFolder() const
{
    const auto folder = productFolder(pluginName);
    return folder == juce::File() ? juce::File() : folder.getChildFile("Presets");
}

juce::StringArray PresetManager::getFactoryPresetNames() const
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets)
        names.add(preset.name);
    return names;
}

juce::StringArray PresetManager::getUserPresetNames() const
{
    juce::StringArray names;
    const auto folder = getPresetFolder();

    // Hidden files are temporaries of a save in progress (a leading dot hides nothing on Windows).
    if (folder.isDirectory())
        for (const auto& file : folder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                      juce::String("*") + PresetFile::extension))
            if (const auto name = file.getFileNameWithoutExtension(); name.isNotEmpty() && !name.startsWithChar('.'))
                names.add(name);

    names.sortNatural();
    return names;
}

juce::StringArray PresetManager::getAllPresetNames() const
{
    auto names = getFactoryPresetNames();
    names.addArray(getUserPresetNames());
    return names;
}

const FactoryPreset* PresetManager::findFactoryPreset(const juce::String& name) const
{
    for (const auto& preset : factoryPresets)
        if (preset.name == name)
            return &preset;
    return nullptr;
}

bool PresetManager::loadPreset(const juce::String& name)
{
    if (const auto* factory = findFactoryPreset(name))
    {
        applyPreset(factory->values);
        setCurrentPreset(name);
        return true;
    }

    const auto tree = PresetFile::read(PresetFile::fileFor(getPresetFolder(), name));

    if (!tree.isValid())
        return false;

    std::vector<std::pair<juce::String, float>> values;

    for (const auto& child : tree)
    {
        const auto id = child["id"].toString();
        if (id.isEmpty() || id == bypassId || !child.hasProperty("value"))
            continue;

        // Text that is not a number reads as 0; "nan" must not get past the range's clamping.
        const double value = child["value"].toString().getDoubleValue();
        values.emplace_back(id, std::isnan(value) ? 0.0f : static_cast<float>(value));
    }

    applyPreset(values);
    setCurrentPreset(name);
    return true;
}

bool PresetManager::savePreset(const juce::String& name)
{
    const auto folder = getPresetFolder();
    const auto target = PresetFile::fileFor(folder, name);

    // A name with nothing legal in it would make a file called just ".qopreset".
    if (target == juce::File() || !folder.createDirectory().wasOk())
        return false;

    if (!PresetFile::write(apvts.copyState(), target))
        return false;

    currentPresetName = name;
    captureLoadedValues();
    sendChangeMessage();
    return true;
}

void PresetManager::deletePreset(const juce::String& name)
{
    if (findFactoryPreset(name) != nullptr)
        return;

    if (const auto file = PresetFile::fileFor(getPresetFolder(), name); file.existsAsFile())
        file.deleteFile();

    if (currentPresetName == name)
        currentPresetName.clear();

    sendChangeMessage();
}

// The tree records parameter changes for undo only when it takes in their values (normally on its
// own timer; copyState forces it). Taking them in before the new step keeps earlier edits out of
// it; taking them in right after the load closes the step before anything else can join it.
template <typename Load> auto PresetManager::asOwnUndoStep(Load&& load)
{
    auto* undo = apvts.undoManager;
    if (undo != nullptr)
    {
        (void)apvts.copyState();
        undo->beginNewTransaction();
    }

    const auto flushAfter = juce::ScopeGuard{ [this, undo]
                                              {
                                                  if (undo != nullptr)
                                                      (void)apvts.copyState();
                                              } };
    return load();
}

bool PresetManager::loadPresetAsUndoStep(const juce::String& name)
{
    return asOwnUndoStep([&] { return loadPreset(name); });
}

void PresetManager::stepPresetAsUndoStep(int delta)
{
    asOwnUndoStep([&] { stepPreset(delta); });
}

void PresetManager::stepPreset(int delta)
{
    const auto names = getAllPresetNames();
    const int count = names.size();

    if (count == 0)
        return;

    const int index = names.indexOf(currentPresetName);
    const int target = index < 0 ? 0 : ((index + count + delta) % count + count) % count;
    loadPreset(names[target]);
}

juce::String PresetManager::getCurrentPresetName() const
{
    return currentPresetName;
}

const std::map<juce::String, float>& PresetManager::getLoadedValues() const
{
    return loadedValues;
}

void PresetManager::applyPreset(const std::vector<std::pair<juce::String, float>>& values)
{
    // Every parameter but bypass ends at its default or at the preset's value. The end value is
    // worked out first and each parameter is set once, so a parameter that keeps its value sends
    // nothing to the host, and the audio never sees a default for a moment in between.
    std::map<juce::RangedAudioParameter*, float> targets;

    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            ranged != nullptr && ranged->getParameterID() != bypassId)
            targets[ranged] = ranged->getDefaultValue();

    for (const auto& [id, plain] : values)
        if (auto* parameter = apvts.getParameter(id); parameter != nullptr && targets.count(parameter) != 0)
        {
            const auto& range = parameter->getNormalisableRange();
            targets[parameter] = range.convertTo0to1(range.snapToLegalValue(plain));
        }

    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            ranged != nullptr && targets.count(ranged) != 0)
            applyParameterValue(*ranged, targets[ranged]);
}

void PresetManager::applyParameterValue(juce::RangedAudioParameter& parameter, float normalised)
{
    if (std::abs(parameter.getValue() - normalised) <= 0.000001f)
        return;

    auto& hostView = static_cast<juce::AudioProcessorParameter&>(parameter);
    hostView.beginChangeGesture();
    hostView.setValue(normalised);
    hostView.sendValueChangedMessageToListeners(normalised);
    hostView.endChangeGesture();
}

void PresetManager::setCurrentPreset(const juce::String& name)
{
    currentPresetName = name;
    captureLoadedValues();
    sendChangeMessage();
}

void PresetManager::captureLoadedValues()
{
    loadedValues.clear();
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            loadedValues[ranged->getParameterID()] = ranged->getValue();
}

} // namespace qo::core
