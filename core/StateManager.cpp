#include "core/StateManager.h"

#include "core/ValueTreeBlob.h"
#include "core/diag/Diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace qo::core
{

namespace
{
    const juce::Identifier paramsType{ "PARAMS" };
    const juce::Identifier stateVersionId{ "stateVersion" };
    const juce::Identifier editorScaleId{ "editorScale" };
    const juce::Identifier valueId{ "value" };
    const juce::Identifier paramIdId{ "id" };
    const juce::Identifier paramType{ "PARAM" };
    const juce::Identifier stampId{ "paramsStamp" };

    /** A digest of the tree's parameter records (id and value bits, in id order): ties a preset
        reference to the values it was saved with. Hex text, the same on every build and system. */
    juce::String parameterStamp(const juce::ValueTree& tree)
    {
        std::vector<std::pair<juce::String, double>> records;
        for (const auto& child : tree)
            if (child.hasType(paramType) && child.hasProperty(paramIdId) && child.hasProperty(valueId))
                records.emplace_back(child[paramIdId].toString(), static_cast<double>(child[valueId]));
        std::sort(records.begin(), records.end());

        // FNV-1a, 64 bits.
        std::uint64_t hash = 0xcbf29ce484222325ull;
        const auto add = [&hash](std::uint8_t byte)
        {
            hash ^= byte;
            hash *= 0x100000001b3ull;
        };
        for (const auto& [id, value] : records)
        {
            for (auto p = id.toRawUTF8(); *p != 0; ++p)
                add(static_cast<std::uint8_t>(*p));
            add(0);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof(bits));
            for (int shift = 0; shift < 64; shift += 8)
                add(static_cast<std::uint8_t>(bits >> shift));
        }
        return juce::String::toHexString(static_cast<juce::int64>(hash));
    }

    /** A number as a host state may hold one: a numeric value, or text that is a whole number in
        decimal; nothing for NaN, infinities, other text, arrays or binary data. */
    std::optional<double> numberIn(const juce::var& v)
    {
        double number = 0.0;

        if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        {
            number = static_cast<double>(v);
        }
        else if (v.isString())
        {
            const auto text = v.toString().trim().toStdString();
            char* end = nullptr;
            number = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size())
                return std::nullopt;
        }
        else
        {
            return std::nullopt;
        }

        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }

    /** A child of a restored tree with only what reads back: properties and children whose names
        and values write and read as themselves. */
    juce::ValueTree readableCopy(const juce::ValueTree& source, int& dropped)
    {
        juce::ValueTree copy(source.getType());

        for (int i = 0; i < source.getNumProperties(); ++i)
        {
            const auto name = source.getPropertyName(i);
            if (ValueTreeBlob::readsBack(name.toString()) && ValueTreeBlob::isPlainValue(source[name]))
                copy.setProperty(name, source[name], nullptr);
            else
                ++dropped;
        }

        for (const auto& child : source)
        {
            if (ValueTreeBlob::readsBack(child.getType().toString()))
                copy.appendChild(readableCopy(child, dropped), nullptr);
            else
                ++dropped;
        }

        return copy;
    }

    // The tree mirrors every parameter in a raw value and a "value" property. JUCE 8 starts that
    // mirror from the default sent through the range and back without snapping (1000 Hz on a skewed
    // range returns one float step higher) and, comparing with a tolerance, never corrects it; JUCE 7
    // compared exactly and took the parameter's value. Re-reading each parameter once does what 7
    // did, so the DSP runs at the defaults and an untouched plug-in saves them exactly.
    void mirrorParameterValues(juce::AudioProcessorValueTreeState& apvts)
    {
        for (auto child : apvts.state)
        {
            const auto id = child[paramIdId].toString();
            auto* parameter = apvts.getParameter(id);

            if (parameter == nullptr)
                continue;

            parameter->sendValueChangedMessageToListeners(parameter->getValue());
            child.setProperty(valueId, static_cast<double>(apvts.getRawParameterValue(id)->load()), nullptr);
        }
    }
} // namespace

const juce::Identifier StateManager::presetReferenceType{ "PRESET" };

StateManager::StateManager(juce::AudioProcessor& processor, int version,
                           juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : stateVersion(version), apvts(processor, &undoManager, paramsType, std::move(layout))
{
    mirrorParameterValues(apvts);
}

StateManager::~StateManager() = default;

juce::RangedAudioParameter* StateManager::parameterFor(const juce::String& id)
{
    if (auto* parameter = apvts.getParameter(id))
        return parameter;

    if (missingParameter == nullptr)
        missingParameter = std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{ "__missing__", 1 }, "Missing", juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f);

    return missingParameter.get();
}

void StateManager::storeSlot(int index)
{
    slots[juce::jlimit(0, 1, index)] = apvts.copyState();
}

