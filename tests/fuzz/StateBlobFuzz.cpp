// Host session states, along both ways a host hands them to setStateInformation: VST3 gives the
// bytes as stored; LV2 stores text that JUCE's wrapper decodes first, once our entry point has
// checked it. Whatever is restored must save as a state that restores to itself.
#include "core/Lv2StateText.h"
#include "core/StateManager.h"
#include "tests/BareProcessor.h"

#include <cstdint>
#include <cstdlib>

namespace
{
/** The equaliser's parameters as the state sees them: IDs, ranges and a switch. */
juce::AudioProcessorValueTreeState::ParameterLayout layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    const auto add = [&](const char* id, float min, float max, float def)
    {
        l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{ id, 1 }, id,
                                                          juce::NormalisableRange<float>(min, max, 0.01f), def));
    };
    add("hpf", 20.0f, 500.0f, 20.0f);
    add("lowGain", -12.0f, 12.0f, 0.0f);
    add("midGain", -12.0f, 12.0f, 0.0f);
    add("midFreq", 200.0f, 8000.0f, 1000.0f);
    add("highGain", -12.0f, 12.0f, 0.0f);
    l.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{ "bypass", 1 }, "Bypass", false));
    return l;
}

struct Plugin
{
    juce::ScopedJuceInitialiser_GUI init;
    qo::test::BareProcessor host;
    qo::core::StateManager state{ host, 2, layout() };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Plugin plugin;

    if (size < 1)
        return 0;

    const auto* bytes = data + 1;
    const auto length = size - 1;

    if ((data[0] & 1) == 0)
    {
        plugin.state.loadState(bytes, static_cast<int>(length));
    }
    else
    {
        const auto* text = reinterpret_cast<const char*>(bytes);
        if (!qo::core::Lv2StateText::isSafeToDecode(text, length))
            return 0;

        // As JUCE's LV2 wrapper decodes it.
        juce::MemoryBlock block;
        block.fromBase64Encoding(juce::String(text, length));
        plugin.state.loadState(block.getData(), static_cast<int>(block.getSize()));
    }

    juce::MemoryBlock first, second;
    plugin.state.saveState(first);
    plugin.state.loadState(first.getData(), static_cast<int>(first.getSize()));
    plugin.state.saveState(second);

    if (first != second)
        std::abort();

    return 0;
}
