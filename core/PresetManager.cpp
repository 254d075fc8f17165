#include "core/PresetManager.h"

#include "core/PresetFile.h"
#include "core/PresetName.h"
#include "core/ProductFolder.h"
#include "core/StateManager.h"

#include <algorithm>
#include <cmath>

namespace qo::core
{

namespace
{
    const juce::String bypassId{ "bypass" };

    // The reference in a saved project.
    const juce::Identifier referenceNameId{ "name" };
    const juce::Identifier referenceFileId{ "file" };
    const juce::Identifier referenceValueType{ "VALUE" };
    const juce::Identifier referenceParamId{ "param" };
    const juce::Identifier referenceNormalisedId{ "normalised" };

    /** A file name a save could have written into the preset folder, from a project that may come
        from anywhere: no folders, nothing hidden, the preset extension. */
    bool isPresetFileName(const juce::String& fileName)
    {
        const auto stem = fileName.dropLastCharacters((int)juce::String(PresetFile::extension).length());
        return fileName.endsWith(PresetFile::extension) && stem.isNotEmpty() && !stem.startsWithChar('.') &&
               !fileName.containsAnyOf("/\\") && PresetName::utf8Bytes(fileName) <= PresetName::fileNameBytes;
    }

    bool sortsBefore(const juce::String& a, const juce::String& b)
    {
        // As StringArray::sortNatural, with names equal but for case kept in one fixed order.
        const int natural = a.compareNatural(b);
        return natural != 0 ? natural < 0 : a.compare(b) < 0;
    }

    // A name the file system holds in bytes that are not UTF-8 comes back from JUCE as other bytes,
    // whose path names no file; a line break would show one preset as two lines.
    bool loadsByItsName(const juce::File& file, const juce::String& name)
    {
        for (auto c = name.getCharPointer(); !c.isEmpty();)
            if (const auto ch = c.getAndAdvance(); ch < 0x20 || ch == 0x7f)
                return false;

        return file.existsAsFile();
    }
} // namespace

/** Swaps the reference as part of an undo step, so that undoing a load brings back the name and
    values the header compared with before it. */
class PresetManager::ReferenceChange : public juce::UndoableAction
{
public:
    ReferenceChange(PresetManager& manager, Reference before, Reference after)
        : owner(manager), previous(std::move(before)), next(std::move(after))
    {
    }

    bool perform() override
    {
        owner.applyReference(next);
        return true;
    }

    bool undo() override
    {
        owner.applyReference(previous);
        return true;
    }

    int getSizeInUnits() override { return 1 + (int)(previous.values.size() + next.values.size()); }

private:
    PresetManager& owner;
    Reference previous, next;
};

bool PresetManager::Entry::sameAs(const Entry& other) const
{
    return isFactory() ? factoryIndex == other.factoryIndex : !other.isFactory() && file == other.file;
}

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& tree, juce::String name,
                             std::vector<FactoryPreset> factory)
    : apvts(tree), pluginName(std::move(name)), factoryPresets(std::move(factory))
{
    captureLoadedValues();
    publishReference();
}

PresetManager::~PresetManager() = default;

juce::File PresetManager::getPresetFolder() const
{
    const auto folder = productFolder(pluginName);
    return folder == juce::File() ? juce::File() : folder.getChildFile("Presets");
}

std::vector<PresetManager::Entry> PresetManager::getEntries() const
{
    std::vector<Entry> entries;
    for (int i = 0; i < (int)factoryPresets.size(); ++i)
        entries.push_back({ factoryPresets[(size_t)i].name, i, {} });

    std::vector<Entry> users;
    const auto folder = getPresetFolder();

    // Hidden files are temporaries of a save in progress (a leading dot hides nothing on Windows).
    if (folder.isDirectory())
        for (const auto& file : folder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                      juce::String("*") + PresetFile::extension))
            if (const auto name = file.getFileNameWithoutExtension();
                name.isNotEmpty() && !name.startsWithChar('.') && loadsByItsName(file, name))
                users.push_back({ name, -1, file });

    std::sort(users.begin(), users.end(), [](const Entry& a, const Entry& b) { return sortsBefore(a.name, b.name); });
    entries.insert(entries.end(), users.begin(), users.end());
    return entries;
}