void StateManager::selectSlot(int slot)
{
    if (slot == activeSlot)
        return;

    storeSlot(activeSlot);

    if (const auto& other = slots[1 - activeSlot]; other.isValid())
        apvts.replaceState(other.createCopy());

    activeSlot = 1 - activeSlot;
}

void StateManager::saveState(juce::MemoryBlock& dest, const juce::ValueTree& presetReference)
{
    auto tree = apvts.copyState();
    tree.setProperty(stateVersionId, stateVersion, nullptr);
    tree.setProperty(editorScaleId, static_cast<double>(editorScale.load()), nullptr);

    if (presetReference.hasType(presetReferenceType))
    {
        auto reference = presetReference.createCopy();
        reference.setProperty(stampId, parameterStamp(tree), nullptr);
        tree.appendChild(reference, nullptr);
    }

    juce::MemoryOutputStream out(dest, false);
    tree.writeToStream(out);
}

juce::ValueTree StateManager::loadState(const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    const auto blob = ValueTreeBlob::read(data, static_cast<size_t>(size));

    if (!blob.isValid() || blob.getType() != apvts.state.getType())
    {
        Diagnostics::instance().log("host state ignored: %d bytes that are not a state of this plug-in", size);
        return {};
    }

    int dropped = 0;
    auto tree = restorableState(blob, dropped);

    if (dropped > 0)
        Diagnostics::instance().log("host state restored without %d unreadable values", dropped);

    // The reference stays out of the live tree, which user presets are written from.
    auto reference = tree.getChildWithName(presetReferenceType);
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild(i).hasType(presetReferenceType))
            tree.removeChild(i, nullptr);
    if (reference.isValid() && reference[stampId].toString() != parameterStamp(tree))
        reference = {};

    const int version = tree.getProperty(stateVersionId, 1);

    if (version < stateVersion)
        migrateState(tree, version);

    editorScale = static_cast<float>(static_cast<double>(tree.getProperty(editorScaleId, 1.0)));
    keepMissingParameters(tree);
    apvts.replaceState(tree);
    return reference;
}

juce::ValueTree StateManager::restorableState(const juce::ValueTree& blob, int& dropped) const
{
    // A parameter's value that is no number keeps the parameter where it is, as a missing record
    // does; a NaN would otherwise pass the range's clamping, and text would be applied as 0.
    auto source = blob.createCopy();
    for (auto child : source)
    {
        // An id that is no text names no parameter (and JUCE cannot even write a NaN one as text).
        const auto& id = child[paramIdId];
        auto* parameter = child.hasType(paramType) && id.isString() ? apvts.getParameter(id.toString()) : nullptr;

        if (parameter == nullptr || !child.hasProperty(valueId))
            continue;

        if (const auto value = numberIn(child[valueId]); value.has_value())
        {
            child.setProperty(valueId, *value, nullptr);
        }
        else
        {
            child.setProperty(valueId, static_cast<double>(parameter->convertFrom0to1(parameter->getValue())), nullptr);
            ++dropped;
        }
    }

    auto tree = readableCopy(source, dropped);

    // The two numbers the frame reads itself: a bad one counts as absent.
    if (tree.hasProperty(stateVersionId))
    {
        const auto version = numberIn(tree[stateVersionId]);
        if (version.has_value() && *version == std::floor(*version) && std::abs(*version) <= 1.0e9)
        {
            tree.setProperty(stateVersionId, static_cast<int>(*version), nullptr);
        }
        else
        {
            tree.removeProperty(stateVersionId, nullptr);
            ++dropped;
        }
    }

    if (tree.hasProperty(editorScaleId))
    {
        const auto scale = numberIn(tree[editorScaleId]);
        if (scale.has_value() && *scale > 0.0 && std::isfinite(static_cast<float>(*scale)))
        {
            tree.setProperty(editorScaleId, *scale, nullptr);
        }
        else
        {
            tree.removeProperty(editorScaleId, nullptr);
            ++dropped;
        }
    }

    return tree;
}

void StateManager::migrateState(juce::ValueTree&, int) {}

void StateManager::keepMissingParameters(juce::ValueTree& tree)
{
    // The parameter tree would add a bare child for a parameter the blob lacks, and adding it
    // resets that parameter to its default; a child holding the current value keeps it.
    for (auto* p : apvts.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p);

        if (parameter == nullptr || apvts.getParameter(parameter->paramID) != parameter ||
            tree.getChildWithProperty(paramIdId, parameter->paramID).isValid())
            continue;

        juce::ValueTree child(paramType);
        child.setProperty(paramIdId, parameter->paramID, nullptr);
        child.setProperty(valueId, static_cast<double>(parameter->convertFrom0to1(parameter->getValue())), nullptr);
        tree.appendChild(child, nullptr);
    }
}

} // namespace qo::core
