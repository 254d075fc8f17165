/*
 * Builds the equaliser's factory presets from one static table. Each row holds a name and five
 * plain values. The loop pairs each value with its parameter ID into a FactoryPreset, keeping the
 * table's order.
 */
#include "plugins/qoeq/FactoryPresets.h"

#include "plugins/qoeq/ParameterIds.h"

namespace qo::plugins::qoeq
{

std::vector<qo::core::FactoryPreset> makeFactoryPresets()
{
    struct Row
    {
        const char* name;
        // The same order as the IDs paired in the loop: hpf and midFreq in Hz, the gains in dB.
        // The "Default" row repeats EqValues' defaults.
        float hpf, lowGain, midGain, midFreq, highGain;
    };

    // Built on the first call and reused after. For example, "Vocals - De-Mud" becomes hpf 110 Hz,
    // low -1.5 dB, mid -3 dB at 300 Hz, and high +1 dB.
    static const Row rows[] = {
        { "Default", 20, 0, 0, 1000, 0 },
        { "Vocals - Air", 90, 0, -1, 400, 3.5f },
        { "Vocals - Presence", 100, 0, 2.5f, 3000, 1 },
        { "Vocals - De-Mud", 110, -1.5f, -3, 300, 1 },
        { "Vocals - De-Harsh", 90, 0, -2.5f, 3500, 1.5f },
        { "Drums - Kick Body", 20, 3.5f, -3, 400, 2 },
        { "Drums - Snare Crack", 80, 1, 2.5f, 2000, 2 },
        { "Drums - Overhead Sheen", 300, 0, -1.5f, 500, 3 },
        { "Drums - Tom Punch", 40, 3, -2.5f, 600, 1.5f },
        { "Bass - Focus", 30, 1.5f, 2.5f, 700, -1.5f },
        { "Bus - Brighten", 20, 0, 0, 1000, 2 },
        { "Bus - Warmth", 20, 2, 1, 250, -1 },
        { "Master - Tilt Bright", 20, -1.5f, 0, 1000, 1.5f },
        { "Master - Tilt Warm", 20, 1.5f, 0, 1000, -1.5f },
        { "Master - Smile", 20, 1.5f, -1.5f, 800, 1.5f },
        { "Cleanup - Rumble Cut", 40, 0, 0, 1000, 0 },
        { "Cleanup - Mud Cut", 40, -1, -3, 300, 0 },
        { "Creative - Telephone", 350, -12, 6, 1500, -9 },
        { "Creative - Lo-Fi Warm", 20, 3, 1, 500, -6 },
    };

    std::vector<qo::core::FactoryPreset> presets;
    // Reserved to the exact row count, so no push_back reallocates.
    presets.reserve(std::size(rows));

    for (const auto& r : rows)
        presets.push_back({ r.name,
                            { { ParameterIds::hpf, r.hpf },
                              { ParameterIds::lowGain, r.lowGain },
                              { ParameterIds::midGain, r.midGain },
                              { ParameterIds::midFreq, r.midFreq },
                              { ParameterIds::highGain, r.highGain } } });

    // One entry per row, in table order.
    return presets;
}

} // namespace qo::plugins::qoeq