std::optional<PresetManager::Entry> PresetManager::findEntry(const juce::String& name) const
{
    for (auto& entry : getEntries())
        if (entry.name == name)
            return entry;
    return std::nullopt;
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
    for (const auto& entry : getEntries())
        if (!entry.isFactory())
            names.add(entry.name);
    return names;
}

juce::StringArray PresetManager::getAllPresetNames() const
{
    juce::StringArray names;
    for (const auto& entry : getEntries())
        names.add(entry.name);
    return names;
}

const FactoryPreset* PresetManager::findFactoryPreset(const juce::String& name) const
{
    for (const auto& preset : factoryPresets)
        if (preset.name == name)
            return &preset;
    return nullptr;
}

juce::File PresetManager::userFileFor(const juce::String& name) const
{
    for (const auto& entry : getEntries())
        if (!entry.isFactory() && entry.name == name)
            return entry.file;
    return PresetFile::fileFor(getPresetFolder(), name);
}

juce::File PresetManager::fileForSaving(const juce::String& name) const
{
    return PresetFile::fileFor(getPresetFolder(), name);
}

bool PresetManager::loadEntry(const Entry& entry)
{
    if (entry.isFactory())
    {
        if (!juce::isPositiveAndBelow(entry.factoryIndex, (int)factoryPresets.size()))
            return false;
        const auto& preset = factoryPresets[(size_t)entry.factoryIndex];
        applyPreset(preset.values);
        setCurrentPreset(preset.name, {});
        return true;
    }

    return loadUserFile(entry.file);
}

bool PresetManager::loadPreset(const juce::String& name)
{
    if (const auto* factory = findFactoryPreset(name))
    {
        applyPreset(factory->values);
        setCurrentPreset(name, {});
        return true;
    }

    return loadUserFile(userFileFor(name));
}

bool PresetManager::loadUserFile(const juce::File& file)
{
    if (file == juce::File())
        return false;

    const auto tree = PresetFile::read(file);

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
    setCurrentPreset(file.getFileNameWithoutExtension(), file);
    return true;
}

bool PresetManager::savePreset(const juce::String& name)
{
    const auto folder = getPresetFolder();
    const auto target = PresetFile::fileFor(folder, name);

    // Nothing legal left, or a hidden name the list would never show.
    if (target == juce::File() || !folder.createDirectory().wasOk())
        return false;

    if (!PresetFile::write(apvts.copyState(), target))
        return false;

    currentPresetName = target.getFileNameWithoutExtension();
    currentFile = target;
    captureLoadedValues();
    publishReference();
    sendChangeMessage();
    return true;
}

bool PresetManager::deleteEntry(const Entry& entry)
{
    if (entry.isFactory())
        return false;

    if (entry.file.existsAsFile())
        entry.file.deleteFile();

    // The values no longer belong to any preset: compared with the defaults, the header shows
    // them as unsaved instead of as the preset that is gone.
    if (currentFile != juce::File() && currentFile == entry.file)
        applyReference({ {}, {}, defaultValues() });

    sendChangeMessage();
    return !entry.file.exists();
}

void PresetManager::deletePreset(const juce::String& name)
{
    if (findFactoryPreset(name) != nullptr)
        return;

    deleteEntry({ name, -1, userFileFor(name) });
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
                                                  {
                                                      (void)apvts.copyState();
                                                      undo->beginNewTransaction();
                                                  }
                                              } };
    return load();
}

bool PresetManager::loadPresetAsUndoStep(const juce::String& name)
{
    return asOwnUndoStep([&] { return loadPreset(name); });
}

bool PresetManager::loadEntryAsUndoStep(const Entry& entry)
{
    return asOwnUndoStep([&] { return loadEntry(entry); });
}

void PresetManager::stepPresetAsUndoStep(int delta)
{
    asOwnUndoStep([&] { stepPreset(delta); });
}

void PresetManager::stepPreset(int delta)
{
    const auto entries = getEntries();
    const int count = (int)entries.size();

    if (count == 0)
        return;

    const auto wrap = [count](int index) { return ((index % count) + count) % count; };

    int index = -1;
    for (int i = 0; i < count && index < 0; ++i)
    {
        const auto& entry = entries[(size_t)i];
        if (entry.isFactory() ? currentFile == juce::File() && entry.name == currentPresetName
                              : currentFile != juce::File() && entry.file == currentFile)
            index = i;
    }

    if (index >= 0)
    {
        loadEntry(entries[(size_t)wrap(index + delta)]);
        return;
    }

    if (currentPresetName.isEmpty() || delta == 0)
    {
        loadEntry(entries.front());
        return;
    }

    // A preset deleted or renamed since it was loaded: step from the gap where its name would sort
    // among the user presets, as if it were still there.
    int gap = (int)factoryPresets.size();
    while (gap < count && sortsBefore(entries[(size_t)gap].name, currentPresetName))
        ++gap;

    loadEntry(entries[(size_t)wrap(delta > 0 ? gap + delta - 1 : gap + delta)]);
}

juce::String PresetManager::getCurrentPresetName() const
{
    return currentPresetName;
}

const std::map<juce::String, float>& PresetManager::getLoadedValues() const
{
    return loadedValues;
}

PresetManager::Reference PresetManager::getReference() const
{
    return { currentPresetName, currentFile, loadedValues };
}

void PresetManager::setReference(const Reference& reference)
{
    applyReference(reference);
}

void PresetManager::applyReference(const Reference& reference)
{
    currentPresetName = reference.name;
    currentFile = reference.file;
    loadedValues = reference.values;
    publishReference();
    sendChangeMessage();
}

void PresetManager::publishReference()
{
    const juce::ScopedLock lock(publishedLock);
    published = getReference();
}

juce::ValueTree PresetManager::getReferenceState() const
{
    Reference reference;
    {
        const juce::ScopedLock lock(publishedLock);
        reference = published;
    }

    juce::ValueTree state(StateManager::presetReferenceType);
    state.setProperty(referenceNameId, reference.name, nullptr);
    // Only the name: the folder is the user's own on whichever machine opens the project.
    if (reference.file != juce::File())
        state.setProperty(referenceFileId, reference.file.getFileName(), nullptr);

    for (const auto& [id, value] : reference.values)
    {
        juce::ValueTree child(referenceValueType);
        child.setProperty(referenceParamId, id, nullptr);
        child.setProperty(referenceNormalisedId, static_cast<double>(value), nullptr);
        state.appendChild(child, nullptr);
    }
    return state;
}

bool PresetManager::restoreReferenceState(const juce::ValueTree& state)
{
    const auto& name = state[referenceNameId];
    if (!state.hasType(StateManager::presetReferenceType) || !name.isString() ||
        PresetName::utf8Bytes(name.toString()) > PresetName::fileNameBytes)
        return false;

    juce::File file;
    if (state.hasProperty(referenceFileId))
    {
        const auto& fileName = state[referenceFileId];
        if (!fileName.isString() || !isPresetFileName(fileName.toString()))
            return false;
        if (const auto folder = getPresetFolder(); folder != juce::File())
            file = folder.getChildFile(fileName.toString());
    }

    auto values = currentValues();
    for (const auto& child : state)
    {
        const auto& id = child[referenceParamId];
        const auto& value = child[referenceNormalisedId];
        if (!child.hasType(referenceValueType) || !id.isString() ||
            !(value.isDouble() || value.isInt() || value.isInt64()))
            continue;

        const auto entry = values.find(id.toString());
        const auto normalised = static_cast<double>(value);
        if (entry != values.end() && std::isfinite(normalised))
            entry->second = static_cast<float>(juce::jlimit(0.0, 1.0, normalised));
    }

    applyReference({ name.toString(), file, std::move(values) });
    return true;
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

void PresetManager::setCurrentPreset(const juce::String& name, const juce::File& file)
{
    Reference after{ name, file, currentValues() };

    if (auto* undo = apvts.undoManager; undo != nullptr && !undo->isPerformingUndoRedo())
        undo->perform(new ReferenceChange(*this, getReference(), std::move(after)));
    else
        applyReference(after);
}

std::map<juce::String, float> PresetManager::currentValues() const
{
    std::map<juce::String, float> values;
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}

std::map<juce::String, float> PresetManager::defaultValues() const
{
    std::map<juce::String, float> values;
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            values[ranged->getParameterID()] = ranged->getDefaultValue();
    return values;
}

void PresetManager::captureLoadedValues()
{
    loadedValues = currentValues();
}

} // namespace qo::core
